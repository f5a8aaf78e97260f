#!/usr/bin/env python3
"""Run one scene many times with other materials, winds, thicknesses or substeps, on Dask.

Usage: python3 examples/sweep.py SWEEP.json [--scheduler ADDRESS | --workers N]
                                            [--frames N] [--out DIR]

The sweep file names a scene, a frame count and lists of values; every combination of the
values is one run. Each run gets a folder DIR/<run name>/ (default out/sweep/) holding
scene.json (the scene with the run's values applied and every path in it made absolute:
exactly what ran), animation.abc (Alembic) and snapshot.kvs (the last frame). Gravity,
wind and pins are added as examples/drape.py adds them. DIR/results.csv gets one row per
run and DIR/overview.png every run's last frame.

--workers N runs on a LocalCluster of N worker processes, one run at a time each (default:
one per core); --workers 0 runs everything in this process, one run after another.
--scheduler ADDRESS (or the path of a scheduler file) runs on a cluster started with
`dask scheduler` and `dask worker`: the workers need the module and NumPy and Matplotlib,
and the scene, its presets and meshes and DIR at the same paths as here (a shared folder).
Each solver may use the cores of its machine divided by the runs that machine runs at
once. Results are the same bit for bit whichever way a run ran.

The exit status is the number of runs that failed (at most 100), 0 when all succeeded.
"""
import argparse
import collections
import contextlib
import csv
import hashlib
import logging
import os
import signal
import sys
import tempfile
import uuid
import zipfile

from dask.distributed import Client, LocalCluster, as_completed

import _cloth_sdk_core as kavri
from cloth_pictures import collider_shapes, save_panels
from sweep_plan import (PARAMETERS, PARTIAL_ARCHIVE, SCENE_FILE, SweepError, load_sweep,
                        plan_runs, prepare, read_json, remove_if_there)
from sweep_task import run_on_worker, run_one, triangles_of, usable_cores

MAX_EXIT_STATUS = 100
EXIT_INTERRUPTED = 130


# --- Running them on the cluster, or here -------------------------------------------------


def thread_shares(client):
    """Solver threads per worker: its machine's cores over the task slots on that machine."""
    workers = client.scheduler_info()["workers"]
    cores = client.run(usable_cores)
    slots: collections.Counter[str] = collections.Counter()
    for info in workers.values():
        slots[info["host"]] += info["nthreads"]
    return {address: max(1, cores[address] // max(1, slots[info["host"]]))
            for address, info in workers.items() if address in cores}


def example_modules():
    """Every module imported from this file's folder, this one too (as __main__ or as sweep):
    what the workers need from there."""
    here = os.path.dirname(os.path.abspath(__file__))
    paths = (getattr(module, "__file__", None) for module in list(sys.modules.values()))
    return sorted({os.path.abspath(path) for path in paths if path and path.endswith(".py")
                   and os.path.dirname(os.path.abspath(path)) == here})


def ship_examples(client):
    """Sends the example modules to every worker (and every worker that joins later).

    One zip, put on the workers' import path before any of its modules is imported, so
    their imports of each other resolve in any order. Named after its contents: a worker
    that has it already reads the same bytes again.
    """
    files = example_modules()
    digest = hashlib.sha256()
    for path in files:
        with open(path, "rb") as f:
            digest.update(os.path.basename(path).encode() + b"\0" + f.read())
    with tempfile.TemporaryDirectory() as folder:
        bundle = os.path.join(folder, f"kavri_sweep_{digest.hexdigest()[:16]}.zip")
        with zipfile.ZipFile(bundle, "w") as z:
            for path in files:
                z.write(path, os.path.basename(path))
        client.upload_file(bundle)


def failure(error):
    text = f"{type(error).__name__}: {error}".strip()
    return {"error": " ".join(text.split())}  # one line in the table and the progress


def report_line(run, result, done, total, width):
    if "error" in result:
        return f"{run.name:<{width}}  failed {'':>14}  {done:>3}/{total}  {result['error']}"
    return (f"{run.name:<{width}}  ok     {result['ms_per_frame']:8.2f} ms/frame  "
            f"{done:>3}/{total}")


def run_sweep(runs, frames, client=None, threads=None, on_result=None):
    """Runs every prepared run (run.dir set) on the client's cluster, or in this process
    when client is None, and returns {run name: figures, or {"error": text}}, calling
    on_result(run, result) as each finishes. On Ctrl-C (or any error of the cluster) what
    has not finished is cancelled and the exception goes on up.

    threads: solver threads of every run on the cluster; None gives each worker its share.
    """
    results = {}

    def finished(run, result):
        results[run.name] = result
        if on_result is not None:
            on_result(run, result)

    if client is None:
        for run in runs:
            try:
                result = run_one(run.dir, frames)
            except Exception as error:  # noqa: BLE001 - a failed run is a row, not an end
                result = failure(error)
            finished(run, result)
        return results

    ship_examples(client)
    shares = thread_shares(client) if threads is None else {}
    futures = {client.submit(run_on_worker, run.dir, frames, shares, threads, pure=False,
                             key=f"kavri-sweep-{run.name}-{uuid.uuid4().hex[:8]}"): run
               for run in runs}
    try:
        for future in as_completed(futures):
            try:
                result = future.result()
            except Exception as error:  # noqa: BLE001 - a failed run is a row, not an end
                result = failure(error)
            finished(futures[future], result)
            future.release()
    except BaseException:
        client.cancel(list(futures))
        raise
    return results


# --- What a sweep leaves in DIR -----------------------------------------------------------

FIGURES = ("min_y", "mean_y", "max_stretch", "ms_per_frame", "threads")


def write_results(path, runs, results):
    """results.csv: per run its name and values, its figures and its error (empty: ok)."""
    columns = []
    for run in runs:
        columns += [c for c in run.columns if c not in columns]
    columns.sort(key=lambda c: -1 if c == "material" else PARAMETERS.index(c))
    header = ["run"]
    for column in columns:
        header += ["wind_x", "wind_y", "wind_z"] if column == "wind" else [column]
    header += list(FIGURES) + ["error"]

    def cell(value):
        if value is None:
            return ""
        return repr(value) if isinstance(value, float) else str(value)

    temporary = path + ".partial"
    with open(temporary, "w", newline="", encoding="utf-8") as f:
        table = csv.writer(f)
        table.writerow(header)
        for run in runs:
            result = results.get(run.name, {"error": "not run"})
            row = [run.name]
            for column in columns:
                value = run.columns.get(column)
                if column == "wind":
                    row += [cell(v) for v in value] if value else ["", "", ""]
                else:
                    row.append(cell(value))
            row += [cell(result.get(k)) for k in FIGURES] + [result.get("error", "")]
            table.writerow(row)
    os.replace(temporary, path)


def write_overview(path, runs, results):
    """overview.png: every successful run's last frame, titled with its values; False
    when no run succeeded."""
    done = [run for run in runs if "positions" in results.get(run.name, {})]
    if not done:
        return False
    # Every run has the same cloths and colliders: the first run's scene draws them.
    scene = os.path.join(done[0].dir, SCENE_FILE)
    solver, world = kavri.Solver(), kavri.World()
    kavri.SceneLoader.load_scene(scene, solver, world)
    panels = [(run.title, results[run.name]["positions"]) for run in done]
    temporary = os.path.join(os.path.dirname(path), ".overview.partial.png")
    save_panels(temporary, panels, triangles_of(world.get_cloths()),
                collider_shapes(scene, world))
    os.replace(temporary, path)
    return True


# --- The command --------------------------------------------------------------------------


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("sweep", help="sweep file (JSON)")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="a running scheduler's address, or its scheduler file")
    where.add_argument("--workers", type=int, default=usable_cores(),
                       help="worker processes of a local cluster, 0 for none: every run "
                            "in this process (default: one per core, %(default)s)")
    parser.add_argument("--frames", type=int, help="frames per run (default: the sweep's)")
    parser.add_argument("--out", default=os.path.join("out", "sweep"),
                        help="output folder (default: %(default)s)")
    args = parser.parse_args()
    if args.frames is not None and args.frames < 1:
        parser.error("--frames must be at least 1")
    if args.workers < 0:
        parser.error("--workers must be 0 or more")
    try:
        args.plan = load_sweep(args.sweep)
    except (OSError, SweepError) as error:
        parser.error(str(error))
    return args


def connect(args, stack):
    """The client the arguments ask for, closed (with any cluster it started) by the
    stack; None for runs in this process."""
    if args.scheduler is not None:
        if os.path.isfile(args.scheduler):
            return stack.enter_context(Client(scheduler_file=args.scheduler))
        return stack.enter_context(Client(args.scheduler))
    if args.workers == 0:
        return None
    return stack.enter_context(Client(stack.enter_context(local_cluster(args.workers))))


def local_cluster(workers):
    """A cluster of worker processes on this machine, one run at a time each."""
    # The workers start with Ctrl-C ignored (a new Python keeps an ignored SIGINT), so the
    # terminal's Ctrl-C reaches this process alone, which cancels and closes them in order.
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                            host="127.0.0.1", dashboard_address=None,
                            silence_logs=logging.CRITICAL,
                            # No dashboard, and the scheduler's small web service on a free
                            # port rather than on 8787, which another cluster may hold.
                            scheduler_kwargs={"dashboard_address": "127.0.0.1:0"})
    finally:
        signal.signal(signal.SIGINT, previous)


def main():
    args = parse_args()
    logging.getLogger("distributed").setLevel(logging.ERROR)
    frames = args.frames or args.plan["frames"]
    out_dir = os.path.abspath(args.out)
    os.makedirs(out_dir, exist_ok=True)
    runs = plan_runs(args.plan)
    width = max(len(run.name) for run in runs)
    print(f"{len(runs)} runs of {args.plan['scene']}, {frames} frames each, into {out_dir}")
    results = {}

    def finished(run, result):
        results[run.name] = result
        print(report_line(run, result, len(results), len(runs), width), flush=True)

    ready = []
    try:
        base = read_json(args.plan["scene"])
    except (OSError, ValueError) as error:
        for run in runs:
            finished(run, failure(error))
    else:
        for run in runs:
            try:
                prepare(run, base, out_dir)
                ready.append(run)
            except (OSError, ValueError, TypeError) as error:
                finished(run, failure(error))

    interrupted = False
    try:
        with contextlib.ExitStack() as stack:
            if ready:
                run_sweep(ready, frames, connect(args, stack), on_result=finished)
    except KeyboardInterrupt:
        interrupted = True
        print("interrupted: the runs not finished are cancelled", file=sys.stderr)
    except Exception as error:  # noqa: BLE001 - the cluster failed: every run left fails
        print(f"the cluster failed: {failure(error)['error']}", file=sys.stderr)
        for run in ready:
            if run.name not in results:
                finished(run, failure(error))

    for run in runs:
        if run.name not in results:
            results[run.name] = {"error": "cancelled"}
            if args.scheduler is None and run.dir is not None:
                # Its worker, or this process, is gone: nothing writes the archive now.
                remove_if_there(os.path.join(run.dir, PARTIAL_ARCHIVE))
    write_results(os.path.join(out_dir, "results.csv"), runs, results)
    written = [os.path.join(out_dir, "results.csv")]
    if not interrupted:
        try:
            if write_overview(os.path.join(out_dir, "overview.png"), runs, results):
                written.append(os.path.join(out_dir, "overview.png"))
        except Exception as error:  # noqa: BLE001 - the table is written; say what failed
            print(f"overview.png not written: {failure(error)['error']}", file=sys.stderr)
    failed = sum(1 for run in runs if "error" in results[run.name])
    print(f"{len(runs) - failed} of {len(runs)} runs ok; written " + ", ".join(written))
    if interrupted:
        return EXIT_INTERRUPTED
    return min(failed, MAX_EXIT_STATUS)


if __name__ == "__main__":
    sys.exit(main())

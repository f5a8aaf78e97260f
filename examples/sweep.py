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
import copy
import csv
import ctypes
import hashlib
import itertools
import json
import logging
import math
import os
import signal
import sys
import tempfile
import time
import uuid
import zipfile

import numpy as np
from dask.distributed import Client, LocalCluster, as_completed, get_worker

import _cloth_sdk_core as kavri
from cloth_pictures import collider_shapes, save_panels
from drape import FRAME_TIME, add_what_scenes_do_not_store, positions_of

SCENE_FILE = "scene.json"
ARCHIVE = "animation.abc"
SNAPSHOT = "snapshot.kvs"
# The archive is written under this name and renamed when complete; a killed run leaves it.
PARTIAL_ARCHIVE = "." + ARCHIVE + ".partial"
DEFAULT_FRAMES = 120
# The scene loader's material for a fabric that names none, relative to the working folder.
DEFAULT_MATERIAL = "data/configs/materials/silk.json"
# What a material the loader cannot read keeps (the module's ClothMaterial of a new cloth).
LOADER_MATERIAL = {"density": 0.1,
                   "compliance": {"structural": 1e-6, "shear": 1e-6, "bending": 0.01}}
MATERIAL_KEYS = ("density", "structural", "shear", "bending")
# Every parameter a sweep may cross, in the order run names and results.csv list them.
PARAMETERS = MATERIAL_KEYS + ("wind", "thickness", "substeps")
MAX_EXIT_STATUS = 100
EXIT_INTERRUPTED = 130


class SweepError(ValueError):
    """A sweep file that cannot be run."""


# --- The sweep file -----------------------------------------------------------------------


def number(value, where):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise SweepError(f"{where}: {value!r} is not a finite number")
    return float(value)


def parameter_value(key, value, where):
    if key == "wind":
        if not isinstance(value, list) or len(value) != 3:
            raise SweepError(f"{where}: {value!r} is not a wind vector [x, y, z]")
        return tuple(number(v, where) for v in value)
    if key == "substeps":
        if isinstance(value, bool) or not isinstance(value, int) or value < 1:
            raise SweepError(f"{where}: {value!r} is not a whole number of at least 1")
        return value
    return number(value, where)


def load_sweep(path):
    """The sweep file as {"scene", "frames", "axes"}: axes is a list of (key, values) to
    cross, "material" values being (name, {key: value}) pairs."""
    with open(path, encoding="utf-8") as f:
        try:
            data = json.load(f)
        except json.JSONDecodeError as e:
            raise SweepError(f"{path}: not JSON: {e}") from None
    if not isinstance(data, dict):
        raise SweepError(f"{path}: not a JSON object")
    unknown = set(data) - {"scene", "frames", "materials"} - set(PARAMETERS)
    if unknown:
        raise SweepError(f"{path}: unknown keys {sorted(unknown)}; a sweep has \"scene\", "
                         f"\"frames\", \"materials\" and lists for {list(PARAMETERS)}")
    if not isinstance(data.get("scene"), str):
        raise SweepError(f"{path}: \"scene\" must be the path of a scene file")
    frames = data.get("frames", DEFAULT_FRAMES)
    if isinstance(frames, bool) or not isinstance(frames, int) or frames < 1:
        raise SweepError(f"{path}: \"frames\" must be a whole number of at least 1")

    axes = []
    set_by_materials: set[str] = set()
    if "materials" in data:
        materials = data["materials"]
        if not isinstance(materials, dict) or not materials:
            raise SweepError(f"{path}: \"materials\" must map names to material values")
        sets = []
        for name, values in materials.items():
            where = f"{path}: materials.{name}"
            if not name or not all(c.isalnum() or c in "-." for c in name):
                raise SweepError(f"{where}: a material's name may hold letters, digits, "
                                 "'-' and '.' only")
            if not isinstance(values, dict) or set(values) - set(MATERIAL_KEYS):
                raise SweepError(f"{where}: must be an object of {list(MATERIAL_KEYS)}")
            sets.append((name, {k: number(values[k], f"{where}.{k}")
                                for k in MATERIAL_KEYS if k in values}))
            set_by_materials.update(values)
        axes.append(("material", sets))
    for key in PARAMETERS:
        if key not in data:
            continue
        if key in set_by_materials:
            raise SweepError(f"{path}: \"{key}\" is set both by a list and in \"materials\"")
        values = data[key]
        if not isinstance(values, list) or not values:
            raise SweepError(f"{path}: \"{key}\" must be a list of values to cross")
        values = [parameter_value(key, v, f"{path}: {key}[{i}]") for i, v in enumerate(values)]
        if len(set(values)) != len(values):
            raise SweepError(f"{path}: \"{key}\" lists a value twice")
        axes.append((key, values))
    return {"scene": data["scene"], "frames": frames, "axes": axes}


def text_of(value):
    """A number as run names show it: shortest exact form, no trailing '.0'."""
    if isinstance(value, tuple):
        return ",".join(text_of(v) for v in value)
    text = repr(value)
    return text[:-2] if text.endswith(".0") else text


class Run:
    """One combination of a sweep's values."""

    def __init__(self, choice, varying):
        # choice: (axis key, value) pairs; varying: the keys whose axis has several values.
        self.settings = {}  # parameter -> value applied to the scene
        self.columns = {}  # results.csv column -> value
        parts, shown = [], []
        for key, value in choice:
            if key == "material":
                name, values = value
                self.settings.update(values)
                self.columns["material"] = name
                self.columns.update(values)
                part = name
            else:
                self.settings[key] = value
                self.columns[key] = value
                part = key + text_of(value)
            parts.append(part)
            if key in varying:
                shown.append(part if key == "material" else f"{key} {text_of(value)}")
        # Every swept value is in the name, so a run keeps its folder when a list grows.
        self.name = "_".join(parts) or "scene"
        self.title = "  ".join(shown) or self.name
        self.dir = None  # set when prepared


def plan_runs(sweep):
    """Every combination of the sweep's values, in the order of its lists."""
    varying = {key for key, values in sweep["axes"] if len(values) > 1}
    keys = [key for key, _ in sweep["axes"]]
    runs = [Run(list(zip(keys, combo)), varying)
            for combo in itertools.product(*(values for _, values in sweep["axes"]))]
    assert len({run.name for run in runs}) == len(runs), "run names must differ"
    return runs


# --- Each run's scene ---------------------------------------------------------------------


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def module_default_physics():
    """The physics of a new solver and world, which a scene without "physics" keeps."""
    solver, world = kavri.Solver(), kavri.World()
    return {"substeps": solver.get_substeps(), "iterations": solver.get_iterations(),
            "gravity": list(world.get_gravity()),
            "collision": {"thickness": world.get_thickness()},
            "environment": {"wind": list(world.get_wind()),
                            "air_density": world.get_air_density()}}


def with_entry(parent, key, field, value):
    """parent[key] with field set, keeping the rest of what it held."""
    entry = parent.get(key)
    entry = dict(entry) if isinstance(entry, dict) else {}
    entry[field] = value
    parent[key] = entry


def run_scene(base, settings):
    """The scene with the run's settings applied, presets read in and paths made absolute.

    Paths are resolved against the working folder, as the scene loader resolves them, so
    that the scene loads the same in any process. Everything a setting does not touch
    keeps its value.
    """
    scene = copy.deepcopy(base)
    physics = scene.get("physics")
    if isinstance(physics, str):
        physics = read_json(physics)
    if any(k in settings for k in ("substeps", "thickness", "wind")):
        # Without any physics the scene keeps a new solver's; an empty object would not.
        physics = dict(physics) if isinstance(physics, dict) else module_default_physics()
        if "substeps" in settings:
            physics["substeps"] = settings["substeps"]
        if "thickness" in settings:
            with_entry(physics, "collision", "thickness", settings["thickness"])
        if "wind" in settings:
            with_entry(physics, "environment", "wind", list(settings["wind"]))
    if physics is not None:
        scene["physics"] = physics

    for fabric in scene.get("fabrics") or []:
        if not isinstance(fabric, dict):
            continue
        material = fabric.get("material", DEFAULT_MATERIAL)
        if isinstance(material, str):
            material = read_json(material)
        if any(k in settings for k in MATERIAL_KEYS):
            material = copy.deepcopy(material if isinstance(material, dict)
                                      else LOADER_MATERIAL)
            if "density" in settings:
                material["density"] = settings["density"]
            for key in ("structural", "shear", "bending"):
                if key in settings:
                    with_entry(material, "compliance", key, settings[key])
        fabric["material"] = material
        if fabric.get("type", "grid") == "mesh" and isinstance(fabric.get("path"), str):
            fabric["path"] = os.path.abspath(fabric["path"])
    for collider in scene.get("colliders") or []:
        if (isinstance(collider, dict) and collider.get("type", "plane") == "mesh"
                and isinstance(collider.get("path"), str)):
            collider["path"] = os.path.abspath(collider["path"])
    return scene


def write_atomically(path, text):
    temporary = os.path.join(os.path.dirname(path), f".{os.path.basename(path)}.{os.getpid()}.tmp")
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, path)


def remove_if_there(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def prepare(run, base, out_dir):
    """Writes the run's scene.json and clears what an earlier run left in its folder."""
    run.dir = os.path.join(out_dir, run.name)
    os.makedirs(run.dir, exist_ok=True)
    for name in (ARCHIVE, SNAPSHOT, PARTIAL_ARCHIVE):
        remove_if_there(os.path.join(run.dir, name))
    write_atomically(os.path.join(run.dir, SCENE_FILE),
                     json.dumps(run_scene(base, run.settings), indent=4) + "\n")


# --- One run, in whichever process runs it ------------------------------------------------


def solver_thread_cap(threads=None):
    """Sets the calling thread's OpenMP thread limit, which the solver reads at every
    update, to `threads` (unless None) and returns the limit, or None without libgomp."""
    try:
        openmp = ctypes.CDLL("libgomp.so.1")  # the runtime the module already loaded
    except OSError:
        return None
    if threads is not None:
        openmp.omp_set_num_threads(int(threads))
    return openmp.omp_get_max_threads()


def edges_of(triangles):
    pairs = np.concatenate([triangles[:, [0, 1]], triangles[:, [1, 2]], triangles[:, [2, 0]]])
    return np.unique(np.sort(pairs, axis=1), axis=0)


def run_one(run_dir, frames, threads=None):
    """Simulates run_dir/scene.json, writes the archive and the snapshot beside it and
    returns the run's figures and last positions. Raises when the run fails."""
    archive = os.path.join(run_dir, ARCHIVE)
    partial = os.path.join(run_dir, PARTIAL_ARCHIVE)
    remove_if_there(partial)  # an earlier attempt of this run that was killed
    cap = solver_thread_cap(threads)

    solver, world = kavri.Solver(), kavri.World()
    kavri.SceneLoader.load_scene(os.path.join(run_dir, SCENE_FILE), solver, world)
    cloths = world.get_cloths()
    particles = solver.get_particles()
    positions = positions_of(particles)
    add_what_scenes_do_not_store(solver, world, positions)
    triangles = np.array([i for c in cloths for i in c.get_triangles()],
                         dtype=np.int64).reshape(-1, 3)
    edges = edges_of(triangles)
    rest = np.linalg.norm(positions[edges[:, 0]] - positions[edges[:, 1]], axis=1)
    edges, rest = edges[rest > 0.0], rest[rest > 0.0]

    exporter = kavri.AlembicExporter()
    complete = False
    try:
        if not exporter.open(partial, [c.get_name() for c in cloths], positions,
                             [c.get_triangles() for c in cloths],
                             [c.get_particle_indices() for c in cloths]):
            raise RuntimeError("could not open " + partial)
        seconds = 0.0
        for frame in range(1, frames + 1):
            start = time.perf_counter()
            solver.update(world, FRAME_TIME)
            seconds += time.perf_counter() - start
            positions = positions_of(particles)
            if not np.isfinite(positions).all():
                raise FloatingPointError(f"positions are not finite at frame {frame}")
            exporter.write_frame(positions, solver.get_time())
        exporter.close()
        os.replace(partial, archive)
        complete = True
    finally:
        if not complete:
            exporter.close()
            remove_if_there(partial)
    if not kavri.StateSerializer.save(os.path.join(run_dir, SNAPSHOT), solver, world):
        raise RuntimeError("could not save " + os.path.join(run_dir, SNAPSHOT))

    lengths = np.linalg.norm(positions[edges[:, 0]] - positions[edges[:, 1]], axis=1)
    return {"min_y": float(positions[:, 1].min()), "mean_y": float(positions[:, 1].mean()),
            "max_stretch": float((lengths / rest - 1.0).max()) if len(rest) else math.nan,
            "ms_per_frame": seconds * 1e3 / frames, "threads": cap, "positions": positions}


def run_on_worker(run_dir, frames, shares, threads=None):
    """run_one on a Dask worker, its solver held to the worker's share of the cores."""
    if threads is None:
        worker = get_worker()
        # A worker that joined after the shares were counted takes its machine's cores
        # divided by its own slots.
        threads = shares.get(worker.address) or max(
            1, len(os.sched_getaffinity(0)) // max(1, worker.nthreads))
    return run_one(run_dir, frames, threads)


# --- Running them -------------------------------------------------------------------------


def usable_cores():
    return len(os.sched_getaffinity(0))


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
    """This file and the modules it imported from its folder: what a task needs there."""
    here = os.path.dirname(os.path.abspath(__file__))
    files = {os.path.abspath(__file__)}
    for module in list(sys.modules.values()):
        path = getattr(module, "__file__", None)
        if path and path.endswith(".py") and os.path.dirname(os.path.abspath(path)) == here:
            files.add(os.path.abspath(path))
    return sorted(files)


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
                name = "sweep.py" if path == os.path.abspath(__file__) else os.path.basename(path)
                z.write(path, name)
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
    triangles = np.array([i for c in world.get_cloths() for i in c.get_triangles()],
                         dtype=np.int64).reshape(-1, 3)
    panels = [(run.title, results[run.name]["positions"]) for run in done]
    temporary = os.path.join(os.path.dirname(path), ".overview.partial.png")
    save_panels(temporary, panels, triangles, collider_shapes(scene, world))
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

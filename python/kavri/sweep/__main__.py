"""Run one scene many times with other materials, winds, thicknesses, substeps or collider
frictions, on Dask.

Usage: python -m kavri.sweep SWEEP.json [--scheduler ADDRESS | --workers N]
                                        [--frames N] [--out DIR]
                                        [--resume | --overwrite] [--connect-timeout S]

The sweep file names a scene, a frame count and lists of values ("friction" maps a
collider's name to a list of its frictions); every combination of the values is one run.
A run of a scene with a "shot" runs its pre-roll and the shot, a frame of 1/fps an update;
a frame count (the sweep file's "frames", or --frames) counts updates from the pre-roll's
first frame instead, and must reach the shot. Without a shot a run takes frames of 1/60 s,
120 unless a frame count is given.

Each run gets a folder DIR/<run name>/ (default out/sweep/) holding scene.json (the scene
with the run's values applied and every path in it made absolute: exactly what ran),
animation.abc (an Alembic cache of the shot's frames at their times, or of every frame
without a shot: faces clockwise, velocities, uv), measures.json (its largest speed and each
collider's clearance over the frames the cache holds) and snapshot.kvs (the last frame).
Gravity, wind and pins are added as kavri.scenes adds them. DIR/results.csv gets one row
per run and DIR/overview.png every successful run's last frame with its colliders then.
While runs go, standard error shows the runs done and the frames of those going: in place
on a terminal, a line per change otherwise.

Before anything in DIR changes, the sweep file, the scene and every preset and mesh it
names are read, the cluster is reached (within --connect-timeout seconds, default 10) and
every worker is asked to import the module and this package. A DIR that holds an earlier
sweep's results is refused unless --resume (run only the runs not complete there) or
--overwrite (run them all again) says what to do with it.

--workers N runs on a LocalCluster of N worker processes, one run at a time each (default:
one per core); --workers 0 runs everything in this process, one run after another.
--scheduler ADDRESS (or the path of a scheduler file) runs on a cluster started with
`dask scheduler` and `dask worker`: the workers need the module and this package installed
(nothing is uploaded to the cluster), NumPy and Matplotlib, and the scene, its presets and
meshes and DIR at the same paths as here (a shared folder).
Each solver may use the cores of its machine divided by the runs that machine runs at
once. Results are the same bit for bit whichever way a run ran.

Ctrl-C stops every run between two frames, on any cluster, and writes results.csv: ok for
the runs complete, cancelled for the rest; --resume finishes them later.

Exit status: 0 when every run succeeded; 1-100 the number of runs that failed (at most
100); 101 the command line, the sweep file, or the scene, a preset or a mesh refused (or a
frame count that ends in the scene's pre-roll);
102 DIR holds an earlier sweep's results (or is not a folder that can be written); 103 the
cluster not reached (or a scheduler file missing or holding no address, or no worker);
104 workers that cannot import the module or this package (the message gives the
command that starts a worker that can); 130 interrupted by Ctrl-C.
"""
import signal

if __name__ == "__main__":
    # A Ctrl-C while Python loads what follows waits until main() can answer it.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})

import argparse  # noqa: E402
import contextlib  # noqa: E402
import dataclasses  # noqa: E402
import logging  # noqa: E402
import os  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402
from typing import Optional  # noqa: E402

from dask.distributed import Client  # noqa: E402

import _cloth_sdk_core as core  # noqa: E402
from kavri.shot import DEFAULT_FPS, RunClock, ShotError, run_clock  # noqa: E402
from kavri.sweep.cluster import (  # noqa: E402
    ClusterError, StopRequest, WorkersLackModules, check_workers, connect, failure,
    local_cluster, run_sweep)
from kavri.sweep.folder import (  # noqa: E402
    OVERVIEW, RESULTS, earlier_results, earlier_rows, finished_run, status_of, write_overview,
    write_results)
from kavri.sweep.plan import (  # noqa: E402
    DEFAULT_FRAMES, PARTIAL_ARCHIVE, SweepError, load_sweep, plan_runs, prepare, read_input,
    remove_if_there, scene_text)
from kavri.sweep.progress import Progress  # noqa: E402
from kavri.sweep.task import CANCELLED, clearance_keys, usable_cores  # noqa: E402

MAX_EXIT_STATUS = 100
EXIT_REFUSED = 101  # the command line, the sweep file or a file it names
EXIT_FOLDER = 102  # DIR holds an earlier sweep's results, or cannot be written
EXIT_NO_CLUSTER = 103
EXIT_WORKERS_LACK_MODULE = 104
EXIT_INTERRUPTED = 130
DEFAULT_CONNECT_TIMEOUT = 10.0


class Refusal(Exception):
    """The sweep cannot start; nothing was written."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


class Parser(argparse.ArgumentParser):
    def error(self, message):
        # Not 2, which would read as two failed runs.
        self.print_usage(sys.stderr)
        self.exit(EXIT_REFUSED, f"{self.prog}: error: {message}\n")


def parse_args():
    parser = Parser(prog="python -m kavri.sweep",
                    description=" ".join(__doc__.split("\n\n")[0].split()))
    parser.add_argument("sweep", help="sweep file (JSON)")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="a running scheduler's address, or its scheduler file")
    where.add_argument("--workers", type=int, default=usable_cores(),
                       help="worker processes of a local cluster, 0 for none: every run "
                            "in this process (default: one per core, %(default)s)")
    parser.add_argument("--frames", type=int,
                        help="updates per run, from the pre-roll's first frame on a scene "
                             "with a shot (default: the sweep's, else the shot's pre-roll "
                             f"and frames, else {DEFAULT_FRAMES})")
    parser.add_argument("--out", default=os.path.join("out", "sweep"),
                        help="output folder (default: %(default)s)")
    earlier = parser.add_mutually_exclusive_group()
    earlier.add_argument("--resume", action="store_true",
                         help="run only the runs not complete in the output folder")
    earlier.add_argument("--overwrite", action="store_true",
                         help="run every run again, replacing what the output folder holds")
    parser.add_argument("--connect-timeout", type=float, default=DEFAULT_CONNECT_TIMEOUT,
                        metavar="SECONDS",
                        help="how long to try reaching the scheduler and a worker "
                             "(default: %(default)g)")
    args = parser.parse_args()
    if args.frames is not None and args.frames < 1:
        parser.error("--frames must be at least 1")
    if args.workers < 0:
        parser.error("--workers must be 0 or more")
    if not args.connect_timeout > 0.0:
        parser.error("--connect-timeout must be more than 0")
    try:
        args.plan = load_sweep(args.sweep)
    except SweepError as error:
        parser.error(str(error))
    return args


# --- Before anything is written -----------------------------------------------------------


def check_inputs(scene_path, runs, frames):
    """Every run's scene.json text, the keys of its colliders' clearances and the runs'
    clock (kavri.shot.RunClock, `frames` updates when not None), the scene and each preset
    and mesh it names read and checked, the scene loaded once by the module; Refusal
    otherwise."""
    try:
        base = read_input(scene_path, "scene")
        if not isinstance(base, dict):
            raise SweepError(f"scene {scene_path}: not a JSON object")
        texts = {run.name: scene_text(base, run) for run in runs}
    except SweepError as error:
        raise Refusal(EXIT_REFUSED, str(error)) from None
    # Every run loads the same files: what the loader refuses in one, it refuses in all.
    with tempfile.TemporaryDirectory(prefix="kavri-sweep-") as folder:
        path = os.path.join(folder, "scene.json")
        with open(path, "w", encoding="utf-8") as f:
            f.write(texts[runs[0].name])
        world = core.World()
        try:
            core.SceneLoader.load_scene(path, core.Solver(), world)
        except (RuntimeError, ValueError, TypeError, OSError) as error:
            raise Refusal(EXIT_REFUSED, f"scene {scene_path} cannot be loaded: "
                                        f"{failure(error)['error']}") from None
    # The runs differ in physics and materials only: they share the scene's shot.
    try:
        clock = run_clock(world, frames, DEFAULT_FRAMES)
    except ShotError as error:
        raise Refusal(EXIT_REFUSED, f"scene {scene_path}: {error}") from None
    return texts, clearance_keys(world.get_colliders()), clock


def writable_folder(out_dir):
    """Refusal unless out_dir is a folder this process may write in, or can be made."""
    if os.path.exists(out_dir) and not os.path.isdir(out_dir):
        raise Refusal(EXIT_FOLDER, f"{out_dir} is not a folder")
    existing = out_dir
    while not os.path.isdir(existing):
        existing = os.path.dirname(existing)
    if not os.access(existing, os.W_OK | os.X_OK):
        raise Refusal(EXIT_FOLDER, f"{existing} cannot be written in")


def kept_runs(args, out_dir, runs, texts, frames):
    """{run name: figures} of the runs complete in out_dir that --resume keeps; Refusal
    when out_dir holds an earlier sweep's results and neither option says what to do."""
    writable_folder(out_dir)
    found = earlier_results(out_dir, runs) if os.path.isdir(out_dir) else []
    if not found:
        return {}
    if not (args.resume or args.overwrite):
        raise Refusal(EXIT_FOLDER,
                      f"{out_dir} holds an earlier sweep's results ({', '.join(found)}): "
                      "--resume runs only the runs not complete there, --overwrite runs "
                      "them all again")
    if args.overwrite:
        return {}
    rows = earlier_rows(out_dir)
    kept = {}
    for run in runs:
        figures = finished_run(os.path.join(out_dir, run.name), texts[run.name], frames,
                               rows.get(run.name))
        if figures is not None:
            kept[run.name] = figures
    return kept


def reach_cluster(args, stack, stop):
    """The client the arguments ask for, its workers able to run, closed (with any cluster
    it started) by the stack; None for runs in this process."""
    if args.scheduler is not None:
        try:
            client = stack.enter_context(connect(args.scheduler, args.connect_timeout))
        except ClusterError as error:
            raise Refusal(EXIT_NO_CLUSTER, str(error)) from None
        try:
            check_workers(client, args.scheduler)
        except WorkersLackModules as error:
            raise Refusal(EXIT_WORKERS_LACK_MODULE, str(error)) from None
        return client
    if args.workers == 0:
        return None
    # Started whole, so that the stack closes it, and only then interrupted: a Ctrl-C
    # meanwhile is counted, and answered once the cluster is in the stack.
    stop.interruptible = False
    try:
        cluster = stack.enter_context(local_cluster(args.workers))
    except (OSError, RuntimeError, ValueError) as error:
        if stop.asked():
            raise KeyboardInterrupt from None
        raise Refusal(EXIT_NO_CLUSTER, "a local cluster could not be started: "
                                       f"{failure(error)['error']}") from None
    finally:
        stop.interruptible = True
    if stop.asked():
        raise KeyboardInterrupt
    return stack.enter_context(Client(cluster))


@dataclasses.dataclass
class Sweep:
    """A sweep checked and ready to write into out_dir, where nothing has changed yet."""

    out_dir: str
    clock: RunClock  # every run's frames
    runs: list
    texts: dict  # run name -> its scene.json
    clearance_keys: list  # what names each collider's clearance column
    results: dict  # run name -> figures, {"error": text} or CANCELLED; the kept runs at first
    client: Optional[Client]  # None: every run in this process
    on_users_cluster: bool

    @property
    def frames(self):
        """The updates of each run, from its loaded frame."""
        return self.clock.frames


def get_ready(args, stack, stop):
    """Everything checked and the cluster reached; Refusal otherwise."""
    out_dir = os.path.abspath(args.out)
    runs = plan_runs(args.plan)
    texts, keys, clock = check_inputs(args.plan["scene"], runs,
                                      args.frames or args.plan["frames"])
    results = kept_runs(args, out_dir, runs, texts, clock.frames)
    client = reach_cluster(args, stack, stop) if len(results) < len(runs) else None
    for run in runs:
        run.dir = os.path.join(out_dir, run.name)
    return Sweep(out_dir, clock, runs, texts, keys, results, client, args.scheduler is not None)


def frames_text(clock):
    """A run's frames as the sweep's first line tells them."""
    if clock.preroll == 0 and clock.start == 0 and clock.fps == DEFAULT_FPS:
        return f"{clock.frames} frames each"
    return (f"{clock.frames} frames each ({clock.preroll} of pre-roll, then frames "
            f"{clock.start}-{clock.last} at {clock.fps:g} fps cached)")


# --- Running --------------------------------------------------------------------------------


def report_line(run, result, done, total, width):
    status = status_of(result)
    if status == "failed":
        return f"{run.name:<{width}}  failed {'':>14}  {done:>3}/{total}  {result['error']}"
    if status == "cancelled":
        return f"{run.name:<{width}}  cancelled {'':>11}  {done:>3}/{total}"
    return (f"{run.name:<{width}}  ok     {result['ms_per_frame']:8.2f} ms/frame  "
            f"{done:>3}/{total}")


def run_what_is_left(sweep, stop):
    """Writes the scenes of the runs without a result and runs them, adding their results.
    Returns the runs that may still be running on the user's cluster."""
    for name in (RESULTS, OVERVIEW):  # they describe what is about to change
        remove_if_there(os.path.join(sweep.out_dir, name))
    results = sweep.results
    left = [run for run in sweep.runs if run.name not in results]
    prepared = []
    for run in left:
        if stop.asked():
            break
        try:
            prepare(run, sweep.texts[run.name], sweep.out_dir)
            prepared.append(run)
        except OSError as error:
            results[run.name] = failure(error)
    width = max(len(run.name) for run in sweep.runs)
    done = []
    progress = Progress(len(left), sweep.frames)

    def finished(run, result):
        results[run.name] = result
        done.append(run)
        progress.run_ended(run.name, report_line(run, result, len(done), len(left), width))

    try:
        if prepared:
            run_sweep(prepared, sweep.frames, sweep.client, on_result=finished, stop=stop,
                      on_frame=progress.frame)
    except Exception as error:  # noqa: BLE001 - the cluster failed: every run left fails
        progress.close()
        print(f"the cluster failed: {failure(error)['error']}", file=sys.stderr)
        for run in prepared:
            if run.name not in results:
                results[run.name] = failure(error)
    finally:
        progress.close()
    return [run for run in prepared if run.name not in results] if sweep.on_users_cluster else []


def settle(sweep, still_running):
    """After the cluster is gone: a run that did not say it finished is ok when its files
    are complete and cancelled otherwise, its partial archive removed unless it may still
    be running on the user's cluster."""
    for run in sweep.runs:
        result = sweep.results.get(run.name)
        if status_of(result) == "ok":
            continue
        if run not in still_running:
            remove_if_there(os.path.join(run.dir, PARTIAL_ARCHIVE))
        if status_of(result) == "cancelled":
            figures = finished_run(run.dir, sweep.texts[run.name], sweep.frames)
            sweep.results[run.name] = figures if figures is not None else CANCELLED


def draw_overview(sweep, stop):
    """Draws overview.png unless Ctrl-C comes first; True when the file is there."""
    path = os.path.join(sweep.out_dir, OVERVIEW)
    try:
        stop.interruptible = True
        write_overview(path, sweep.runs, sweep.results)
        stop.interruptible = False
    except KeyboardInterrupt:
        pass  # write_overview leaves no partial file; the line below says what is there
    return os.path.exists(path)


def count(sweep, status):
    return sum(1 for run in sweep.runs if status_of(sweep.results.get(run.name)) == status)


def interrupted_line(sweep, written):
    ok, cancelled, failed = (count(sweep, s) for s in ("ok", "cancelled", "failed"))
    told = [f"{ok} of {len(sweep.runs)} runs complete and kept"]
    told += [f"{n} {s}" for n, s in ((cancelled, "cancelled"), (failed, "failed")) if n]
    line = (f"interrupted: {', '.join(told)}; written into {sweep.out_dir}: "
            f"{', '.join(written)}")
    if cancelled:
        line += " (--resume runs the cancelled ones)"
    if OVERVIEW not in written and ok:
        line += "; overview.png not drawn"
    return line


def finish(sweep, stop, still_running):
    """results.csv and overview.png written, the last line printed; the exit status."""
    settle(sweep, still_running)
    write_results(os.path.join(sweep.out_dir, RESULTS), sweep.runs, sweep.results,
                  sweep.clearance_keys)
    written = [RESULTS]
    if still_running:
        print("these runs did not say they stopped and may still write in their folders: "
              + ", ".join(run.name for run in still_running), file=sys.stderr)
    ok = count(sweep, "ok")
    if ok and not stop.asked() and draw_overview(sweep, stop):
        written.append(OVERVIEW)
    if stop.asked():
        print(interrupted_line(sweep, written), file=sys.stderr)
        return EXIT_INTERRUPTED
    print(f"{ok} of {len(sweep.runs)} runs ok; written into {sweep.out_dir}: "
          + ", ".join(written))
    return min(count(sweep, "failed"), MAX_EXIT_STATUS)


def main():
    # Until the output folder is touched, Ctrl-C ends the sweep at once; from then on it
    # asks the runs to stop, and what ran is written down.
    stop = StopRequest()
    stop.interruptible = True
    signal.signal(signal.SIGINT, stop)
    args = None
    with contextlib.ExitStack() as stack:
        try:
            signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT})
            args = parse_args()
            logging.getLogger("distributed").setLevel(logging.ERROR)
            sweep = get_ready(args, stack, stop)
            stop.interruptible = False
        except Refusal as refusal:
            stop.interruptible = False
            print(f"sweep refused: {refusal}", file=sys.stderr)
            return refusal.status
        except KeyboardInterrupt:
            stop.interruptible = False
            kept = f": {os.path.abspath(args.out)} is as it was" if args else ""
            print(f"interrupted before anything was written{kept}", file=sys.stderr)
            return EXIT_INTERRUPTED
        kept = f"; {len(sweep.results)} complete there kept" if sweep.results else ""
        print(f"{len(sweep.runs)} runs of {args.plan['scene']}, {frames_text(sweep.clock)}, "
              f"into {sweep.out_dir}{kept}", flush=True)
        still_running = run_what_is_left(sweep, stop)
    # The cluster is closed: nothing of this sweep runs now but what still_running names.
    return finish(sweep, stop, still_running)


if __name__ == "__main__":
    sys.exit(main())

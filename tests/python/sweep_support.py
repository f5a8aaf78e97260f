"""What the sweep tests share: running `python -m kavri.sweep` as a user does, reading what it left,
and Dask schedulers and workers started as a user starts them, on 127.0.0.1."""
import contextlib
import csv
import json
import os
import signal
import subprocess
import sys
import time

import numpy as np

import _cloth_sdk_core as kavri
from kavri import read_alembic
from kavri.scenes import positions_of

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SWEEP = ["-m", "kavri.sweep"]
MODULE_DIR = os.path.dirname(os.path.abspath(kavri.__file__))
# Generous for a few short runs and a cluster's start on a busy machine; a hang fails.
TIMEOUT_SECONDS = 180
# Debian's interpreter, which the workers of a hand-started cluster run.
DASK_PYTHON = "/usr/bin/python3"


def sweep_env():
    """This environment, the module and the package found from any working folder."""
    paths = [MODULE_DIR] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]
    return dict(os.environ, PYTHONPATH=os.pathsep.join(paths))


def run_sweep_command(sweep_file, *options, cwd=REPO, timeout=TIMEOUT_SECONDS):
    return subprocess.run([sys.executable, *SWEEP, str(sweep_file), *options], cwd=cwd,
                          env=sweep_env(), capture_output=True, text=True, timeout=timeout)


def write_sweep(path, **fields):
    path.write_text(json.dumps(fields))
    return path


def results_of(out):
    with open(out / "results.csv", newline="") as f:
        return {row["run"]: row for row in csv.DictReader(f)}


def check_run_cache(run_dir, times, fps):
    """The run's animation.abc holds each cloth at `times` (the samples' times), its faces
    stored clockwise (read back in the cloth's own counter-clockwise order), velocities that
    are each sample's move from the one before times fps, and the snapshot's positions last;
    returns the snapshot's frame."""
    solver, world = kavri.Solver(), kavri.World()
    kavri.SceneLoader.load_scene(str(run_dir / "scene.json"), solver, world)
    assert kavri.StateSerializer.load(str(run_dir / "snapshot.kvs"), solver, world)
    last = positions_of(solver.get_particles())
    meshes = read_alembic(str(run_dir / "animation.abc"))
    for mesh, cloth in zip(meshes, world.get_cloths(), strict=True):
        particles = cloth.get_particle_indices()
        vertex = {p: v for v, p in enumerate(particles)}
        assert mesh.times.tolist() == times
        assert mesh.triangles.ravel().tolist() == [vertex[p] for p in cloth.get_triangles()]
        assert mesh.has_velocities
        for k in range(1, len(times)):
            np.testing.assert_allclose(mesh.velocities(k),
                                       (mesh.sample(k) - mesh.sample(k - 1)) * fps, atol=1e-5)
        np.testing.assert_allclose(mesh.sample(len(times) - 1), last[particles], atol=1e-6)
    return solver.get_frame()


def folder_state(folder):
    """Every file under folder: its bytes and its modification time."""
    state = {}
    for parent, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                state[os.path.relpath(path, folder)] = (f.read(), os.stat(path).st_mtime_ns)
    return state


def stop(processes):
    for process in processes:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
    for process in processes:
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


@contextlib.contextmanager
def dask_cluster(home, workers, with_module=True):
    """A scheduler and `workers` one-thread workers started as `dask scheduler` and `dask
    worker` are, with Debian's Python, in a folder of their own. The workers see the module
    and the package (and nothing else of the checkout) when with_module, nothing of ours
    otherwise. Yields
    the scheduler file and the workers' addresses."""
    home.mkdir()
    scheduler_file = home / "scheduler.json"
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    worker_env = dict(env, PYTHONPATH=MODULE_DIR) if with_module else env
    processes = []

    def start(program, *arguments, log, env):
        with open(home / log, "w") as log_file:
            processes.append(subprocess.Popen(
                [DASK_PYTHON, "-m", f"distributed.cli.{program}", *arguments], cwd=home,
                env=env, start_new_session=True, stdout=subprocess.DEVNULL, stderr=log_file))

    try:
        start("dask_scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
              "--scheduler-file", str(scheduler_file), log="scheduler.log", env=env)
        deadline = time.monotonic() + 60
        while not scheduler_file.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        for i in range(workers):
            start("dask_worker", "--scheduler-file", str(scheduler_file), "--nthreads", "1",
                  "--no-dashboard", "--local-directory", str(home / f"worker{i}"),
                  log=f"worker{i}.log", env=worker_env)
        from dask.distributed import Client

        with Client(scheduler_file=str(scheduler_file), timeout=60) as client:
            if workers:
                client.wait_for_workers(workers, timeout=60)
            addresses = sorted(client.scheduler_info()["workers"])
        yield scheduler_file, addresses
    finally:
        stop(processes)

"""One run of a sweep, in whichever process runs it: a Dask worker or the sweep's own.

The run's scene is loaded from its folder (see sweep_plan.py), gravity, wind and pins are
added as examples/drape.py adds them, and the archive and the snapshot are written beside
the scene; the run's figures come back to the caller.
"""
import ctypes
import math
import os
import time

import numpy as np
from dask.distributed import get_worker

import _cloth_sdk_core as kavri
from drape import FRAME_TIME, add_what_scenes_do_not_store, positions_of
from sweep_plan import ARCHIVE, PARTIAL_ARCHIVE, SCENE_FILE, SNAPSHOT, remove_if_there


def usable_cores():
    return len(os.sched_getaffinity(0))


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


def triangles_of(cloths):
    """Every cloth's triangles, one row of three particle indices each."""
    return np.array([i for c in cloths for i in c.get_triangles()], dtype=np.int64).reshape(-1, 3)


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
    edges = edges_of(triangles_of(cloths))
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
        threads = shares.get(worker.address) or max(1, usable_cores() // max(1, worker.nthreads))
    return run_one(run_dir, frames, threads)


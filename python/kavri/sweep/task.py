"""One run of a sweep, in whichever process runs it: a Dask worker or the sweep's own.

The run's scene is loaded from its folder (see plan.py), gravity, wind and pins are added
by `kavri.scenes`, and the archive, the run's measures and the snapshot are written beside
the scene; the run's figures come back to the caller, and its frames, as they pass, to
whoever follows its progress. A run asked to stop stops between two frames and leaves no
archive behind.

A run's frames are those of `kavri.shot.run_clock`: on a scene with a shot it begins on the
pre-roll's first frame, and its archive and measures take the shot's frames only.
"""
import ctypes
import json
import math
import os
import time

import numpy as np
from dask.distributed import Event, get_worker

import _cloth_sdk_core as core
from kavri.cache import open_cache
from kavri.pictures import collider_shapes
from kavri.scenes import add_what_scenes_do_not_store, positions_of
from kavri.shot import run_clock
from kavri.sweep.plan import (ARCHIVE, MEASURES, PARTIAL_ARCHIVE, SCENE_FILE, SNAPSHOT,
                              remove_if_there, write_atomically)

# How often a run on a cluster asks the scheduler whether the sweep was stopped: often
# enough to stop within a fraction of a second, rarely enough to cost nothing per frame.
STOP_CHECK_SECONDS = 0.2
# A run tells its frames at most this often (and at its first and last frame): enough to
# see it move, few enough lines where progress is logged one line per change.
PROGRESS_SECONDS = 1.0
# What a run that stopped when asked reports instead of figures.
CANCELLED = {"cancelled": True}


class RunCancelled(Exception):
    """The sweep asked the run to stop."""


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


def clearance_keys(colliders):
    """What names each collider's clearance in results.csv: its name, or "#<its place in
    the scene's list>" for a collider without a name or sharing it with another."""
    names = [c.get_name() for c in colliders]
    return [name if name and names.count(name) == 1 else f"#{i}"
            for i, name in enumerate(names)]


class RunMeasures:
    """What a run measures at the end of every frame its archive holds: for each collider
    its clearance, the smallest signed distance from any particle to its surface
    (Collider.distances: negative inside or behind it), and the largest speed of any
    particle, in m/s, its velocity over the frame's last substep."""

    def __init__(self, colliders, substep):
        self.colliders, self.substep = colliders, substep
        self.keys = clearance_keys(colliders)
        self.clearance = [math.inf] * len(colliders)
        self.max_speed = 0.0

    def frame_ended(self, positions, particles):
        if not len(positions):
            return
        for k, collider in enumerate(self.colliders):
            self.clearance[k] = min(self.clearance[k], float(collider.distances(positions).min()))
        speeds = np.linalg.norm([p.get_velocity(self.substep) for p in particles], axis=1)
        self.max_speed = max(self.max_speed, float(speeds.max()))

    def as_dict(self):
        return {"max_speed": self.max_speed, "clearance": dict(zip(self.keys, self.clearance))}


def write_measures(run_dir, measures):
    write_atomically(os.path.join(run_dir, MEASURES), json.dumps(measures, indent=4) + "\n")


def read_measures(run_dir):
    """measures.json of a run, or None when it is missing or not what a run writes."""
    try:
        with open(os.path.join(run_dir, MEASURES), encoding="utf-8") as f:
            measures = json.load(f)
        if not isinstance(measures.get("clearance"), dict):
            return None
        return {"max_speed": float(measures["max_speed"]),
                "clearance": {str(k): float(v) for k, v in measures["clearance"].items()}}
    except (OSError, ValueError, TypeError, KeyError, AttributeError):
        return None


def triangles_of(cloths):
    """Every cloth's triangles, one row of three particle indices each."""
    return np.array([i for c in cloths for i in c.get_triangles()], dtype=np.int64).reshape(-1, 3)


def edges_of(triangles):
    pairs = np.concatenate([triangles[:, [0, 1]], triangles[:, [1, 2]], triangles[:, [2, 0]]])
    return np.unique(np.sort(pairs, axis=1), axis=0)


class LoadedRun:
    """A run's scene loaded from its folder, with what the scene does not store added, and
    the length of every cloth edge at load (what max_stretch compares with)."""

    def __init__(self, run_dir):
        self.solver, self.world = core.Solver(), core.World()
        core.SceneLoader.load_scene(os.path.join(run_dir, SCENE_FILE), self.solver, self.world)
        self.cloths = self.world.get_cloths()
        self.particles = self.solver.get_particles()
        positions = positions_of(self.particles)
        add_what_scenes_do_not_store(self.solver, self.world, positions)
        edges = edges_of(triangles_of(self.cloths))
        rest = np.linalg.norm(positions[edges[:, 0]] - positions[edges[:, 1]], axis=1)
        self.edges, self.rest = edges[rest > 0.0], rest[rest > 0.0]
        self.start_positions = positions

    def figures(self, positions, measures):
        """The figures of a run that ended at `positions`, with its measures over the run,
        and what the overview draws: the positions and the colliders where they are."""
        edges, rest = self.edges, self.rest
        lengths = np.linalg.norm(positions[edges[:, 0]] - positions[edges[:, 1]], axis=1)
        return dict(measures, min_y=float(positions[:, 1].min()),
                    mean_y=float(positions[:, 1].mean()),
                    max_stretch=float((lengths / rest - 1.0).max()) if len(rest) else math.nan,
                    positions=positions, shapes=collider_shapes(self.world))


class RunCache:
    """A run's archive, opened on the first frame its clock caches (so that its samples are
    the shot's frames, at their times) and given every later one."""

    def __init__(self, path, world, clock):
        self.path, self.world, self.clock = path, world, clock
        self.exporter = None

    def add(self, positions):
        if self.exporter is None:
            self.exporter = open_cache(self.path, self.world, positions,
                                       start_time=self.clock.time_of(self.clock.start),
                                       frame_time=self.clock.frame_time)
        else:
            self.exporter.write_frame(positions, 0.0)  # the time is not stored

    def close(self):
        if self.exporter is not None:
            self.exporter.close()


def run_one(run_dir, frames, threads=None, should_stop=None, on_frame=None):
    """Simulates run_dir/scene.json for `frames` updates from its loaded frame (its shot's
    pre-roll first, when it has one), writes the archive of the frames its clock caches and
    the snapshot beside it and returns the run's figures and last positions. Raises when
    the run fails, and RunCancelled when should_stop() answers True before the run or
    between two frames. on_frame(frames done), when given, is called as the run starts and
    after each frame."""
    def check():
        if should_stop is not None and should_stop():
            raise RunCancelled()

    check()  # a run stopped before it began touches nothing
    archive = os.path.join(run_dir, ARCHIVE)
    partial = os.path.join(run_dir, PARTIAL_ARCHIVE)
    remove_if_there(partial)  # an earlier attempt of this run that was killed
    cap = solver_thread_cap(threads)
    run = LoadedRun(run_dir)
    solver, world = run.solver, run.world
    positions = run.start_positions

    clock = run_clock(world, frames)
    cached = clock.cached_frames()
    measures = RunMeasures(world.get_colliders(), clock.frame_time / solver.get_substeps())
    cache = RunCache(partial, world, clock)
    complete = False
    if on_frame is not None:
        on_frame(0)
    try:
        if clock.first in cached:
            cache.add(positions)
        seconds = 0.0
        for done, frame in enumerate(clock.run_frames(), start=1):
            check()
            start = time.perf_counter()
            solver.update(world, clock.frame_time)
            seconds += time.perf_counter() - start
            positions = positions_of(run.particles)
            if not np.isfinite(positions).all():
                raise FloatingPointError(f"positions are not finite at frame {frame}")
            if frame in cached:
                cache.add(positions)
                measures.frame_ended(positions, run.particles)
            if on_frame is not None:
                on_frame(done)
        cache.close()
        os.replace(partial, archive)
        complete = True
    finally:
        if not complete:
            cache.close()
            remove_if_there(partial)
    # The snapshot last: a run whose snapshot is there has all its files.
    write_measures(run_dir, measures.as_dict())
    if not core.StateSerializer.save(os.path.join(run_dir, SNAPSHOT), solver, world):
        raise RuntimeError("could not save " + os.path.join(run_dir, SNAPSHOT))
    return dict(run.figures(positions, measures.as_dict()),
                ms_per_frame=seconds * 1e3 / frames, threads=cap)


def every(seconds, check):
    """check(), asked at most once per `seconds`; in between, its last answer."""
    last = {"time": -math.inf, "answer": False}

    def throttled():
        now = time.monotonic()
        if not last["answer"] and now - last["time"] >= seconds:
            last["time"], last["answer"] = now, bool(check())
        return last["answer"]
    return throttled


def now_and_then(report, frames):
    """report(frame) for the first frame, the last, and between them once per
    PROGRESS_SECONDS at most."""
    last = {"time": -math.inf}

    def on_frame(frame):
        now = time.monotonic()
        if frame in (0, frames) or now - last["time"] >= PROGRESS_SECONDS:
            last["time"] = now
            report(frame)
    return on_frame


def run_on_worker(run_dir, frames, shares, threads=None, stop_event=None, progress=None):
    """run_one on a Dask worker, its solver held to the worker's share of the cores; it
    stops between frames once the Dask Event named stop_event is set. progress: (topic,
    run name); the run's frames are sent as (run name, frames done) events of that topic."""
    worker = get_worker()
    if threads is None:
        # A worker that joined after the shares were counted takes its machine's cores
        # divided by its own slots.
        threads = shares.get(worker.address) or max(1, usable_cores() // max(1, worker.nthreads))
    should_stop = None
    if stop_event is not None:
        should_stop = every(STOP_CHECK_SECONDS, Event(stop_event).is_set)
    on_frame = None
    if progress is not None:
        topic, name = progress
        on_frame = now_and_then(lambda frame: worker.log_event(topic, (name, frame)), frames)
    try:
        return run_one(run_dir, frames, threads, should_stop, on_frame)
    except RunCancelled:
        return CANCELLED

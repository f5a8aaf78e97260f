#!/usr/bin/env python3
"""Load a Kavri scene, simulate it and export the result.

Usage: python examples/drape.py [scene.json] [--frames N] [--out DIR]
                                [--preview PATH | --no-preview] [--view VIEW]
                                [--movie PATH]

Paths inside scene files are relative to the working directory; a scene the checkout
ships (the default among them) is read from the checkout wherever this runs. A scene with a
"shot" runs its pre-roll and its frames, one update of 1/fps each, and --frames N runs N
frames from the pre-roll's first instead; a scene without one runs N frames of 1/60 s (120
unless --frames says). It writes every cloth's cache as a 3-D package loads it (Alembic,
faces clockwise, velocities and the texture coordinates of garments whose OBJ has them) on
the shot's frames at their times, or on every frame from the first, an OBJ of each cloth's
last frame, a snapshot of the final state, the scene as saved and a picture of the cloth at
four moments of the cached frames, each with the colliders where they were then (DIR/<scene
name>.png unless --preview names another file; --view picks the camera), and with --movie
an MP4 of every cached frame (it needs ffmpeg), then prints a summary.
"""
import argparse
import os
import sys
import time

import numpy as np

import kavri_checkout  # before anything of kavri
import _cloth_sdk_core as kavri
from kavri.pictures import (DEFAULT_VIEW, VIEWS, Movie, MovieError, check_ffmpeg,
                            collider_shapes, collider_triangles, save_panels)
from kavri.cache import open_cache
from kavri.scenes import add_what_scenes_do_not_store, positions_of
from kavri.shot import ShotError, run_clock

DEFAULT_FRAMES = 120  # the frames of 1/60 s a scene without a shot runs


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scene", nargs="?", default="data/scenes/drape.json",
                        help="scene file to load (default: %(default)s)")
    parser.add_argument("--frames", type=int,
                        help="frames to simulate: from the pre-roll's first on a scene with a "
                             "shot (default: the pre-roll and the shot), else frames of 1/60 s "
                             f"(default: {DEFAULT_FRAMES})")
    parser.add_argument("--out", default="out", help="output folder (default: %(default)s)")
    picture = parser.add_mutually_exclusive_group()
    picture.add_argument("--preview", metavar="PATH",
                         help="where to write the picture (default: OUT/<scene name>.png)")
    picture.add_argument("--no-preview", action="store_true", help="write no picture")
    parser.add_argument("--view", choices=list(VIEWS), default=DEFAULT_VIEW,
                        help="the camera of the picture and the movie (default: %(default)s)")
    parser.add_argument("--movie", metavar="PATH",
                        help="also write the run as an H.264 MP4 there (needs ffmpeg)")
    args = parser.parse_args()
    if args.frames is not None and args.frames < 1:
        parser.error("--frames must be at least 1")
    return args


def pictured_frames(frames):
    """Of the cached frames, the first and the last and two between."""
    last = len(frames) - 1
    return sorted({frames[round(k * last / 3)] for k in range(4)})


def main():
    args = parse_args()
    if args.movie is not None:
        try:
            check_ffmpeg()  # before anything is simulated for a movie that can't be written
        except MovieError as error:
            sys.exit(f"--movie: {error}")
    args.scene, (args.out, args.preview, args.movie) = kavri_checkout.find_shipped(
        args.scene, [args.out, args.preview, args.movie])
    os.makedirs(args.out, exist_ok=True)
    stem = os.path.splitext(os.path.basename(args.scene))[0]

    solver, world = kavri.Solver(), kavri.World()
    kavri.SceneLoader.load_scene(args.scene, solver, world)
    try:
        clock = run_clock(world, args.frames, DEFAULT_FRAMES)
    except ShotError as error:
        sys.exit(f"--frames: {error}")
    cloths = world.get_cloths()
    # Live views of the solver's particles: kept for the whole run, they show every frame's
    # positions without being made again.
    particles = solver.get_particles()
    add_what_scenes_do_not_store(solver, world, positions_of(particles))

    written = []
    abc_path = os.path.join(args.out, stem + ".abc")
    preview = None if args.no_preview else args.preview or os.path.join(args.out, stem + ".png")
    for path in (preview, args.movie):
        if path is not None:
            os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    pictured = pictured_frames(clock.cached_frames())
    triangles = np.array(sum((c.get_triangles() for c in cloths), []), dtype=np.int64)
    drawn = collider_triangles(world)  # read once, drawn at every moment
    movie = None
    if args.movie is not None:
        movie = Movie(args.movie, triangles, fps=clock.fps, view=args.view)

    # Each pictured frame's positions and colliders, kept as taken; the picture is drawn
    # after the run. The movie keeps every cached frame.
    moments = []

    def take(frame, positions):
        title = f"frame {frame}, t = {solver.get_time():.3f} s"
        if frame in pictured or movie is not None:
            shapes = collider_shapes(world, drawn)
            if frame in pictured:
                moments.append((title, positions, shapes))
            if movie is not None:
                movie.add_frame(title, positions, shapes)

    total_ms = 0.0

    def step(frame):
        nonlocal total_ms
        start = time.perf_counter()
        solver.update(world, clock.frame_time)
        ms = (time.perf_counter() - start) * 1e3
        total_ms += ms
        print(f"\rframe {frame:4d}/{clock.last}  t = {solver.get_time():6.3f} s  "
              f"{ms:7.2f} ms/frame", end="", flush=True)

    frames = clock.run_frames()
    for frame in frames[:clock.preroll]:
        step(frame)
    # The cache opens on the shot's first frame: what came before was the pre-roll.
    positions = positions_of(particles)
    cache = open_cache(abc_path, world, positions, start_time=clock.time_of(clock.start),
                       frame_time=clock.frame_time)
    take(clock.start, positions)
    for frame in frames[clock.preroll:]:
        step(frame)
        positions = positions_of(particles)
        cache.write_frame(positions, solver.get_time())
        take(frame, positions)
    print()
    cache.close()
    written.append(abc_path)

    for cloth in cloths:
        obj_path = os.path.join(args.out, cloth.get_name() + ".obj")
        kavri.OBJExporter.export_obj(obj_path, cloth, solver)
        written.append(obj_path)
    state_path = os.path.join(args.out, stem + ".kvs")
    if not kavri.StateSerializer.save(state_path, solver, world):
        sys.exit("could not save " + state_path)
    written.append(state_path)
    scene_path = os.path.join(args.out, stem + "_final.json")
    kavri.SceneExporter.save_scene(scene_path, stem, solver, world)
    written.append(scene_path)
    if preview is not None:
        save_panels(preview, moments, triangles, view=args.view)
        written.append(preview)
    if movie is not None:
        movie.write()
        written.append(args.movie)

    print(f"particles   {len(particles)}")
    print(f"cloths      {len(cloths)}")
    print(f"colliders   {len(world.get_colliders())}")
    shot = (f", {clock.preroll} of pre-roll, then frames {clock.start} to {clock.last} at "
            f"{clock.fps:g} fps" if world.get_shot() else "")
    print(f"frames      {clock.frames} ({clock.frames * clock.frame_time:.3f} s simulated{shot})")
    print(f"average     {total_ms / clock.frames:.2f} ms per frame")
    print("written     " + "\n            ".join(written))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Load a Kavri scene, simulate it and export the result.

Usage: python examples/drape.py [scene.json] [--frames N] [--out DIR]
                                [--preview PATH | --no-preview] [--view VIEW]
                                [--movie PATH]

Paths inside scene files are relative to the working directory; a scene the checkout
ships (the default among them) is read from the checkout wherever this runs. It writes the Alembic animation of every cloth, an OBJ of each cloth's last
frame, a snapshot of the final state, the scene as saved and a picture of the cloth at
four moments of the run, each with the colliders where they were then (DIR/<scene
name>.png unless --preview names another file; --view picks the camera), and with --movie
an MP4 of every frame (it needs ffmpeg), then prints a summary.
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
from kavri.scenes import FRAME_TIME, add_what_scenes_do_not_store, positions_of


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scene", nargs="?", default="data/scenes/drape.json",
                        help="scene file to load (default: %(default)s)")
    parser.add_argument("--frames", type=int, default=120,
                        help="frames of 1/60 s to simulate (default: %(default)s)")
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
    if args.frames < 1:
        parser.error("--frames must be at least 1")
    return args


def frames_to_run(args):
    """The frames run after the loaded one, by number, and the time each one steps: the
    one place that says which frames a run has."""
    return list(range(1, args.frames + 1)), FRAME_TIME


def pictured_frames(frames):
    """Of the frames (the loaded one first), the first and the last and two between."""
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
    cloths = world.get_cloths()
    # Live views of the solver's particles: kept for the whole run, they show every frame's
    # positions without being made again.
    particles = solver.get_particles()
    positions = positions_of(particles)
    add_what_scenes_do_not_store(solver, world, positions)

    written = []
    abc_path = os.path.join(args.out, stem + ".abc")
    exporter = kavri.AlembicExporter()
    if not exporter.open(abc_path, [c.get_name() for c in cloths], positions,
                         [c.get_triangles() for c in cloths],
                         [c.get_particle_indices() for c in cloths]):
        sys.exit("could not open " + abc_path)

    preview = None if args.no_preview else args.preview or os.path.join(args.out, stem + ".png")
    for path in (preview, args.movie):
        if path is not None:
            os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    frames, frame_time = frames_to_run(args)
    first_frame = frames[0] - 1
    pictured = pictured_frames([first_frame] + frames)
    triangles = np.array(sum((c.get_triangles() for c in cloths), []), dtype=np.int64)
    drawn = collider_triangles(world)  # read once, drawn at every moment
    movie = None
    if args.movie is not None:
        movie = Movie(args.movie, triangles, fps=1.0 / frame_time, view=args.view)

    # Each pictured frame's positions and colliders, kept as taken; the picture is drawn
    # after the run. The movie keeps every frame.
    moments = []

    def take(frame, positions):
        title = f"frame {frame}, t = {solver.get_time():.3f} s"
        if frame in pictured or movie is not None:
            shapes = collider_shapes(world, drawn)
            if frame in pictured:
                moments.append((title, positions, shapes))
            if movie is not None:
                movie.add_frame(title, positions, shapes)

    take(first_frame, positions)
    total_ms = 0.0
    for frame in frames:
        start = time.perf_counter()
        solver.update(world, frame_time)
        ms = (time.perf_counter() - start) * 1e3
        total_ms += ms
        positions = positions_of(particles)
        exporter.write_frame(positions, solver.get_time())
        take(frame, positions)
        print(f"\rframe {frame:4d}/{frames[-1]}  t = {solver.get_time():6.3f} s  "
              f"{ms:7.2f} ms/frame", end="", flush=True)
    print()
    exporter.close()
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
    print(f"frames      {len(frames)} ({solver.get_time():.3f} s simulated)")
    print(f"average     {total_ms / len(frames):.2f} ms per frame")
    print("written     " + "\n            ".join(written))


if __name__ == "__main__":
    main()

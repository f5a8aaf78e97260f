#!/usr/bin/env python3
"""Load a Kavri scene, simulate it and export the result.

Usage: python examples/drape.py [scene.json] [--frames N] [--out DIR]
                                [--preview PATH | --no-preview]

Paths inside scene files are relative to the working directory; a scene the checkout
ships (the default among them) is read from the checkout wherever this runs. It writes the Alembic animation of every cloth, an OBJ of each cloth's last
frame, a snapshot of the final state, the scene as saved and a picture of the cloth at
four moments of the run (DIR/<scene name>.png unless --preview names another file), then
prints a summary.
"""
import argparse
import os
import sys
import time

import numpy as np

import kavri_checkout  # before anything of kavri
import _cloth_sdk_core as kavri
from kavri.pictures import collider_shapes, save_panels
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
    args = parser.parse_args()
    if args.frames < 1:
        parser.error("--frames must be at least 1")
    return args


def pictured_frames(frames):
    """The first and the last frame and two between, each once."""
    return sorted({0, round(frames / 3), round(2 * frames / 3), frames})


def main():
    args = parse_args()
    args.scene, (args.out, args.preview) = kavri_checkout.find_shipped(
        args.scene, [args.out, args.preview])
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
    if preview is not None:
        os.makedirs(os.path.dirname(preview) or ".", exist_ok=True)
    pictured = pictured_frames(args.frames)
    # Each pictured frame's positions, kept as taken; the picture is drawn after the run.
    moments = [(0, solver.get_time(), positions)]
    total_ms = 0.0
    for frame in range(1, args.frames + 1):
        start = time.perf_counter()
        solver.update(world, FRAME_TIME)
        ms = (time.perf_counter() - start) * 1e3
        total_ms += ms
        frame_positions = positions_of(particles)
        exporter.write_frame(frame_positions, solver.get_time())
        if frame in pictured:
            moments.append((frame, solver.get_time(), frame_positions))
        print(f"\rframe {frame:4d}/{args.frames}  t = {solver.get_time():6.3f} s  "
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
        triangles = np.array(sum((c.get_triangles() for c in cloths), []), dtype=np.int64)
        save_panels(preview, [(f"frame {frame}, t = {t:.3f} s", p) for frame, t, p in moments],
                    triangles.reshape(-1, 3), collider_shapes(world))
        written.append(preview)

    print(f"particles   {len(particles)}")
    print(f"cloths      {len(cloths)}")
    print(f"colliders   {len(world.get_colliders())}")
    print(f"frames      {args.frames} ({solver.get_time():.3f} s simulated)")
    print(f"average     {total_ms / args.frames:.2f} ms per frame")
    print("written     " + "\n            ".join(written))


if __name__ == "__main__":
    main()

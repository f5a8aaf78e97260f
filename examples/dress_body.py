#!/usr/bin/env python3
"""A skirt on a marching body: a scene whose mesh collider is an animation read from Alembic.

Usage: python examples/dress_body.py [--frames N] [--out DIR] [--view VIEW]

Paths inside scene files are relative to the working directory; the scene is read from the
checkout wherever this runs. The scene data/scenes/dress_body.json names the body's archive,
data/bodies/body.abc (made by data/bodies/make_body.py), as its mesh collider "body": before
every frame the collider takes the archive's vertices at the frame's end and travels there
over the substeps. The skirt, pinned at the waist, settles while the body stands, then the
body marches on the spot and its knees lift the skirt. Writes DIR/dress_body.abc (the
skirt's animation) and DIR/dress_body.png (the skirt and the body at four moments: settled,
then each of the first three knees at its highest; --view picks the camera), and prints how far forward the body
and the skirt reach at those moments.
"""
import argparse
import json
import os
import sys

import numpy as np

import kavri_checkout  # before anything of kavri
import _cloth_sdk_core as kavri
from kavri import read_alembic
from kavri.pictures import DEFAULT_VIEW, VIEWS, collider_shapes, save_panels
from kavri.scenes import FRAME_TIME, add_what_scenes_do_not_store, positions_of

SCENE = "data/scenes/dress_body.json"
BODY = "body"  # the collider's name in the scene
MOMENTS = 4


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int,
                        help="frames of 1/60 s to simulate (default: the body's animation)")
    parser.add_argument("--out", default="out", help="output folder (default: %(default)s)")
    parser.add_argument("--view", choices=list(VIEWS), default=DEFAULT_VIEW,
                        help="the picture's camera (default: %(default)s)")
    args = parser.parse_args()
    if args.frames is not None and args.frames < 1:
        parser.error("--frames must be at least 1")
    return args


def body_archive():
    """The body's animated mesh, read from the archive and object the scene names."""
    with open(SCENE, encoding="utf-8") as f:
        (entry,) = [c for c in json.load(f)["colliders"] if c.get("name") == BODY]
    meshes = read_alembic(entry["path"])
    return next(m for m in meshes if m.path == entry.get("object", m.path))


def pictured_frames(reach):
    """The last frame before the body moves and the next frames where it reaches farthest
    from its first pose (`reach[f]` at frame f); the last, first and evenly spaced frames
    fill up a run too short for them."""
    frames = len(reach) - 1
    moving = np.flatnonzero(reach > 0.0)
    settled = int(moving[0]) - 1 if len(moving) else frames
    peaks = [f for f in range(settled + 1, frames + 1)
             if reach[f] > reach[f - 1] and (f == frames or reach[f] >= reach[f + 1])]
    chosen = [max(settled, 0)] + peaks[:MOMENTS - 1]
    for f in [frames, 0] + np.linspace(0, frames, MOMENTS).round().astype(int).tolist():
        if len(chosen) < MOMENTS and f not in chosen:
            chosen.append(f)
    return sorted(chosen)


def main():
    args = parse_args()
    _, (args.out,) = kavri_checkout.find_shipped(SCENE, [args.out])
    os.makedirs(args.out, exist_ok=True)
    body = body_archive()
    times = body.times
    print(f"body     {body.path}, {body.vertex_count} vertices, {len(times)} samples "
          f"from {times[0]:.3f} s to {times[-1]:.3f} s")
    frames = args.frames or max(1, round((times[-1] - times[0]) / FRAME_TIME))

    solver, world = kavri.Solver(), kavri.World()
    kavri.SceneLoader.load_scene(SCENE, solver, world)
    particles = solver.get_particles()
    add_what_scenes_do_not_store(solver, world, positions_of(particles))
    (skirt,) = world.get_cloths()
    (body_index,) = [i for i, c in enumerate(world.get_colliders()) if c.get_name() == BODY]
    # The archive holds the body's triangles; collider_shapes is given them to draw it.
    drawn = {body_index: body.triangles}
    skirt_ids = skirt.get_particle_indices()

    first = body.positions(0.0)
    reach = np.array([np.linalg.norm(body.positions(f * FRAME_TIME) - first, axis=1).max()
                      for f in range(frames + 1)])
    pictured = pictured_frames(reach)

    abc_path = os.path.join(args.out, "dress_body.abc")
    exporter = kavri.AlembicExporter()
    positions = positions_of(particles)
    if not exporter.open(abc_path, [skirt.get_name()], positions, [skirt.get_triangles()],
                         [skirt_ids]):
        exporter.close()
        sys.exit("could not open " + abc_path)
    moments = [(0, positions, collider_shapes(world, drawn))] if 0 in pictured else []
    for frame in range(1, frames + 1):
        solver.update(world, FRAME_TIME)
        positions = positions_of(particles)
        exporter.write_frame(positions, solver.get_time())
        if frame in pictured:
            moments.append((frame, positions, collider_shapes(world, drawn)))
    exporter.close()

    picture = os.path.join(args.out, "dress_body.png")
    save_panels(picture, [(f"frame {f}, t = {f * FRAME_TIME:.2f} s", p, shapes)
                          for f, p, shapes in moments],
                np.array(skirt.get_triangles()), view=args.view)

    print(f"frames   {frames} ({solver.get_time():.3f} s simulated)")
    # How far forward (+x, where the body faces) the body and the skirt reach.
    for frame, p, shapes in moments:
        (body_shape,) = [s for s in shapes if s["name"] == BODY]
        print(f"front    frame {frame:3d}: body {body_shape['vertices'][:, 0].max():.3f} m, "
              f"skirt {p[skirt_ids, 0].max():.3f} m")
    print("written  " + abc_path + "\n         " + picture)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A skirt on a marching body: a shot from a 3-D package, dressed and cached for it.

Usage: python examples/dress_body.py [--frames N] [--out DIR] [--view VIEW]

Paths inside scene files are relative to the working directory; the scene is read from the
checkout wherever this runs. The scene data/scenes/dress_body.json names the body's archive,
data/bodies/body.abc (made by data/bodies/make_body.py as a 3-D package writes a shot: 24
frames a second, frames 1001 to 1072), as its mesh collider "body", and runs on the shot's
clock: 24 frames of pre-roll, in which the body holds its first pose and the skirt, its
waistband attached to the body, settles, then the shot's frames, in which the body marches
on the spot and its knees lift the skirt. --frames N runs N frames from the pre-roll's
first instead. Writes DIR/dress_body.abc, the skirt's cache on the shot's frames (faces
clockwise, velocities and the skirt's texture coordinates, as a 3-D package loads a cache),
and DIR/dress_body.png (the skirt and the body at four moments of the shot: settled, then
each of the first three knees at its highest; --view picks the camera), and prints how far
forward the body and the skirt reach at those moments.
"""
import argparse
import json
import os
import sys

import numpy as np

import kavri_checkout  # before anything of kavri
import _cloth_sdk_core as kavri
from kavri import read_alembic
from kavri.cache import open_cache
from kavri.pictures import DEFAULT_VIEW, VIEWS, collider_shapes, save_panels
from kavri.scenes import add_what_scenes_do_not_store, positions_of
from kavri.shot import ShotError, run_clock

SCENE = "data/scenes/dress_body.json"
BODY = "body"  # the collider's name in the scene
MOMENTS = 4


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int,
                        help="frames to simulate from the pre-roll's first (default: the "
                             "pre-roll and the shot)")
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


def pictured_frames(frames, reach):
    """Of the cached frames, the last before the body moves and the next ones where it
    reaches farthest from its first pose (`reach[k]` at frames[k]); the last, first and
    evenly spaced frames fill up a run too short for them."""
    last = len(frames) - 1
    moving = np.flatnonzero(reach > 0.0)
    settled = int(moving[0]) - 1 if len(moving) else last
    peaks = [k for k in range(settled + 1, last + 1)
             if reach[k] > reach[k - 1] and (k == last or reach[k] >= reach[k + 1])]
    chosen = [max(settled, 0)] + peaks[:MOMENTS - 1]
    for k in [last, 0] + np.linspace(0, last, MOMENTS).round().astype(int).tolist():
        if len(chosen) < MOMENTS and k not in chosen:
            chosen.append(k)
    return sorted(frames[k] for k in chosen)


def main():
    args = parse_args()
    _, (args.out,) = kavri_checkout.find_shipped(SCENE, [args.out])
    os.makedirs(args.out, exist_ok=True)
    body = body_archive()
    times = body.times
    print(f"body     {body.path}, {body.vertex_count} vertices, {len(times)} samples "
          f"from {times[0]:.3f} s to {times[-1]:.3f} s")

    solver, world = kavri.Solver(), kavri.World()
    kavri.SceneLoader.load_scene(SCENE, solver, world)
    try:
        clock = run_clock(world, args.frames)
    except ShotError as error:
        sys.exit(f"--frames: {error}")
    particles = solver.get_particles()
    add_what_scenes_do_not_store(solver, world, positions_of(particles))
    (skirt,) = world.get_cloths()
    (body_index,) = [i for i, c in enumerate(world.get_colliders()) if c.get_name() == BODY]
    # The archive holds the body's triangles; collider_shapes is given them to draw it.
    drawn = {body_index: body.triangles}
    skirt_ids = skirt.get_particle_indices()

    cached = clock.cached_frames()
    first = body.positions(clock.time_of(clock.start))
    reach = np.array([np.linalg.norm(body.positions(clock.time_of(f)) - first, axis=1).max()
                      for f in cached])
    pictured = pictured_frames(cached, reach)

    abc_path = os.path.join(args.out, "dress_body.abc")
    moments = []

    def keep(frame, positions):
        if frame in pictured:
            moments.append((frame, positions, collider_shapes(world, drawn)))

    frames = clock.run_frames()
    for _ in frames[:clock.preroll]:  # the skirt settles; nothing is kept
        solver.update(world, clock.frame_time)
    positions = positions_of(particles)
    cache = open_cache(abc_path, world, positions, start_time=clock.time_of(clock.start),
                       frame_time=clock.frame_time)
    keep(clock.start, positions)
    for frame in frames[clock.preroll:]:
        solver.update(world, clock.frame_time)
        positions = positions_of(particles)
        cache.write_frame(positions, solver.get_time())
        keep(frame, positions)
    cache.close()

    picture = os.path.join(args.out, "dress_body.png")
    save_panels(picture, [(f"frame {f}, t = {clock.time_of(f):.3f} s", p, shapes)
                          for f, p, shapes in moments],
                np.array(skirt.get_triangles()), view=args.view)

    print(f"frames   {clock.frames} ({clock.preroll} of pre-roll, then frames {clock.start} "
          f"to {clock.last} at {clock.fps:g} fps; the solver's time is {solver.get_time():.3f} s)")
    # How far forward (+x, where the body faces) the body and the skirt reach.
    for frame, p, shapes in moments:
        (body_shape,) = [s for s in shapes if s["name"] == BODY]
        print(f"front    frame {frame}: body {body_shape['vertices'][:, 0].max():.3f} m, "
              f"skirt {p[skirt_ids, 0].max():.3f} m")
    print("written  " + abc_path + "\n         " + picture)


if __name__ == "__main__":
    main()

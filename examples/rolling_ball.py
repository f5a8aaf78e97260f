#!/usr/bin/env python3
"""A cloth carried by a ball rolling beneath it: a collider animated from Python.

Usage: python examples/rolling_ball.py [--frames N] [--friction F] [--out DIR]
                                      [--view VIEW]

A 1 m cloth falls onto a ball lying on the ground, settles for a second, and the ball then
rolls along +x at 0.5 m/s, turning as a rolling ball does, moved every frame by
`World.move_collider`. The ball's surface carries the cloth by friction. Writes
DIR/rolling_ball.abc (the animation) and DIR/rolling_ball.png (the cloth and the ball at
four moments of the run; --view picks the camera), then prints how far the ball and the
cloth went.
"""
import argparse
import math
import os
import sys

import numpy as np

import kavri_checkout  # noqa: F401  (before anything of kavri)
import _cloth_sdk_core as kavri
from kavri.pictures import DEFAULT_VIEW, VIEWS, collider_shapes, save_panels
from kavri.scenes import FRAME_TIME
SETTLE_FRAMES = 60  # the cloth lands on the ball before it rolls
RADIUS = 0.3
START_X = -0.3
SPEED = 0.5  # m/s along +x
ROWS = 24
SPACING = 1.0 / (ROWS - 1)
FLAT = [math.sqrt(0.5), 0.0, 0.0, math.sqrt(0.5)]  # lays the grid in the x-z plane


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, default=180,
                        help="frames of 1/60 s, the first %d settling (default: %%(default)s)"
                        % SETTLE_FRAMES)
    parser.add_argument("--friction", type=float, default=0.8,
                        help="friction of the ball, 0 to 1 (default: %(default)s)")
    parser.add_argument("--out", default="out", help="output folder (default: %(default)s)")
    parser.add_argument("--view", choices=list(VIEWS), default=DEFAULT_VIEW,
                        help="the picture's camera (default: %(default)s)")
    args = parser.parse_args()
    if args.frames < 1:
        parser.error("--frames must be at least 1")
    if not 0.0 <= args.friction <= 1.0:
        parser.error("--friction must be between 0 and 1")
    return args


def ball_pose(frame):
    """Where the ball is after `frame` frames: still while the cloth settles, then rolling.
    A ball rolling along +x turns about -z by the distance rolled over its radius."""
    rolled = SPEED * max(0, frame - SETTLE_FRAMES) * FRAME_TIME
    angle = -rolled / RADIUS
    return [START_X + rolled, RADIUS, 0.0], [0.0, 0.0, math.sin(angle / 2), math.cos(angle / 2)]


def build(friction):
    solver, world = kavri.Solver(), kavri.World()
    cloth = kavri.Cloth("cloth", kavri.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    half = SPACING * (ROWS - 1) / 2
    kavri.ClothMesh().init_grid(ROWS, ROWS, SPACING, cloth, solver,
                                translation=[START_X - half, 2 * RADIUS + 0.15, -half],
                                rotation=FLAT)
    world.add_cloth(cloth)
    world.add_force(kavri.GravityForce([0.0, -9.81, 0.0]))
    world.add_plane_collider([0, 0, 0], [0, 1, 0], friction=0.5, name="ground")
    position, _ = ball_pose(0)
    world.add_sphere_collider(position, RADIUS, friction, name="ball")
    return solver, world, cloth


def main():
    args = parse_args()
    os.makedirs(args.out, exist_ok=True)
    solver, world, cloth = build(args.friction)
    ball = len(world.get_colliders()) - 1
    particles = solver.get_particles()

    def positions():
        return np.array([p.get_position() for p in particles])

    abc_path = os.path.join(args.out, "rolling_ball.abc")
    exporter = kavri.AlembicExporter()
    if not exporter.open(abc_path, [cloth.get_name()], positions(), [cloth.get_triangles()],
                         [cloth.get_particle_indices()]):
        sys.exit("could not open " + abc_path)
    pictured = sorted({0, SETTLE_FRAMES if args.frames > SETTLE_FRAMES else args.frames // 2,
                       (SETTLE_FRAMES + args.frames) // 2, args.frames})
    moments = [(0, positions(), collider_shapes(world))]
    start = positions().mean(axis=0)
    rolling_start = start
    for frame in range(1, args.frames + 1):
        # The ball's pose for the end of this frame: it travels there over the frame's
        # substeps, and rests once a frame leaves it where it was.
        world.move_collider(ball, *ball_pose(frame))
        solver.update(world, FRAME_TIME)
        exporter.write_frame(positions(), solver.get_time())
        if frame == SETTLE_FRAMES:
            rolling_start = positions().mean(axis=0)
        if frame in pictured:
            moments.append((frame, positions(), collider_shapes(world)))
    exporter.close()

    picture = os.path.join(args.out, "rolling_ball.png")
    panels = [(f"frame {frame}, t = {frame * FRAME_TIME:.2f} s", p, shapes)
              for frame, p, shapes in moments]
    save_panels(picture, panels, np.array(cloth.get_triangles()), view=args.view)

    ball_x = ball_pose(args.frames)[0][0] - ball_pose(SETTLE_FRAMES)[0][0]
    cloth_x = (positions().mean(axis=0) - rolling_start)[0]
    print(f"ball rolled   {ball_x:.3f} m along +x (friction {args.friction})")
    print(f"cloth carried {cloth_x:.3f} m along +x")
    print("written       " + abc_path + "\n              " + picture)


if __name__ == "__main__":
    main()

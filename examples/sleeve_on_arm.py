#!/usr/bin/env python3
"""A sleeve on an arm that bends at the elbow: a skinned mesh collider deformed from Python.

Usage: python examples/sleeve_on_arm.py [--frames N] [--bend DEGREES] [--out DIR]
                                       [--view VIEW]

The arm is a closed cylinder mesh built here, skinned to two bones (upper arm and forearm)
with weights that blend smoothly across the elbow. A cloth tube, sewn to the shoulder,
settles on the straight arm for half a second; then the forearm lifts, and every frame
`World.deform_collider` gives the mesh its skinned vertices. The skin's own motion carries
the sleeve up. Writes DIR/sleeve_on_arm.abc (the animation) and DIR/sleeve_on_arm.png (the
sleeve and the arm at four moments of the run; --view picks the camera), then prints how
far the wrist and the sleeve's cuff rose.
"""
import argparse
import math
import os
import sys

import numpy as np

import kavri_checkout  # noqa: F401  (before anything of kavri)
import _cloth_sdk_core as kavri
from kavri.pictures import DEFAULT_VIEW, VIEWS, collider_shapes, save_panels

FRAME_TIME = 1.0 / 60.0
SETTLE_FRAMES = 30  # the sleeve settles on the straight arm first
BEND_FRAMES = 90  # then the elbow bends, easing in and out
# The arm lies along +x at shoulder height, its own frame the world's (it is never moved,
# only deformed): the shoulder at x = 0, the elbow at ELBOW_X, the end of the hand at LENGTH.
SHOULDER_HEIGHT = 1.0
LENGTH = 0.62
ELBOW_X = 0.32
UPPER_RADIUS, WRIST_RADIUS = 0.05, 0.036
# Over this distance either side of the elbow a vertex follows both bones.
BLEND = 0.07
ARM_RINGS, ARM_SEGMENTS = 62, 32
# The sleeve: a tube a little wider than the arm, narrowing from the shoulder to the cuff.
SHOULDER_SLEEVE_RADIUS, CUFF_RADIUS = 0.068, 0.056
SLEEVE_START, SLEEVE_END = 0.02, 0.54
SLEEVE_RINGS, SLEEVE_SEGMENTS = 40, 32
# Contact thickness below half the sleeve's particle spacing, so that neighbours do not
# touch at rest.
THICKNESS = 0.006


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, default=SETTLE_FRAMES + BEND_FRAMES + 30,
                        help="frames of 1/60 s, the first %d settling, the next %d bending "
                        "(default: %%(default)s)" % (SETTLE_FRAMES, BEND_FRAMES))
    parser.add_argument("--bend", type=float, default=100.0,
                        help="how far the elbow bends, 0 to 150 degrees (default: %(default)s)")
    parser.add_argument("--out", default="out", help="output folder (default: %(default)s)")
    parser.add_argument("--view", choices=list(VIEWS), default=DEFAULT_VIEW,
                        help="the picture's camera (default: %(default)s)")
    args = parser.parse_args()
    if args.frames < 1:
        parser.error("--frames must be at least 1")
    if not 0.0 <= args.bend <= 150.0:
        parser.error("--bend must be between 0 and 150")
    return args


def tube(x_start, x_end, rings, segments, radius_at):
    """Vertices and outward, counter-clockwise triangles of an open tube along +x."""
    x = np.linspace(x_start, x_end, rings + 1)
    around = np.linspace(0.0, 2.0 * math.pi, segments, endpoint=False)
    r = radius_at(x)[:, None]
    vertices = np.stack([np.repeat(x[:, None], segments, axis=1),
                         SHOULDER_HEIGHT + r * np.cos(around),
                         r * np.sin(around)], axis=-1).reshape(-1, 3)
    i, j = np.meshgrid(np.arange(rings), np.arange(segments), indexing="ij")
    a = i * segments + j
    b = i * segments + (j + 1) % segments
    c, d = a + segments, b + segments
    triangles = np.concatenate([np.stack([a, b, d], -1), np.stack([a, d, c], -1)])
    return vertices, triangles.reshape(-1, 3)


def arm_radius(x):
    """Round at the shoulder, tapering from the elbow to the wrist."""
    taper = np.clip((x - ELBOW_X) / (LENGTH - ELBOW_X), 0.0, 1.0)
    return UPPER_RADIUS + (WRIST_RADIUS - UPPER_RADIUS) * taper


def arm_mesh():
    """The arm: a tube closed by a fan at each end, so cloth can't slip inside."""
    vertices, triangles = tube(0.0, LENGTH, ARM_RINGS, ARM_SEGMENTS, arm_radius)
    last_ring = ARM_RINGS * ARM_SEGMENTS
    ends = np.array([[0.0, SHOULDER_HEIGHT, 0.0], [LENGTH, SHOULDER_HEIGHT, 0.0]])
    shoulder, hand = len(vertices), len(vertices) + 1
    j = np.arange(ARM_SEGMENTS)
    k = (j + 1) % ARM_SEGMENTS
    caps = np.concatenate([
        np.stack([np.full(ARM_SEGMENTS, shoulder), k, j], -1),
        np.stack([np.full(ARM_SEGMENTS, hand), last_ring + j, last_ring + k], -1)])
    return np.concatenate([vertices, ends]), np.concatenate([triangles, caps])


def sleeve_radius(x):
    t = (x - SLEEVE_START) / (SLEEVE_END - SLEEVE_START)
    return SHOULDER_SLEEVE_RADIUS + (CUFF_RADIUS - SHOULDER_SLEEVE_RADIUS) * t


def forearm_weights(vertices):
    """How much each vertex follows the forearm: 0 on the upper arm, 1 past the elbow, a
    smooth step across it."""
    t = np.clip((vertices[:, 0] - (ELBOW_X - BLEND)) / (2.0 * BLEND), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def elbow_angle(frame, bend):
    """The elbow's angle in radians after `frame` frames: straight while the sleeve settles,
    then easing up to `bend` degrees."""
    t = min(max(frame - SETTLE_FRAMES, 0) / BEND_FRAMES, 1.0)
    return math.radians(bend) * (0.5 - 0.5 * math.cos(math.pi * t))


def skinned(rest, weights, angle):
    """Linear blend skinning: each vertex between where the upper arm (still) and the
    forearm (turned about the elbow's +z axis, lifting the hand) would take it."""
    c, s = math.cos(angle), math.sin(angle)
    turn = np.array([[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]])
    elbow = np.array([ELBOW_X, SHOULDER_HEIGHT, 0.0])
    forearm = (rest - elbow) @ turn.T + elbow
    return rest + weights[:, None] * (forearm - rest)


def build():
    solver, world = kavri.Solver(), kavri.World()
    world.set_thickness(THICKNESS)
    world.add_force(kavri.GravityForce([0.0, -9.81, 0.0]))
    arm_vertices, arm_triangles = arm_mesh()
    world.add_collider(kavri.MeshCollider(arm_vertices, arm_triangles, 0.8))

    sleeve = kavri.Cloth("sleeve", kavri.ClothMaterial(0.15, 1e-7, 1e-6, 0.02))
    vertices, triangles = tube(SLEEVE_START, SLEEVE_END, SLEEVE_RINGS, SLEEVE_SEGMENTS,
                               sleeve_radius)
    # Built here, read from no file: the path is only what a saved scene would record.
    kavri.ClothMesh().build_from_mesh(vertices, triangles.ravel().tolist(), sleeve, solver, "")
    world.add_cloth(sleeve)
    # Its first ring is sewn to the shoulder, which never moves.
    particles = solver.get_particles()
    for i in sleeve.get_particle_indices()[:SLEEVE_SEGMENTS]:
        solver.add_pin(i, particles[i].get_position())
    return solver, world, sleeve, arm_vertices, arm_triangles


def main():
    args = parse_args()
    os.makedirs(args.out, exist_ok=True)
    solver, world, sleeve, rest, arm_triangles = build()
    arm = len(world.get_colliders()) - 1
    weights = forearm_weights(rest)
    particles = solver.get_particles()
    cuff = sleeve.get_particle_indices()[-SLEEVE_SEGMENTS:]

    def positions():
        return np.array([p.get_position() for p in particles])

    def arm_shape():
        # The arm is made from lists: its triangles are given, its vertices read where it is.
        return collider_shapes(world, {arm: arm_triangles})

    abc_path = os.path.join(args.out, "sleeve_on_arm.abc")
    exporter = kavri.AlembicExporter()
    if not exporter.open(abc_path, [sleeve.get_name()], positions(), [sleeve.get_triangles()],
                         [sleeve.get_particle_indices()]):
        sys.exit("could not open " + abc_path)
    last_bend = min(args.frames, SETTLE_FRAMES + BEND_FRAMES)
    pictured = sorted({0, min(SETTLE_FRAMES, args.frames), (SETTLE_FRAMES + last_bend) // 2,
                       args.frames})
    moments = [(0, positions(), arm_shape())]
    wrist = len(rest) - 1  # the centre of the hand's end
    bend_start = (positions()[cuff].mean(axis=0), rest[wrist])
    for frame in range(1, args.frames + 1):
        # The arm's skinned vertices for the end of this frame: each travels there over the
        # frame's substeps, and the skin's velocity carries the sleeve.
        world.deform_collider(arm, skinned(rest, weights, elbow_angle(frame, args.bend)))
        solver.update(world, FRAME_TIME)
        exporter.write_frame(positions(), solver.get_time())
        if frame == SETTLE_FRAMES:
            bend_start = (positions()[cuff].mean(axis=0), rest[wrist])
        if frame in pictured:
            moments.append((frame, positions(), arm_shape()))
    exporter.close()

    picture = os.path.join(args.out, "sleeve_on_arm.png")
    panels = [(f"frame {frame}, elbow {math.degrees(elbow_angle(frame, args.bend)):.0f} deg",
               p, shapes) for frame, p, shapes in moments]
    save_panels(picture, panels, np.array(sleeve.get_triangles()), view=args.view)

    hand = np.array(world.get_colliders()[arm].get_world_vertices())[wrist]
    wrist_rise = hand[1] - bend_start[1][1]
    cuff_rise = positions()[cuff].mean(axis=0)[1] - bend_start[0][1]
    print(f"elbow bent {math.degrees(elbow_angle(args.frames, args.bend)):.1f} degrees")
    print(f"hand rose  {wrist_rise:.3f} m")
    print(f"cuff rose  {cuff_rise:.3f} m")
    print("written    " + abc_path + "\n           " + picture)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Makes the marching body and the skirt that fits it: body.abc and skirt.obj.

Usage: python data/bodies/make_body.py [--out DIR]   (default: this script's folder)

The body is a torso with hips and two legs, each part a closed mesh, skinned to five bones:
the pelvis (which stays still), and per leg a thigh turning at the hip and a shin turning
at the knee, with weights that blend smoothly across both joints. It stands still for
STILL_TIME seconds, then marches on the spot for STEPS steps, lifting one knee and then the
other, and stands still again. The animation is written as a 3-D package writes a shot: 24
samples a second on the frames FIRST_FRAME to LAST_FRAME (frame f at f / 24 s), its faces
clockwise as Alembic lists them, as the mesh "/body_xform/body_mesh", by the project's own
AlembicExporter. The skirt is an open cone of cloth from the body's waist to above its
knees, written as an OBJ with texture coordinates (u around it, v down it, a seam at the
back).

Both files are made from arithmetic only (no random numbers, no clock), with the scalar
trigonometry of Python's math module and element-wise NumPy, so the script writes the same
bytes on every run, but for the date of the module's build that the archive records.
"""
import argparse
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                os.pardir, "examples"))
import kavri_checkout  # noqa: F401,E402  (before anything of kavri)
import _cloth_sdk_core as kavri  # noqa: E402

# The shot's clock, as a 3-D package exports it.
FPS = 24
FIRST_FRAME, LAST_FRAME = 1001, 1072
STILL_TIME = 0.25  # seconds from the first frame; a scene's pre-roll settles the garment
STEP_TIME = 0.5  # one knee lifts and comes down again
STEPS = 4  # right, left, right, left; then it stands still again
THIGH_LIFT = math.radians(55.0)
KNEE_BEND = math.radians(75.0)
# Heights in metres above the ground. The body is built facing +z, x its left-right axis,
# then turned to face +x, so that the pictures' camera (in front, a little to the right)
# sees the knees lift across the picture.
HIP_Y, KNEE_Y = 0.90, 0.48
LEG_X = 0.09  # each hip joint's distance from the middle
LEG_TOP, LEG_BOTTOM = 0.98, 0.03  # the top hides inside the hips
# Over these distances a vertex follows two bones: from the hip joint up to HIP_BLEND above
# it, the leg turns less and less with the thigh; KNEE_BLEND either side of the knee, it
# blends from thigh to shin.
HIP_BLEND = 0.06
KNEE_BLEND = 0.06
# Torso profile: half-widths along x and z at heights from the crotch to the chest.
TORSO_Y = [0.80, 0.86, 0.94, 1.06, 1.20, 1.34, 1.44]
TORSO_RX = [0.10, 0.16, 0.175, 0.135, 0.15, 0.16, 0.10]
TORSO_RZ = [0.08, 0.11, 0.12, 0.10, 0.11, 0.11, 0.07]
TORSO_BOTTOM, TORSO_TOP = 0.78, 1.47  # the poles that close it
TORSO_RINGS, TORSO_SEGMENTS = 22, 20
# Leg radius from top to bottom.
LEG_PROFILE_Y = [LEG_TOP, 0.80, 0.52, 0.44, 0.20, LEG_BOTTOM]
LEG_PROFILE_R = [0.08, 0.075, 0.05, 0.052, 0.04, 0.035]
LEG_RINGS, LEG_SEGMENTS = 26, 16
# The skirt: a cone from the waist, a little wider than the body there, to above the knees.
SKIRT_TOP, SKIRT_BOTTOM = 1.07, 0.60
SKIRT_TOP_RX, SKIRT_TOP_RZ, SKIRT_HEM_R = 0.15, 0.12, 0.27
SKIRT_RINGS, SKIRT_SEGMENTS = 16, 48


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)),
                        help="output folder (default: this script's folder)")
    return parser.parse_args()


def around(segments):
    angles = [2.0 * math.pi * j / segments for j in range(segments)]
    return (np.array([math.cos(a) for a in angles]), np.array([math.sin(a) for a in angles]))


def ring_band(heights, rx, rz, segments, centre_x=0.0):
    """Rings of vertices, one per height (from the top down), and the outward
    counter-clockwise triangles between them."""
    cos, sin = around(segments)
    rings = len(heights)
    vertices = np.stack([centre_x + rx[:, None] * cos, np.repeat(heights[:, None], segments, 1),
                         rz[:, None] * sin], axis=-1).reshape(-1, 3)
    i, j = np.meshgrid(np.arange(rings - 1), np.arange(segments), indexing="ij")
    a = i * segments + j
    b = i * segments + (j + 1) % segments
    c, d = a + segments, b + segments
    # j runs from +x towards +z, c and d are a ring lower: a-b-d and a-d-c face outward.
    triangles = np.concatenate([np.stack([a, b, d], -1), np.stack([a, d, c], -1)])
    return vertices, triangles.reshape(-1, 3)


def closed_band(heights, rx, rz, segments, top, bottom, centre_x=0.0):
    """A band of rings closed by a fan to a pole above the first ring and below the last."""
    vertices, triangles = ring_band(heights, rx, rz, segments, centre_x)
    last = (len(heights) - 1) * segments
    top_pole, bottom_pole = len(vertices), len(vertices) + 1
    j = np.arange(segments)
    k = (j + 1) % segments
    caps = np.concatenate([np.stack([np.full(segments, top_pole), k, j], -1),
                           np.stack([np.full(segments, bottom_pole), last + j, last + k], -1)])
    poles = np.array([[centre_x, top, 0.0], [centre_x, bottom, 0.0]])
    return np.concatenate([vertices, poles]), np.concatenate([triangles, caps])


def body_parts():
    """The torso and the two legs, each a closed mesh: (vertices, triangles, side) per part,
    side -1 or 1 for a leg's x, 0 for the torso."""
    heights = np.linspace(TORSO_Y[-1], TORSO_Y[0], TORSO_RINGS)
    torso = closed_band(heights, np.interp(heights, TORSO_Y, TORSO_RX),
                        np.interp(heights, TORSO_Y, TORSO_RZ), TORSO_SEGMENTS,
                        TORSO_TOP, TORSO_BOTTOM)
    heights = np.linspace(LEG_TOP, LEG_BOTTOM, LEG_RINGS)
    radii = np.interp(heights, LEG_PROFILE_Y[::-1], LEG_PROFILE_R[::-1])
    legs = [closed_band(heights, radii, radii, LEG_SEGMENTS, LEG_TOP, LEG_BOTTOM, side * LEG_X)
            for side in (-1, 1)]
    return [(*torso, 0), (*legs[0], -1), (*legs[1], 1)]


def smoothstep(t):
    t = np.clip(t, 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def turned_about_x(points, pivot_y, pivot_z, angle):
    """The points turned by `angle` about the x axis through (y, z) = pivot; a positive angle
    takes -y (down) towards -z (back)."""
    c, s = math.cos(angle), math.sin(angle)
    y, z = points[:, 1] - pivot_y, points[:, 2] - pivot_z
    return np.stack([points[:, 0], pivot_y + y * c - z * s, pivot_z + y * s + z * c], axis=1)


def leg_pose(rest, thigh, knee):
    """Linear blend skinning of one leg: the pelvis holds its top still, the thigh turns at
    the hip, the shin turns further at the knee (which the thigh carries)."""
    y = rest[:, 1]
    # What the leg's bones move: nothing above the hip's blend, all from the hip joint down,
    # where the shin takes its share across the knee.
    on_leg = smoothstep((HIP_Y + HIP_BLEND - y) / HIP_BLEND)
    on_shin = smoothstep((KNEE_Y + KNEE_BLEND - y) / (2.0 * KNEE_BLEND))
    thigh_pose = turned_about_x(rest, HIP_Y, 0.0, -thigh)
    knee_bent = turned_about_x(rest, KNEE_Y, 0.0, knee)
    shin_pose = turned_about_x(knee_bent, HIP_Y, 0.0, -thigh)
    return ((1.0 - on_leg)[:, None] * rest + (on_leg - on_shin)[:, None] * thigh_pose
            + on_shin[:, None] * shin_pose)


def lift(t, side):
    """How far a leg is lifted at time t, 0 to 1: the leg at -x (the body's right, as it is
    built facing +z) on the first step, the other on the next, each rising and falling
    smoothly."""
    if t <= STILL_TIME or t >= STILL_TIME + STEPS * STEP_TIME:
        return 0.0
    wave = math.sin(math.pi * (t - STILL_TIME) / STEP_TIME)
    return max(-side * wave, 0.0) ** 2


def body_at(parts, t):
    posed = []
    for vertices, _, side in parts:
        if side == 0:
            posed.append(vertices)
        else:
            amount = lift(t, side)
            posed.append(leg_pose(vertices, THIGH_LIFT * amount, KNEE_BEND * amount))
    return facing_x(np.concatenate(posed))


def facing_x(points):
    """A quarter turn about +y: what faced +z faces +x."""
    return np.stack([points[:, 2], points[:, 1], -points[:, 0]], axis=1)


def joined_triangles(parts):
    offsets = np.cumsum([0] + [len(v) for v, _, _ in parts])
    return np.concatenate([t + offset for (_, t, _), offset in zip(parts, offsets)])


def write_body(path, parts):
    triangles = joined_triangles(parts)
    rest = body_at(parts, 0.0)
    exporter = kavri.AlembicExporter()
    # The triangles face outward counter-clockwise; written clockwise, as Alembic lists
    # faces, they read back (by kavri.read_alembic, or any Alembic reader) facing outward.
    if not exporter.open(path, ["body"], rest, [triangles.ravel().tolist()],
                         [list(range(len(rest)))],
                         start_time=FIRST_FRAME / FPS, frame_time=1.0 / FPS, clockwise=True):
        exporter.close()
        sys.exit("could not write " + path)
    for frame in range(FIRST_FRAME + 1, LAST_FRAME + 1):
        exporter.write_frame(body_at(parts, (frame - FIRST_FRAME) / FPS), frame / FPS)
    exporter.close()
    return len(rest), len(triangles), LAST_FRAME - FIRST_FRAME + 1


def skirt_uvs(triangles):
    """Texture coordinates of the skirt's rings: u = j / SKIRT_SEGMENTS around (from +x
    towards +z as it is built, the back once it faces +x), v from 1 at the waist to 0 at the
    hem; a column u = 1 beside u = 0 closes the seam. Returns the (u, v) rows and each
    triangle corner's row."""
    columns = SKIRT_SEGMENTS + 1
    ring, j = np.divmod(np.arange(SKIRT_RINGS + 1)[:, None] * columns + np.arange(columns),
                        columns)
    uvs = np.stack([j / SKIRT_SEGMENTS, 1.0 - ring / SKIRT_RINGS], axis=-1).reshape(-1, 2)
    ring, j = np.divmod(triangles, SKIRT_SEGMENTS)
    # A triangle across the seam: its corners at j = 0 take the u = 1 column.
    across = (j.max(axis=1) == SKIRT_SEGMENTS - 1)[:, None] & (j == 0)
    return uvs, ring * columns + np.where(across, SKIRT_SEGMENTS, j)


def write_skirt(path):
    heights = np.linspace(SKIRT_TOP, SKIRT_BOTTOM, SKIRT_RINGS + 1)
    down = (SKIRT_TOP - heights) / (SKIRT_TOP - SKIRT_BOTTOM)
    vertices, triangles = ring_band(heights, SKIRT_TOP_RX + (SKIRT_HEM_R - SKIRT_TOP_RX) * down,
                                    SKIRT_TOP_RZ + (SKIRT_HEM_R - SKIRT_TOP_RZ) * down,
                                    SKIRT_SEGMENTS)
    uvs, corners = skirt_uvs(triangles)
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("# A skirt made by make_body.py: a cone from the body's waist (y = %.2f) "
                "to above its knees (y = %.2f)\n" % (SKIRT_TOP, SKIRT_BOTTOM))
        f.writelines("v %.6f %.6f %.6f\n" % tuple(v) for v in facing_x(vertices))
        f.writelines("vt %.6f %.6f\n" % tuple(uv) for uv in uvs)
        f.writelines("f %d/%d %d/%d %d/%d\n" % tuple(np.stack([t, c], -1).ravel() + 1)
                     for t, c in zip(triangles, corners))
    return len(vertices), len(triangles)


def main():
    args = parse_args()
    os.makedirs(args.out, exist_ok=True)
    body = os.path.join(args.out, "body.abc")
    vertices, triangles, samples = write_body(body, body_parts())
    print(f"body   {vertices} vertices, {triangles} triangles, {samples} samples: {body}")
    skirt = os.path.join(args.out, "skirt.obj")
    vertices, triangles = write_skirt(skirt)
    print(f"skirt  {vertices} vertices, {triangles} triangles: {skirt}")


if __name__ == "__main__":
    main()

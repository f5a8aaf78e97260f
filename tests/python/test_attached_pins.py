"""Pins attached to a body: a scene's `"pins"` `"attach_to"`, added by the scene helper."""
import json
import math

import numpy as np
import pytest

import _cloth_sdk_core as core
from kavri.attachments import rotation_matrix, triangle_distances
from kavri.scenes import add_what_scenes_do_not_store, pinned_particles, positions_of

FRAME = 1.0 / 60.0
THICKNESS = 0.01
TOLERANCE = THICKNESS + 0.01  # the thickness plus 1 cm
SEGMENTS, RINGS = 24, 10


def tube(radius, bottom, top, closed):
    """A tube about the y axis, its faces counter-clockwise seen from outside."""
    vertices = [[radius * math.cos(a), bottom + (top - bottom) * r / RINGS, -radius * math.sin(a)]
                for r in range(RINGS + 1)
                for a in np.linspace(0.0, 2.0 * math.pi, SEGMENTS, endpoint=False)]
    triangles = []
    for r in range(RINGS):
        for s in range(SEGMENTS):
            i, j = r * SEGMENTS + s, r * SEGMENTS + (s + 1) % SEGMENTS
            triangles += [[i, j, j + SEGMENTS], [i, j + SEGMENTS, i + SEGMENTS]]
    if closed:
        low, high, last = len(vertices), len(vertices) + 1, RINGS * SEGMENTS
        vertices += [[0.0, bottom, 0.0], [0.0, top, 0.0]]
        for s in range(SEGMENTS):
            triangles += [[low, (s + 1) % SEGMENTS, s],
                          [high, last + s, last + (s + 1) % SEGMENTS]]
    return np.array(vertices), triangles


def write_obj(path, vertices, triangles):
    lines = [f"v {x!r} {y!r} {z!r}" for x, y, z in vertices]
    lines += [f"f {a + 1} {b + 1} {c + 1}" for a, b, c in triangles]
    path.write_text("\n".join(lines) + "\n")


BODY, BODY_TRIANGLES = tube(0.15, 0.4, 1.2, closed=True)


def walked(frame):
    """The body at a frame of its walk: it strides along x, bobs, leans and twists, so that
    its triangles turn, stretch and shear."""
    t = frame * FRAME
    wave = math.sin(2.0 * math.pi * t)
    up = BODY[:, 1] - BODY[:, 1].min()
    twist = 0.6 * wave * up
    c, s = np.cos(twist), np.sin(twist)
    x = c * BODY[:, 0] + s * BODY[:, 2] + 0.5 * t + 0.15 * wave * up
    z = -s * BODY[:, 0] + c * BODY[:, 2]
    return np.column_stack([x, BODY[:, 1] + 0.03 * abs(math.sin(4.0 * math.pi * t)), z])


BALL_KEYS = [{"time": 0.0, "position": [2.0, 1.3, 0.0]},
             {"time": 0.7, "position": [2.5, 1.5, 0.2], "rotation": [0.0, 0.7071, 0.0, 0.7071]},
             {"time": 1.5, "position": [2.0, 1.1, 0.6], "rotation": [0.5, 0.5, 0.5, 0.5]}]


@pytest.fixture
def dressed(tmp_path):
    """A skirt pinned at its waist to a body and a flag pinned to a keyed ball, loaded from a
    scene and given its pins by the scene helper."""
    write_obj(tmp_path / "body.obj", BODY, BODY_TRIANGLES)
    write_obj(tmp_path / "skirt.obj", *tube(0.162, 0.5, 1.0, closed=False))
    material = {"density": 0.15, "compliance": {"structural": 1e-6, "bending": 0.1}}
    scene = {
        "type": "scene",
        "physics": {"substeps": 15, "iterations": 2, "collision": {"thickness": THICKNESS}},
        "fabrics": [
            {"name": "skirt", "type": "mesh", "path": str(tmp_path / "skirt.obj"),
             "material": material,
             "pins": {"mode": "by_height", "threshold": 0.005, "attach_to": "body"}},
            {"name": "flag", "rows": 6, "cols": 6, "spacing": 0.04, "material": material,
             "translation": [1.9, 1.2, -0.1],
             "pins": {"mode": "by_height", "threshold": 0.005, "attach_to": "ball"}}],
        "colliders": [
            {"type": "mesh", "name": "body", "path": str(tmp_path / "body.obj")},
            {"type": "sphere", "name": "ball", "center": [2.0, 1.3, 0.0], "radius": 0.12,
             "keys": BALL_KEYS}]}
    path = tmp_path / "scene.json"
    path.write_text(json.dumps(scene))
    solver, world = core.Solver(), core.World()
    core.SceneLoader.load_scene(str(path), solver, world)
    particles = solver.get_particles()
    start = positions_of(particles)
    add_what_scenes_do_not_store(solver, world, start)
    return solver, world, particles, start


def surface_frame(corners):
    a, b, c = corners
    normal = np.cross(b - a, c - a)
    return a, b - a, c - a, normal / np.linalg.norm(normal)


def body_points(body, pinned, start):
    """Each pinned particle's place over its nearest triangle: the triangle, the foot's
    coordinates along two of its edges and the height above it."""
    vertices = np.array(body.get_world_vertices())
    triangles = np.array(body.get_triangles()).reshape(-1, 3)
    places = []
    for i in pinned:
        triangle = triangles[np.argmin(triangle_distances(start[i], vertices[triangles]))]
        a, u, v, normal = surface_frame(vertices[triangle])
        height = np.dot(start[i] - a, normal)
        along = np.linalg.lstsq(np.column_stack([u, v]), start[i] - height * normal - a,
                                rcond=None)[0]
        places.append((i, triangle, along, height))
    return places


def test_pinned_particles_follow_a_walking_deforming_mesh_and_a_keyed_sphere(dressed):
    solver, world, particles, start = dressed
    skirt, flag = world.get_cloths()
    body, ball = world.get_colliders()
    waist, top = pinned_particles(skirt, start), pinned_particles(flag, start)
    assert len(waist) == SEGMENTS and len(top) == 6
    places = body_points(body, waist, start)
    anchors = [np.linalg.solve(rotation_matrix(ball.get_orientation()),
                               start[i] - ball.get_position()) for i in top]
    worst_body = worst_ball = widest = 0.0
    for frame in range(1, 91):
        world.deform_collider(0, walked(frame))
        solver.update(world, FRAME)
        now = positions_of(particles)
        vertices = np.array(body.get_world_vertices())
        widest = max(widest, np.ptp(vertices[:, 0]))
        for i, triangle, along, height in places:
            a, u, v, normal = surface_frame(vertices[triangle])
            point = a + along[0] * u + along[1] * v + height * normal
            worst_body = max(worst_body, np.linalg.norm(now[i] - point))
        turn = rotation_matrix(ball.get_orientation())
        for i, anchor in zip(top, anchors):
            point = ball.get_position() + turn @ anchor
            worst_ball = max(worst_ball, np.linalg.norm(now[i] - point))
    assert widest > 0.4  # it leant: 0.3 m wide upright
    assert worst_body <= TOLERANCE
    assert worst_ball <= TOLERANCE
    # The rest of the garment came along too: no particle was left behind at the start.
    assert positions_of(particles)[skirt.get_particle_indices(), 0].mean() > 0.5


def test_an_unknown_collider_is_refused_before_anything_is_added():
    solver, world = core.Solver(), core.World()
    world.add_sphere_collider([5, 5, 5], 0.5, 0.2, "body")
    world.add_plane_collider([0, -5, 0], [0, 1, 0], 0.2, "ground")
    cloth = core.Cloth("poncho", core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    core.ClothMesh().init_grid(2, 2, 0.1, cloth, solver)
    pin = core.Pin(core.PinMode.TOP_CORNERS, 0.0, 0.1)
    pin.set_attach_to("bdy")
    cloth.set_pin(pin)
    world.add_cloth(cloth)
    with pytest.raises(ValueError, match=r'pins of cloth "poncho" attach to "bdy", which is not '
                                         r'a collider of the world \(colliders: "body", '
                                         r'"ground"\)'):
        add_what_scenes_do_not_store(solver, world, positions_of(solver.get_particles()))
    before = positions_of(solver.get_particles())
    solver.update(world, FRAME)  # no gravity was added: nothing moves
    assert positions_of(solver.get_particles()).tobytes() == before.tobytes()


def test_a_pin_keeps_its_collider_name():
    pin = core.Pin(core.PinMode.BY_HEIGHT, 0.0, 0.01)
    assert pin.get_attach_to() == ""
    pin.set_attach_to("body")
    cloth = core.Cloth("poncho", core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    cloth.set_pin(pin)
    pin.set_attach_to("")
    assert cloth.get_pin().get_attach_to() == "body"


@pytest.mark.parametrize("point, distance", [
    ([0.25, 0.25, 0.5], 0.5),  # over the inside: its height
    ([2.0, 0.0, 0.0], 1.0),  # beyond a corner: to the corner
    ([0.5, 0.5, 0.0], 0.0),  # on the slanted edge
    ([0.5, -1.0, 0.0], 1.0),  # beyond the lower edge: to the edge
])
def test_triangle_distances_are_to_the_nearest_point_of_the_triangle(point, distance):
    corners = np.array([[[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]])
    assert triangle_distances(np.array(point), corners) == pytest.approx([distance], abs=1e-15)

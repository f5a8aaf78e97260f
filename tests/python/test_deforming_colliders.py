"""Cloth on a body whose mesh deforms, and attachments that follow every collider's motion."""
import math

import numpy as np
import pytest

import _cloth_sdk_core as kavri
from test_moving_colliders import FRAME, STILL, cloth_scene, conveyor, positions, top_speed

THICKNESS = 0.02  # the world's default


def grid_mesh(n=11, half=1.0):
    """A square floor of n x n vertices in the x-z plane, its triangles facing +y."""
    xs = np.linspace(-half, half, n)
    vertices = np.array([[x, 0.0, z] for z in xs for x in xs])
    triangles = []
    for j in range(n - 1):
        for i in range(n - 1):
            a = j * n + i
            triangles += [[a, a + n, a + 1], [a + 1, a + n, a + n + 1]]
    return vertices, triangles


def add_floor(world, friction=0.5, n=11):
    vertices, triangles = grid_mesh(n)
    world.add_collider(kavri.MeshCollider(vertices.tolist(), triangles, friction))
    return len(world.get_colliders()) - 1, vertices


def ball_mesh(radius, rings=16, segments=24):
    """A closed UV sphere about the origin, triangles wound to face outwards."""
    vertices = [[0.0, radius, 0.0]]
    for r in range(1, rings):
        theta = math.pi * r / rings
        for s in range(segments):
            phi = 2 * math.pi * s / segments
            vertices.append([radius * math.sin(theta) * math.cos(phi), radius * math.cos(theta),
                             radius * math.sin(theta) * math.sin(phi)])
    vertices.append([0.0, -radius, 0.0])
    ring = lambda r, s: 1 + (r - 1) * segments + s % segments  # noqa: E731
    bottom = len(vertices) - 1
    triangles = [[0, ring(1, s + 1), ring(1, s)] for s in range(segments)]
    for r in range(1, rings - 1):
        for s in range(segments):
            triangles += [[ring(r, s), ring(r, s + 1), ring(r + 1, s)],
                          [ring(r, s + 1), ring(r + 1, s + 1), ring(r + 1, s)]]
    triangles += [[bottom, ring(rings - 1, s), ring(rings - 1, s + 1)] for s in range(segments)]
    return np.array(vertices), triangles


def test_a_floor_lifted_by_deforming_carries_the_cloth_up_and_lets_it_rest():
    solver, world = cloth_scene(height=0.03)
    index, vertices = add_floor(world)
    for _ in range(30):
        solver.update(world, FRAME)
    lowest, fastest = np.inf, 0.0
    for frame in range(1, 61):
        lift = 0.1 * min(frame, 6) / 6
        world.deform_collider(index, vertices + [0.0, lift, 0.0])
        solver.update(world, FRAME)
        lowest = min(lowest, positions(solver)[:, 1].min() - lift)
        fastest = max(fastest, top_speed(solver))
    assert lowest >= THICKNESS / 2
    assert positions(solver)[:, 1] == pytest.approx(0.1 + THICKNESS, abs=1e-3)
    assert top_speed(solver) < 1e-3
    assert fastest <= 1.6


def deformed_conveyor(friction):
    """The plane conveyor's run with a floor mesh whose vertices slide +x at 0.3 m/s."""
    solver, world = cloth_scene()
    index, vertices = add_floor(world, friction, n=41)
    start = positions(solver).mean(axis=0)
    for frame in range(1, 121):
        world.deform_collider(index, vertices + [0.3 * frame * FRAME, 0.0, 0.0])
        solver.update(world, FRAME)
    return solver, (positions(solver).mean(axis=0) - start)[0] / 0.6


def moved_conveyor(friction):
    """The same floor mesh carried by moving it rather than its vertices."""
    solver, world = cloth_scene()
    index, _ = add_floor(world, friction, n=41)
    for frame in range(1, 121):
        world.move_collider(index, [0.3 * frame * FRAME, 0.0, 0.0], STILL)
        solver.update(world, FRAME)
    return solver


@pytest.mark.parametrize("friction, low, high", [(1.0, 0.9, 1.1), (0.0, -0.05, 0.05)])
def test_a_deformed_conveyor_carries_the_cloth_as_the_moved_one(friction, low, high):
    solver, carried = deformed_conveyor(friction)
    assert low <= carried <= high
    assert carried == pytest.approx(conveyor(friction)[0], abs=0.02)  # the plane's belt
    difference = np.abs(positions(solver) - positions(moved_conveyor(friction))).max()
    assert difference <= 1e-6


def test_a_growing_ball_pushes_the_draped_cloth_out():
    solver, world = cloth_scene(rows=24, spacing=0.05, height=0.45)
    small, triangles = ball_mesh(0.3)
    world.add_collider(kavri.MeshCollider(small.tolist(), triangles, 0.5))
    for _ in range(40):
        solver.update(world, FRAME)
    for frame in range(1, 61):
        world.deform_collider(0, small * (1 + frame / 60 / 3))  # radius 0.3 -> 0.4 in 1 s
        solver.update(world, FRAME)
    # The faceted ball's flat faces lie a little inside its vertices' sphere.
    inner = 0.4 * math.cos(math.pi / 16)
    assert np.linalg.norm(positions(solver), axis=1).min() >= inner


def test_a_vertex_attachment_stays_on_its_deforming_vertex():
    solver, world = cloth_scene(height=0.5)
    floor, triangles = grid_mesh()
    # A handle above the floor that no triangle uses, so that no surface pushes the particle
    # off it: it moves with the skin like any vertex.
    vertices = np.vstack([floor, [0.0, 0.5, 0.0]])
    world.add_collider(kavri.MeshCollider(vertices.tolist(), triangles, 0.5))
    handle = len(vertices) - 1
    solver.add_attachment(0, world.get_colliders()[0], handle, 0.0, 0.0)
    for frame in range(1, 31):
        ripple = vertices.copy()
        ripple[:, 1] += 0.1 * np.sin(3 * ripple[:, 0] + frame / 5)
        ripple[handle, 0] = 0.2 * math.sin(frame / 5)
        world.deform_collider(0, ripple)
        solver.update(world, FRAME)
        on = world.get_colliders()[0].get_world_vertices()[handle]
        assert np.linalg.norm(solver.get_particles()[0].get_position() - on) <= 1e-9


def turned_anchor_gap(kind):
    """A particle attached at the top of an upright capsule (or over a plane) that is turned
    45 times by 1 degree about its middle: its distance from the turned anchor."""
    solver, world = kavri.Solver(), kavri.World()
    # The plane's anchor lies beyond the collision thickness, so only the attachment acts.
    anchor = np.array([0.0, 0.5, 0.0]) if kind == "capsule" else np.array([0.3, 0.1, 0.2])
    if kind == "capsule":
        world.add_capsule_collider([0, -0.5, 0], [0, 0.5, 0], 0.05, 0.5, "arm")
    else:
        world.add_plane_collider([0, 0, 0], [0, 1, 0], 0.5, "tray")
    solver.add_particle(kavri.Particle(anchor.tolist()))
    solver.add_attachment_local(0, world.get_colliders()[0], anchor.tolist(), 0.0, 0.0)
    step = [0.0, 0.0, math.sin(math.radians(0.5)), math.cos(math.radians(0.5))]
    for _ in range(45):
        world.move_collider(0, [0, 0, 0], step)
        solver.update(world, FRAME)
    turned = np.array([anchor[0] * math.cos(math.radians(45)) - anchor[1] * math.sin(math.radians(45)),
                       anchor[0] * math.sin(math.radians(45)) + anchor[1] * math.cos(math.radians(45)),
                       anchor[2]])
    collider = world.get_colliders()[0]
    whole = [0.0, 0.0, math.sin(math.radians(22.5)), math.cos(math.radians(22.5))]
    assert collider.get_orientation() == pytest.approx(whole, abs=1e-12)
    assert collider.get_rotation().tolist() == step  # a turn: the last move's only
    return np.linalg.norm(solver.get_particles()[0].get_position() - turned)


@pytest.mark.parametrize("kind", ["capsule", "plane"])
def test_an_attachment_follows_every_turn_of_a_plane_or_capsule(kind):
    assert turned_anchor_gap(kind) <= 1e-9


def test_shape_getters_give_each_kind_where_it_is_now():
    world = kavri.World()
    world.add_plane_collider([0, 1, 0], [0, 2, 0], 0.5, "floor")
    world.add_sphere_collider([1, 2, 3], 0.4, 0.5, "ball")
    world.add_capsule_collider([-1, 0, 0], [1, 0, 0], 0.1, 0.5, "bar")
    vertices, triangles = grid_mesh(3)
    world.add_collider(kavri.MeshCollider(vertices.tolist(), triangles, 0.5))
    quarter = [0.0, 0.0, math.sqrt(0.5), math.sqrt(0.5)]  # a quarter turn about z
    for index in range(4):
        world.move_collider(index, [0, 1, 0], quarter)
    world.deform_collider(3, vertices * 2)
    plane, ball, bar, mesh = world.get_colliders()
    assert plane.get_normal() == pytest.approx([-1, 0, 0])
    assert plane.get_position().tolist() == [0, 1, 0]
    assert ball.get_radius() == 0.4 and ball.get_position().tolist() == [0, 1, 0]
    assert bar.get_radius() == 0.1
    assert bar.get_start() == pytest.approx([0, 0, 0]) and bar.get_end() == pytest.approx([0, 2, 0])
    assert np.array(mesh.get_vertices()).tolist() == (vertices * 2).tolist()
    assert np.array(mesh.get_world_vertices())[-1] == pytest.approx([0, 3, 2])
    for collider in world.get_colliders():
        assert collider.get_orientation() == pytest.approx(quarter)


def refusal_world():
    world = kavri.World()
    vertices, triangles = grid_mesh(3)
    world.add_collider(kavri.MeshCollider(vertices.tolist(), triangles, 0.5))
    world.add_sphere_collider([0, 0, 0], 0.3, 0.5, "ball")
    return world, vertices


NINE = grid_mesh(3)[0]


@pytest.mark.parametrize("index, vertices, error, message", [
    (2, NINE, IndexError, "no collider 2 in a world of 2"),
    (1, NINE, TypeError, "collider 1 is a SphereCollider"),
    (0, NINE[:8], ValueError, r"must be 9 x 3 \(the mesh has 9 vertices\), got shape \(8, 3\)"),
    (0, NINE[:, :2], ValueError, r"got shape \(9, 2\)"),
    (0, NINE.ravel(), ValueError, r"got shape \(27\)"),
    (0, np.where(NINE == 1.0, np.inf, NINE), ValueError, "finite"),
    (0, np.where(NINE == 1.0, np.nan, NINE), ValueError, "finite"),
    (0, [["a", 0, 0]] * 9, TypeError, "incompatible function arguments"),
])
def test_deform_collider_refusals_change_nothing(index, vertices, error, message):
    world, original = refusal_world()
    with pytest.raises(error, match=message):
        world.deform_collider(index, vertices)
    mesh = world.get_colliders()[0]
    assert np.array(mesh.get_vertices()).tolist() == original.tolist()
    assert np.array(mesh.get_world_vertices()).tolist() == original.tolist()


def body_scene():
    """A cloth held by one edge on a turning capsule above a rippling floor mesh."""
    solver, world = cloth_scene(rows=16, spacing=0.05, height=0.3)
    index, vertices = add_floor(world, 0.6)
    world.add_capsule_collider([-0.5, 0.3, -0.375], [0.5, 0.3, -0.375], 0.03, 0.5, "arm")
    arm = world.get_colliders()[1]
    for column in range(16):
        particle = column  # the first row of the grid lies along the arm
        at = solver.get_particles()[particle].get_position() - arm.get_position()
        solver.add_attachment_local(particle, arm, at.tolist(), 0.0, 0.0)
    return solver, world, vertices


def animate_body(world, vertices, frame):
    ripple = vertices.copy()
    ripple[:, 1] = 0.05 * np.sin(4 * ripple[:, 0] + frame / 4)
    world.deform_collider(0, ripple)
    turn = math.radians(2 * math.cos(frame / 10))
    world.move_collider(1, [0, 0.3, -0.375], [math.sin(turn / 2), 0, 0, math.cos(turn / 2)])


@pytest.mark.parametrize("between_move_and_update", [False, True])
def test_a_snapshot_of_a_deforming_body_continues_bit_for_bit(tmp_path, between_move_and_update):
    path = str(tmp_path / "state.kvs")
    saved_at = 20
    solver, world, vertices = body_scene()
    for frame in range(1, 36):
        if frame == saved_at and not between_move_and_update:
            assert kavri.StateSerializer.save(path, solver, world)
        animate_body(world, vertices, frame)
        if frame == saved_at and between_move_and_update:
            assert kavri.StateSerializer.save(path, solver, world)
        solver.update(world, FRAME)
    assert kavri.StateSerializer.get_state_info(path).version == 3

    restored, restored_world, _ = body_scene()
    assert kavri.StateSerializer.load(path, restored, restored_world)
    for frame in range(saved_at, 36):
        if frame > saved_at or not between_move_and_update:
            animate_body(restored_world, vertices, frame)
        restored.update(restored_world, FRAME)
    assert positions(restored).tobytes() == positions(solver).tobytes()


def test_a_run_that_needs_nothing_new_keeps_the_older_snapshot_layout(tmp_path):
    solver, world, vertices = body_scene()
    world.move_collider(1, [0, 0.4, -0.375], STILL)  # moved, but never turned or deformed
    solver.update(world, FRAME)
    path = str(tmp_path / "state.kvs")
    assert kavri.StateSerializer.save(path, solver, world)
    assert kavri.StateSerializer.get_state_info(path).version == 2

    # Loaded into a world whose floor was deformed since, it brings back the floor as made.
    world.deform_collider(0, vertices + [0, 0.5, 0])
    solver.update(world, FRAME)
    assert kavri.StateSerializer.load(path, solver, world)
    assert np.array(world.get_colliders()[0].get_vertices()).tolist() == vertices.tolist()

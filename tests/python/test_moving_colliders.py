"""Cloth on colliders that a script moves every frame, as friction really carries it."""
import math
import os
import subprocess
import sys

import numpy as np
import pytest

import _cloth_sdk_core as kavri

FRAME = 1.0 / 60.0
SUBSTEP = FRAME / 15  # the default substeps
FLAT = [math.sqrt(0.5), 0.0, 0.0, math.sqrt(0.5)]  # a grid laid in the x-z plane
STILL = [0.0, 0.0, 0.0, 1.0]
ROCK = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                    "data", "meshes", "bench_sphere.obj")
# The highest speed a free particle reaches at 15 substeps (damping against gravity).
FREE_FALL_CAP = 1.1


def cloth_scene(rows=20, spacing=1.0 / 19.0, height=0.02):
    """A square cloth centred over the origin at `height`, under gravity."""
    solver, world = kavri.Solver(), kavri.World()
    cloth = kavri.Cloth("sheet", kavri.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    half = spacing * (rows - 1) / 2
    kavri.ClothMesh().init_grid(rows, rows, spacing, cloth, solver,
                                translation=[-half, height, -half], rotation=FLAT)
    world.add_cloth(cloth)
    world.add_force(kavri.GravityForce([0.0, -9.81, 0.0]))
    return solver, world


def positions(solver):
    return np.array([p.get_position() for p in solver.get_particles()])


def top_speed(solver):
    """The fastest particle over the last substep."""
    return max(np.linalg.norm(p.get_velocity(SUBSTEP)) for p in solver.get_particles())


def turn_of(before, after):
    """Angle (about +y) by which the points turned about their centre."""
    a = before[:, [0, 2]] - before[:, [0, 2]].mean(axis=0)
    b = after[:, [0, 2]] - after[:, [0, 2]].mean(axis=0)
    return math.atan2((a[:, 1] * b[:, 0] - a[:, 0] * b[:, 1]).sum(), (a * b).sum())


def conveyor(friction):
    """A ground plane sliding along +x at 0.3 m/s for 2 s under a cloth lying on it."""
    solver, world = cloth_scene()
    world.add_plane_collider([0, 0, 0], [0, 1, 0], friction, "belt")
    start = positions(solver).mean(axis=0)
    fastest = 0.0
    for frame in range(1, 121):
        world.move_collider(0, [0.3 * frame * FRAME, 0, 0], STILL)
        solver.update(world, FRAME)
        fastest = max(fastest, top_speed(solver))
    return (positions(solver).mean(axis=0) - start)[0] / 0.6, fastest


def test_conveyor_carries_the_cloth_by_its_friction():
    carried = {friction: conveyor(friction) for friction in (0.0, 0.5, 1.0)}
    assert carried[1.0][0] >= 0.9
    assert abs(carried[0.0][0]) <= 0.05
    assert carried[0.0][0] < carried[0.5][0] <= carried[1.0][0]
    assert all(fastest < 0.5 for _, fastest in carried.values())


def test_a_ball_rolling_beneath_never_throws_the_cloth_back():
    solver, world = cloth_scene(height=0.7)
    world.add_plane_collider([0, 0, 0], [0, 1, 0], 0.5, "ground")
    world.add_sphere_collider([0, 0.3, 0], 0.3, 0.5, "ball")
    for _ in range(60):  # lands on the ball first
        solver.update(world, FRAME)
    start = positions(solver).mean(axis=0)[0]
    for frame in range(1, 61):
        world.move_collider(1, [0.5 * frame / 60, 0.3, 0], STILL)
        solver.update(world, FRAME)
        assert positions(solver).mean(axis=0)[0] - start > -0.01
        assert top_speed(solver) < 0.5 + FREE_FALL_CAP


def test_a_floor_moved_once_carries_the_cloth_at_most_that_far_and_lets_it_rest():
    solver, world = cloth_scene(rows=5, spacing=0.05)
    world.add_plane_collider([0, 0, 0], [0, 1, 0], 0.5, "floor")
    for _ in range(30):
        solver.update(world, FRAME)
    start = positions(solver).mean(axis=0)
    world.move_collider(0, [0.01, 0, 0], STILL)
    for _ in range(180):
        solver.update(world, FRAME)
    assert np.linalg.norm(positions(solver).mean(axis=0) - start) <= 0.015
    assert top_speed(solver) < 1e-3


@pytest.mark.parametrize("friction, low, high", [(1.0, 0.9, 1.1), (0.0, -0.05, 0.05)])
def test_a_turntable_turns_the_cloth_by_its_friction(friction, low, high):
    solver, world = cloth_scene()
    world.add_plane_collider([0, 0, 0], [0, 1, 0], friction, "table")
    before = positions(solver)
    # A plane's rotation turns its current geometry: give each frame's own turn, 1 rad/s.
    step = [0.0, math.sin(0.5 * FRAME), 0.0, math.cos(0.5 * FRAME)]
    for _ in range(60):
        world.move_collider(0, [0, 0, 0], step)
        solver.update(world, FRAME)
    assert low < turn_of(before, positions(solver)) < high


def test_an_attached_particle_moves_with_the_ball_through_the_frame():
    solver, world = kavri.Solver(), kavri.World()
    world.add_force(kavri.GravityForce([0.0, -9.81, 0.0]))
    world.add_sphere_collider([0, 0, 0], 0.3, 0.5, "ball")
    particle = solver.add_particle(kavri.Particle([0, 0.5, 0]))
    solver.add_attachment_local(particle, world.get_colliders()[0], [0, 0.5, 0], 0.0, 0.0)
    view = solver.get_particles()[particle]
    for frame in range(1, 31):
        world.move_collider(0, [0.5 * frame * FRAME, 0, 0], STILL)
        solver.update(world, FRAME)
        assert np.allclose(view.get_position(), [0.5 * frame * FRAME, 0.5, 0], atol=1e-12)
        # Over the last substep it moved with the ball, not the whole frame's way at once.
        assert view.get_velocity(SUBSTEP)[0] == pytest.approx(0.5, rel=0.1)


def ball_scene():
    solver, world = cloth_scene(height=0.7)
    world.add_plane_collider([0, 0, 0], [0, 1, 0], 0.5, "ground")
    world.add_sphere_collider([0, 0.3, 0.2], 0.3, 0.8, "ball")
    world.add_mesh_collider(ROCK, 0.6, "rock")
    return solver, world


def move_ball(world, frame):
    """The ball circles beneath the cloth, spinning as it goes; a rock turns under an edge."""
    t = frame * FRAME
    world.move_collider(1, [0.2 * math.sin(2 * t), 0.3, 0.2 * math.cos(2 * t)],
                        [0, math.sin(t), 0, math.cos(t)])
    world.move_collider(2, [0.7, -0.4 + 0.002 * frame, 0.0], [0, 0, math.sin(t), math.cos(t)])


@pytest.mark.parametrize("between_move_and_update", [False, True])
def test_a_snapshot_of_a_moving_ball_continues_bit_for_bit(tmp_path, between_move_and_update):
    path = str(tmp_path / "state.kvs")
    saved_at = 25
    solver, world = ball_scene()
    for frame in range(1, 41):
        if frame == saved_at and not between_move_and_update:
            assert kavri.StateSerializer.save(path, solver, world)
        move_ball(world, frame)
        if frame == saved_at and between_move_and_update:
            assert kavri.StateSerializer.save(path, solver, world)
        solver.update(world, FRAME)

    restored, restored_world = ball_scene()
    assert kavri.StateSerializer.load(path, restored, restored_world)
    for frame in range(saved_at, 41):
        if frame > saved_at or not between_move_and_update:
            move_ball(restored_world, frame)
        restored.update(restored_world, FRAME)
    assert positions(restored).tobytes() == positions(solver).tobytes()


def run_example(name, tmp_path, *options):
    """Runs examples/<name>.py into tmp_path, checks the archive and the picture it leaves and
    returns its printed figures: each line's first word, then the rest (lines that continue
    another, indented, are left out)."""
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    env = dict(os.environ)
    module_dir = os.path.dirname(os.path.abspath(kavri.__file__))
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")]))
    result = subprocess.run(
        [sys.executable, os.path.join(repo, "examples", name + ".py"), *options,
         "--out", str(tmp_path)], cwd=tmp_path, env=env, capture_output=True, text=True,
        timeout=300)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / (name + ".abc")).read_bytes()[:6] == b"Ogawa\xff"
    assert (tmp_path / (name + ".png")).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    return dict(line.split(None, 1) for line in result.stdout.splitlines()
                if line[:1].strip())


def test_rolling_ball_example_writes_its_archive_and_picture(tmp_path):
    figures = run_example("rolling_ball", tmp_path, "--frames", "90")
    # 30 frames of rolling at 0.5 m/s: the ball went 0.25 m and took the cloth forwards.
    assert figures["ball"].startswith("rolled   0.250 m")
    assert float(figures["cloth"].split()[1]) > 0.05


def test_sleeve_example_follows_the_arm_as_its_elbow_bends(tmp_path):
    # The sleeve settles for 30 frames, then 45 of the 90 bending frames take the elbow half
    # way: the cuff, near the hand, is carried up with the forearm.
    figures = run_example("sleeve_on_arm", tmp_path, "--frames", "75")
    assert figures["elbow"] == "bent 50.0 degrees"
    hand, cuff = (float(figures[part].split()[1]) for part in ("hand", "cuff"))
    assert hand > 0.15
    assert cuff > 0.5 * hand

"""Scenes whose colliders move by themselves: keyed poses, and meshes read from Alembic."""
import json
import math
import pathlib

import numpy as np
import pytest

import _cloth_sdk_core as core
import kavri

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]
FRAME = 1.0 / 60.0
FLOOR = np.array([[-1.0, 0.0, -1.0], [1.0, 0.0, -1.0], [1.0, 0.0, 1.0], [-1.0, 0.0, 1.0]])
FLOOR_TRIANGLES = [0, 2, 1, 0, 3, 2]
HALF_TURN_Y = [0.0, 1.0, 0.0, 0.0]


def write_body(path, frames=12):
    """A floor that rises and a lid above it, written by the project's own exporter."""
    exporter = core.AlembicExporter()
    rest = np.vstack([FLOOR, FLOOR + [0.0, 2.0, 0.0]])
    assert exporter.open(str(path), ["floor", "lid"], rest,
                         [FLOOR_TRIANGLES, [i + 4 for i in FLOOR_TRIANGLES]],
                         [[0, 1, 2, 3], [4, 5, 6, 7]])
    for frame in range(1, frames + 1):
        exporter.write_frame(np.vstack([FLOOR + [0.0, 0.01 * frame, 0.0], rest[4:]]),
                             frame * FRAME)
    exporter.close()


def scene_text(archive, **mesh):
    return {
        "type": "scene", "name": "animated",
        "physics": {"substeps": 5, "iterations": 2},
        "fabrics": [{"name": "sheet", "type": "grid", "rows": 8, "cols": 8, "spacing": 0.1,
                     "translation": [-0.35, 0.3, 0.35],
                     "rotation": [-0.7071067811865476, 0.0, 0.0, 0.7071067811865476]}],
        "colliders": [
            {"type": "sphere", "name": "ball", "center": [5, 5, 5], "radius": 0.2,
             "keys": [{"time": 0.0, "position": [0.0, 0.6, 0.0]},
                      {"time": 0.1, "position": [0.3, 0.5, 0.0], "rotation": HALF_TURN_Y}]},
            dict({"type": "mesh", "name": "floor", "path": str(archive),
                  "object": "/floor_xform/floor_mesh", "friction": 0.8}, **mesh),
        ]}


@pytest.fixture(autouse=True)
def in_checkout(monkeypatch):
    monkeypatch.chdir(CHECKOUT)  # the scenes' default material is found from there


@pytest.fixture
def scene(tmp_path):
    archive = tmp_path / "body.abc"
    write_body(archive)
    path = tmp_path / "scene.json"
    path.write_text(json.dumps(scene_text(archive)))
    return path, archive


def load(path):
    solver, world = core.Solver(), core.World()
    core.SceneLoader.load_scene(str(path), solver, world)
    world.add_force(core.GravityForce(world.get_gravity()))
    return solver, world


def positions(solver):
    return np.array([p.get_position() for p in solver.get_particles()])


def keyed_ball_at(t):
    s = min(max(t / 0.1, 0.0), 1.0)
    return np.array([0.0, 0.6, 0.0]) + s * np.array([0.3, -0.1, 0.0])


def test_animated_colliders_take_their_pose_at_each_update_end(scene):
    path, archive = scene
    (floor_mesh, _) = kavri.read_alembic(str(archive))
    solver, world = load(path)
    ball, floor = world.get_colliders()
    assert ball.get_position().tolist() == [0.0, 0.6, 0.0]  # where its keys have it at t = 0
    for _ in range(15):
        solver.update(world, FRAME)
        t = solver.get_time()
        assert ball.get_position() == pytest.approx(keyed_ball_at(t), abs=1e-15)
        assert np.array(floor.get_vertices()).tobytes() == floor_mesh.positions(t).tobytes()
    # Held after the last key, turned by its whole rotation.
    assert ball.get_orientation() == pytest.approx(HALF_TURN_Y)
    assert positions(solver)[:, 1].min() >= 0.12 + 0.02 - 1e-7  # on the risen floor (floats)


def test_the_header_names_the_animated_colliders(scene):
    header = core.SceneLoader.get_scene_header(str(scene[0]))
    assert header.colliders[0].summary.endswith("animated: 2 keys")
    assert header.colliders[1].summary.endswith(
        "object: /floor_xform/floor_mesh  animated: Alembic archive")


def run(path, frames=20):
    solver, world = load(path)
    for _ in range(frames):
        solver.update(world, FRAME)
    return solver, world


def test_a_saved_animated_scene_reloads_to_the_same_run(scene, tmp_path):
    solver, world = load(scene[0])
    saved = tmp_path / "saved.json"
    core.SceneExporter.save_scene(str(saved), "again", solver, world)
    entry = json.loads(saved.read_text())["colliders"]
    assert entry[0]["keys"][1] == {"time": 0.1, "position": [0.3, 0.5, 0.0],
                                   "rotation": HALF_TURN_Y}
    assert entry[1]["object"] == "/floor_xform/floor_mesh"
    assert positions(run(saved)[0]).tobytes() == positions(run(scene[0])[0]).tobytes()


def test_a_snapshot_of_an_animated_scene_continues_bit_for_bit(scene, tmp_path):
    snapshot = str(tmp_path / "state.kvs")
    solver, world = load(scene[0])
    for frame in range(1, 21):
        solver.update(world, FRAME)
        if frame == 7:
            assert core.StateSerializer.save(snapshot, solver, world)
    restored, restored_world = load(scene[0])
    assert core.StateSerializer.load(snapshot, restored, restored_world)
    for _ in range(13):
        restored.update(restored_world, FRAME)
    assert positions(restored).tobytes() == positions(solver).tobytes()


def test_python_keys_move_a_collider_as_scene_keys_do(scene, tmp_path):
    text = scene_text(scene[1])
    keyed = text["colliders"][0].pop("keys")
    plain = tmp_path / "plain.json"
    plain.write_text(json.dumps(text))
    solver, world = load(plain)
    ball = world.get_colliders()[0]
    ball.set_keys([k["time"] for k in keyed], [k["position"] for k in keyed],
                  [k.get("rotation", [0, 0, 0, 1]) for k in keyed])
    keyed_arrays = ball.get_keys()
    times, where, turns = keyed_arrays
    assert times.tolist() == [0.0, 0.1] and turns.tolist()[0] == [0, 0, 0, 1]
    for _ in range(20):
        solver.update(world, FRAME)
    # Set after loading, the keys take the ball from where it was over the first update.
    assert ball.get_position().tolist() == keyed_ball_at(solver.get_time()).tolist()
    ball.set_keys([], np.zeros((0, 3)), np.zeros((0, 4)))
    assert ball.get_keys()[0].size == 0
    ball.set_keys(*keyed_arrays)
    ball.set_keys([], [], [])  # plain empty lists clear them too
    assert ball.get_keys()[0].size == 0


@pytest.mark.parametrize("kind, shape, check", [
    ("capsule", {"start": [-0.5, 1.0, 0.0], "end": [0.5, 1.0, 0.0], "radius": 0.05},
     lambda c: (c.get_start(), [0.0, 0.5, 0.0], c.get_end(), [0.0, 1.5, 0.0])),
    ("plane", {"origin": [0.0, 0.0, 0.0], "normal": [0.0, 1.0, 0.0]},
     lambda c: (c.get_normal(), [-1.0, 0.0, 0.0], c.get_position(), [0.0, 1.0, 0.0])),
])
def test_keys_give_planes_and_capsules_their_whole_orientation(tmp_path, kind, shape, check):
    quarter_z = [0.0, 0.0, math.sqrt(0.5), math.sqrt(0.5)]
    entry = dict({"type": kind, "name": "k",
                  "keys": [{"time": 0.0, "position": [0.0, 1.0, 0.0]},
                           {"time": 0.5, "position": [0.0, 1.0, 0.0], "rotation": quarter_z}]},
                 **shape)
    path = tmp_path / "turned.json"
    path.write_text(json.dumps({"type": "scene", "fabrics": [], "colliders": [entry]}))
    solver, world = load(path)
    solver.add_particle(core.Particle([9.0, 9.0, 9.0]))  # an update of no particles does nothing
    for _ in range(40):  # past the last key: the turn is whole, not the sum of the steps
        solver.update(world, FRAME)
    collider = world.get_colliders()[0]
    got, expected, got_too, expected_too = check(collider)
    assert got == pytest.approx(expected, abs=1e-12)
    assert got_too == pytest.approx(expected_too, abs=1e-12)
    assert collider.get_orientation() == pytest.approx(quarter_z, abs=1e-12)


@pytest.mark.parametrize("change, error, message", [
    ({"object": "/nowhere"}, ValueError,
     'holds no mesh "/nowhere"; its meshes: /floor_xform/floor_mesh, /lid_xform/lid_mesh'),
    ({"object": None}, ValueError,
     'several meshes; name one with "object": /floor_xform/floor_mesh, /lid_xform/lid_mesh'),
    ({"path": "missing.abc"}, RuntimeError, r"Could not load mesh: missing.abc \("),
    ({"path": "data/meshes/table.obj"}, ValueError, '"object" picks a mesh of an Alembic'),
    ({"keys": []}, ValueError, "at least one key"),
    ({"keys": {"time": 0}}, ValueError, '"keys" must be a list'),
    ({"keys": [{"time": 0.5, "position": [0, 0, 0]}, {"time": 0.5, "position": [0, 0, 0]}]},
     ValueError, r"times must increase \(key 1\)"),
    ({"keys": [{"position": [0, 0, 0]}]}, ValueError, 'key 0 needs a "time" number'),
    ({"keys": [{"time": 0, "position": [0, 0]}]}, ValueError, 'key 0 needs "position" as 3'),
    ({"keys": [{"time": 0, "position": [0, 0, 0], "rotation": [0, 0, 0, 0]}]}, ValueError,
     "length zero"),
])
def test_refused_animations_add_no_collider(scene, tmp_path, change, error, message):
    text = scene_text(scene[1])
    text["colliders"][1].update(change)
    if change.get("object", "") is None:
        del text["colliders"][1]["object"]
    path = tmp_path / "refused.json"
    path.write_text(json.dumps(text))
    solver, world = core.Solver(), core.World()
    with pytest.raises(error, match=message):
        core.SceneLoader.load_scene(str(path), solver, world)
    assert len(world.get_colliders()) == 1  # the ball before it


def test_keys_in_python_are_refused_with_their_reason():
    ball = core.SphereCollider([0, 0, 0], 0.1, 0.5)
    with pytest.raises(ValueError, match="same K"):
        ball.set_keys([0.0, 1.0], [[0, 0, 0]], [[0, 0, 0, 1]] * 2)
    with pytest.raises(ValueError, match="finite"):
        ball.set_keys([math.nan], [[0, 0, 0]], [[0, 0, 0, 1]])
    assert ball.get_keys()[0].size == 0


@pytest.mark.parametrize("change, message", [
    (lambda w: w.move_collider(0, [1, 1, 1], [0, 0, 0, 1]),
     r'collider 0 \("ball"\) follows its animation \(2 keys\); a script cannot move it'),
    (lambda w: w.move_collider(1, [1, 1, 1], [0, 0, 0, 1]),
     r'collider 1 \("floor"\) follows its animation \(Alembic archive .*body\.abc\); a script '
     r'cannot move it'),
    (lambda w: w.deform_collider(1, np.zeros((4, 3))),
     r'collider 1 \("floor"\) follows its animation \(Alembic archive .*body\.abc\); a script '
     r'cannot deform it'),
])
def test_animated_colliders_refuse_a_scripts_move_and_change_nothing(scene, change, message):
    solver, world = load(scene[0])
    ball, floor = world.get_colliders()
    before = (ball.get_position().tolist(), floor.get_position().tolist(), floor.get_vertices())
    with pytest.raises(ValueError, match=message):
        change(world)
    after = (ball.get_position().tolist(), floor.get_position().tolist(), floor.get_vertices())
    assert np.array_equal(np.array(after[2]), np.array(before[2])) and after[:2] == before[:2]


def test_a_collider_whose_keys_were_cleared_is_moved_by_the_script_again(scene):
    solver, world = load(scene[0])
    ball = world.get_colliders()[0]
    ball.set_keys([], [], [])
    world.move_collider(0, [1.0, 2.0, 3.0], [0, 0, 0, 1])
    solver.update(world, FRAME)
    assert ball.get_position().tolist() == [1.0, 2.0, 3.0]

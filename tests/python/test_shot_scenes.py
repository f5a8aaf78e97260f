"""Scenes on a shot's frames: "shot": {"fps", "start", "end", "preroll"}."""
import json
import pathlib

import numpy as np
import pytest

import _cloth_sdk_core as core
import kavri

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]
FLOOR = np.array([[-1.0, 0.0, -1.0], [1.0, 0.0, -1.0], [1.0, 0.0, 1.0], [-1.0, 0.0, 1.0]])
SHEET = {"name": "sheet", "type": "grid", "rows": 4, "cols": 4, "spacing": 0.1,
         "translation": [5.0, 5.0, 5.0]}


@pytest.fixture(autouse=True)
def in_checkout(monkeypatch):
    monkeypatch.chdir(CHECKOUT)  # the scenes' default material is found from there


def write_floor(path, samples=13):
    """A floor that rises 1 cm a sample, 60 samples a second from 0 (the exporter's rate)."""
    exporter = core.AlembicExporter()
    assert exporter.open(str(path), ["floor"], FLOOR, [[0, 2, 1, 0, 3, 2]], [[0, 1, 2, 3]])
    for k in range(1, samples):
        exporter.write_frame(FLOOR + [0.0, 0.01 * k, 0.0], k / 60.0)
    exporter.close()


def write_scene(path, shot=None, colliders=(), physics=None):
    text = {"type": "scene", "physics": physics or {"substeps": 15, "iterations": 2},
            "fabrics": [SHEET], "colliders": list(colliders)}
    if shot is not None:
        text["shot"] = shot
    path.write_text(json.dumps(text))
    return str(path)


def load(path):
    solver, world = core.Solver(), core.World()
    core.SceneLoader.load_scene(path, solver, world)
    return solver, world


@pytest.mark.parametrize("fps, start, preroll, substeps", [
    (24.0, 1001, 24, 38), (60.0, 1, 0, 15), (30.0, 100, 10, 30), (24000 / 1001, -5, 3, 38)])
def test_a_shot_starts_the_clock_on_its_preroll_and_counts_its_frames(
        tmp_path, fps, start, preroll, substeps):
    shot = {"fps": fps, "start": start, "end": start + 10, "preroll": preroll}
    solver, world = load(write_scene(tmp_path / "s.json", shot))
    assert world.get_shot() == shot
    assert solver.get_substeps() == substeps  # 15 per 1/60 s
    assert solver.get_frame() == start - preroll
    assert solver.get_time() == (start - preroll) / fps
    for _ in range(preroll + 10):
        solver.update(world, 1.0 / fps)
        assert solver.get_time() == solver.get_frame() / fps  # exactly the frame's time
    assert solver.get_frame() == start + 10


def test_animated_colliders_hold_their_start_pose_through_the_preroll(tmp_path):
    archive = tmp_path / "floor.abc"
    write_floor(archive)
    (floor_mesh,) = kavri.read_alembic(str(archive))
    ball = {"type": "sphere", "name": "ball", "radius": 0.1,
            "keys": [{"time": 0.0, "position": [0.0, 3.0, 0.0]},
                     {"time": 0.2, "position": [1.2, 3.0, 0.0]}]}
    floor = {"type": "mesh", "name": "floor", "path": str(archive)}
    # Frames 0 to 3 are the pre-roll; the shot starts on the archive's sample 4.
    shot = {"fps": 60, "start": 4, "end": 12, "preroll": 4}
    solver, world = load(write_scene(tmp_path / "s.json", shot, [ball, floor]))
    sphere, mesh = world.get_colliders()
    start_ball = [0.4, 3.0, 0.0]  # its keys at 4/60 s
    assert sphere.get_position() == pytest.approx(start_ball, abs=1e-15)
    held = sphere.get_position().tobytes()
    for _ in range(12):
        solver.update(world, 1.0 / 60.0)
        frame = solver.get_frame()
        sample = floor_mesh.sample(max(frame, 4))
        assert np.array(mesh.get_vertices()).tobytes() == sample.tobytes(), frame
        if frame <= 4:
            assert sphere.get_position().tobytes() == held, frame
    assert sphere.get_position() == pytest.approx([1.2, 3.0, 0.0], abs=1e-12)


def test_the_shot_is_a_world_setting_and_none_without_one(tmp_path):
    solver, world = load(write_scene(tmp_path / "plain.json"))
    assert world.get_shot() is None and solver.get_time() == 0.0
    assert core.SceneLoader.get_scene_header(str(tmp_path / "plain.json")).shot == ""
    saved = tmp_path / "saved.json"
    core.SceneExporter.save_scene(str(saved), "plain", solver, world)
    assert "shot" not in json.loads(saved.read_text())

    shot = {"fps": 25.0, "start": 1, "end": 50, "preroll": 0}
    solver, world = load(write_scene(tmp_path / "shot.json", {"fps": 25, "start": 1, "end": 50}))
    world.clear()  # keeps the settings, the shot with them
    assert world.get_shot() == shot


@pytest.mark.parametrize("shot, text", [
    ({"fps": 24, "start": 1001, "end": 1072, "preroll": 24}, "24 fps, frames 1001-1072, pre-roll 24"),
    ({"fps": 24000 / 1001, "start": 1, "end": 100}, "23.976 fps, frames 1-100"),
    ({"fps": 60, "start": -10, "end": -10.0, "preroll": 0}, "60 fps, frames -10--10"),
])
def test_the_header_names_the_shot(tmp_path, shot, text):
    assert core.SceneLoader.get_scene_header(write_scene(tmp_path / "s.json", shot)).shot == text


@pytest.mark.parametrize("shot, message", [
    ([24, 1001], r'Shot: "shot" must be an object such as \{"fps": 24'),
    ({"start": 1, "end": 2}, 'Shot: "fps" is missing'),
    ({"fps": 24, "end": 2}, 'Shot: "start" is missing'),
    ({"fps": 24, "start": 1}, 'Shot: "end" is missing'),
    ({"fps": "24", "start": 1, "end": 2}, 'Shot: "fps" must be a number, not "24"'),
    ({"fps": 0, "start": 1, "end": 2}, 'Shot: "fps" must be a finite number above zero, not 0'),
    ({"fps": -24, "start": 1, "end": 2}, "above zero, not -24"),
    ({"fps": 24, "start": 1001.5, "end": 1072},
     'Shot: "start" must be a whole frame number of the 32-bit range, not 1001.5'),
    ({"fps": 24, "start": 1, "end": True}, '"end" must be a whole frame number .*, not true'),
    ({"fps": 24, "start": 1, "end": 2 ** 31}, '"end" must be a whole frame number .*2147483648'),
    ({"fps": 24, "start": 1001, "end": 1000}, 'Shot: "end" \\(1000\\) is before "start" \\(1001\\)'),
    ({"fps": 24, "start": 1, "end": 2, "preroll": -1}, 'Shot: "preroll" must be 0 or more, not -1'),
    ({"fps": 24, "start": 1, "end": 2, "preroll": 0.5}, '"preroll" must be a whole frame number'),
    ({"fps": 1e-310, "start": 1, "end": 2}, "puts the frames at times no number holds"),
])
def test_a_bad_shot_is_refused_before_anything_is_built(tmp_path, shot, message):
    solver, world = core.Solver(), core.World()
    solver.set_substeps(7)
    with pytest.raises(ValueError, match=message):
        core.SceneLoader.load_scene(write_scene(tmp_path / "bad.json", shot), solver, world)
    assert len(solver.get_particles()) == 0 and world.get_cloths() == []
    assert solver.get_substeps() == 7 and world.get_shot() is None
    with pytest.raises(ValueError, match=message):
        core.SceneLoader.get_scene_header(str(tmp_path / "bad.json"))


def test_a_run_that_misses_a_keyed_animation_says_so(tmp_path, capfd):
    late = {"type": "sphere", "name": "body", "radius": 0.1,
            "keys": [{"time": 1001 / 24, "position": [0.0, 3.0, 0.0]},
                     {"time": 1072 / 24, "position": [1.0, 3.0, 0.0]}]}
    load(write_scene(tmp_path / "late.json", None, [late]))
    out, _ = capfd.readouterr()
    assert out == ('\x1b[33m[Kavri][WARN] collider "body" animates from 41.708 s to 44.667 s '
                   "but the solver's time is 0.000 s: it stands still until 41.708 s; add "
                   '"shot": {"fps": ..., "start": ..., "end": ...} to run on the animation\'s '
                   "frames\x1b[0m\n")
    load(write_scene(tmp_path / "shot.json", {"fps": 24, "start": 1001, "end": 1072}, [late]))
    assert capfd.readouterr()[0] == ""


def test_a_misspelt_shot_key_is_named(tmp_path, capfd):
    path = write_scene(tmp_path / "s.json", {"fps": 24, "start": 1, "end": 2, "prerol": 3})
    load(path)
    assert 'unknown key "prerol" at shot in ' + path + ', ignored (did you mean "preroll"?)' in (
        capfd.readouterr()[0])


def test_a_snapshot_of_a_shot_goes_on_with_its_frames_bit_for_bit(tmp_path):
    archive = tmp_path / "floor.abc"
    write_floor(archive)
    floor = {"type": "mesh", "name": "floor", "path": str(archive), "friction": 0.8}
    path = write_scene(tmp_path / "s.json", {"fps": 60, "start": 4, "end": 12, "preroll": 4},
                       [floor])
    snapshot = str(tmp_path / "state.kvs")
    solver, world = load(path)
    world.add_force(core.GravityForce(world.get_gravity()))
    for frame in range(1, 13):
        solver.update(world, 1.0 / 60.0)
        if frame == 6:
            assert core.StateSerializer.save(snapshot, solver, world)
    restored, restored_world = load(path)
    restored_world.add_force(core.GravityForce(restored_world.get_gravity()))
    assert core.StateSerializer.load(snapshot, restored, restored_world)
    for _ in range(6):
        restored.update(restored_world, 1.0 / 60.0)
    assert (restored.get_frame(), restored.get_time()) == (solver.get_frame(), solver.get_time())
    positions = [np.array([p.get_position() for p in s.get_particles()]) for s in (solver, restored)]
    assert positions[0].tobytes() == positions[1].tobytes()

"""What a sweep measures over every frame of a run of a scene without a shot: each
collider's clearance and the cloth's largest speed, checked against the run done again
here, the slow way; and the cache it writes."""
import json
import math

import numpy as np
import pytest
from distance_support import shape_distances
from sweep_support import check_run_cache, results_of, run_sweep_command, write_sweep
from test_animated_scenes import scene_text

import _cloth_sdk_core as core
from kavri.pictures import collider_shapes
from kavri.cache import cache_times
from kavri.scenes import FRAME_TIME, add_what_scenes_do_not_store, positions_of
from kavri.sweep import folder
from kavri.sweep.task import clearance_keys

FRAMES = 12
BALL_END = [0.3, 0.5, 0.0]  # where the ball's last key puts it
# A box of side 0.3 whose faces run counter-clockwise seen from outside.
BOX_OBJ = "".join(f"v {x} {y} {z}\n" for x in (-0.15, 0.15) for y in (-0.15, 0.15)
                  for z in (-0.15, 0.15)) + "".join(
    f"f {a + 1} {b + 1} {c + 1}\n" for a, b, c in (
        (0, 1, 3), (0, 3, 2), (4, 6, 7), (4, 7, 5), (0, 4, 5), (0, 5, 1),
        (2, 3, 7), (2, 7, 6), (0, 2, 6), (0, 6, 4), (1, 5, 7), (1, 7, 3)))


def animated_scene(box_path):
    """A small sheet and a keyed ball pressing on it (as in test_animated_scenes); a keyed
    box that starts around one side of the sheet (those particles are deep inside, beyond
    the box's reach) and rises; the ground."""
    scene = scene_text(box_path)
    scene["colliders"][1:] = [
        {"type": "mesh", "name": "box", "path": str(box_path),
         "keys": [{"time": 0.0, "position": [0.2, 0.3, 0.0]},
                  {"time": 0.2, "position": [0.2, 0.7, 0.0],
                   "rotation": [0.0, 0.3826834323650898, 0.0, 0.9238795325112867]}]},
        {"type": "plane", "name": "ground", "origin": [0, 0, 0], "normal": [0, 1, 0]}]
    return scene


def measured_slowly(scene_path, frames=FRAMES, frame_time=FRAME_TIME, first=1):
    """Each collider's clearance and the largest speed, by NumPy over the run of `frames`
    updates of frame_time done again, at the end of updates `first` to `frames`."""
    solver, world = core.Solver(), core.World()
    core.SceneLoader.load_scene(str(scene_path), solver, world)
    particles = solver.get_particles()
    add_what_scenes_do_not_store(solver, world, positions_of(particles))
    clearance = {c.get_name(): math.inf for c in world.get_colliders()}
    fastest = 0.0
    for update in range(1, frames + 1):
        solver.update(world, frame_time)
        if update < first:
            continue
        positions = positions_of(particles)
        for shape in collider_shapes(world):
            clearance[shape["name"]] = min(clearance[shape["name"]],
                                           shape_distances(shape, positions).min())
        substep = frame_time / solver.get_substeps()
        fastest = max(fastest, max(np.linalg.norm(p.get_velocity(substep)) for p in particles))
    return clearance, fastest


def test_clearances_and_speed_match_a_brute_force_run(tmp_path):
    box = tmp_path / "box.obj"
    box.write_text(BOX_OBJ)
    scene = tmp_path / "animated.json"
    scene.write_text(json.dumps(animated_scene(box)))
    sweep_file = write_sweep(tmp_path / "sweep.json", scene=str(scene), frames=FRAMES,
                             friction={"ball": [0.2, 0.9]})
    out = tmp_path / "out"
    result = run_sweep_command(sweep_file, "--workers", "0", "--out", str(out))
    assert result.returncode == 0, result.stdout + result.stderr

    rows = results_of(out)
    header = list(next(iter(rows.values())))
    # The columns there were, in their order, then the new ones.
    assert header[-4:] == ["max_speed", "clearance_ball", "clearance_box", "clearance_ground"]
    assert header[-5] == "error"
    for name, row in rows.items():
        clearance, fastest = measured_slowly(out / name / "scene.json")
        for collider, expected in clearance.items():
            assert float(row["clearance_" + collider]) == pytest.approx(expected, abs=1e-12)
        assert float(row["max_speed"]) == pytest.approx(fastest, rel=1e-12)
        assert float(row["clearance_box"]) < -0.05  # particles left inside it
        assert 0.0 < float(row["clearance_ball"]) < 0.03  # pressed, one thickness off

        # Read back as --resume reads it: the same measures, and the colliders where the
        # run left them, as the overview draws them.
        text = (out / name / "scene.json").read_text()
        kept = folder.finished_run(str(out / name), text, FRAMES)
        assert kept["clearance"]["box"] == float(row["clearance_box"])
        (ball,) = [s for s in kept["shapes"] if s["name"] == "ball"]
        assert ball["center"].tolist() == BALL_END
        # Every frame from the loaded one, 1/60 s apart from 0.
        assert check_run_cache(out / name, cache_times(FRAMES + 1), 1 / FRAME_TIME) == FRAMES


def test_unnamed_and_shared_collider_names_are_told_by_place():
    world = core.World()
    for name in ("ground", "", "post", "post"):
        world.add_plane_collider([0, 0, 0], [0, 1, 0], 0.5, name)
    assert clearance_keys(world.get_colliders()) == ["ground", "#1", "#2", "#3"]

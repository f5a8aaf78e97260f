"""Sweeps of a scene with a "shot": its pre-roll and frames run, its caches on the shot's
times, its measures over the frames cached, and frame counts that end in the pre-roll
refused."""
import json

import pytest
from sweep_support import check_run_cache, results_of, run_sweep_command, write_sweep
from test_sweep_measures import measured_slowly

from kavri.cache import cache_times
from kavri.sweep import folder

FPS, START, END, PREROLL = 24, 1001, 1004, 6
FLAT = [-0.7071067811865476, 0.0, 0.0, 0.7071067811865476]  # a quarter turn about x


def shot_scene(path):
    """A sheet that falls onto the ground in the pre-roll and rests there through the shot,
    under a keyed ball that holds its first pose through the pre-roll and drifts in the
    shot: the fastest frames and the ball's nearest are the pre-roll's, which the
    measures leave out."""
    scene = {
        "type": "scene", "name": "shot",
        "physics": {"substeps": 5, "iterations": 2},
        "shot": {"fps": FPS, "start": START, "end": END, "preroll": PREROLL},
        "fabrics": [{"name": "sheet", "type": "grid", "rows": 5, "cols": 5, "spacing": 0.1,
                     "translation": [-0.2, 0.2, 0.2], "rotation": FLAT}],
        "colliders": [
            {"type": "sphere", "name": "ball", "center": [0, 0, 0], "radius": 0.1,
             "keys": [{"time": START / FPS, "position": [0.0, 0.4, 0.0]},
                      {"time": END / FPS, "position": [0.1, 0.35, 0.0]}]},
            {"type": "plane", "name": "ground", "origin": [0, 0, 0], "normal": [0, 1, 0]}]}
    path.write_text(json.dumps(scene))
    return path


@pytest.fixture
def scene(tmp_path):
    return shot_scene(tmp_path / "shot.json")


def shot_times(first, last):
    """The times of frames first to last in a cache opened on the shot's first frame."""
    times = cache_times(last - first + 1, start_time=first / FPS, frame_time=1 / FPS)
    # Frame f is at f / fps, to the last bit of sample k's start + k x frame time.
    assert times == pytest.approx([f / FPS for f in range(first, last + 1)], rel=1e-15, abs=0)
    return times


def sweep_with(tmp_path, scene, frames, options):
    fields = {} if frames is None else {"frames": frames}
    sweep_file = write_sweep(tmp_path / "sweep.json", scene=str(scene), **fields)
    out = tmp_path / "out"
    return run_sweep_command(sweep_file, "--workers", "0", "--out", str(out), *options), out


def test_a_sweep_runs_the_preroll_and_caches_and_measures_the_shot(tmp_path, scene):
    result, out = sweep_with(tmp_path, scene, None, [])
    assert result.returncode == 0, result.stdout + result.stderr
    assert "9 frames each (6 of pre-roll, then frames 1001-1004 at 24 fps cached)" in \
        result.stdout

    assert check_run_cache(out / "scene", shot_times(START, END), FPS) == END
    row = results_of(out)["scene"]
    frames = PREROLL + END - START
    # The pre-roll's last update brings the solver onto the shot's first frame.
    clearance, fastest = measured_slowly(out / "scene" / "scene.json", frames, 1 / FPS, PREROLL)
    assert float(row["max_speed"]) == pytest.approx(fastest, rel=1e-12)
    for collider, expected in clearance.items():
        assert float(row["clearance_" + collider]) == pytest.approx(expected, abs=1e-12)
    every_clearance, every_fastest = measured_slowly(out / "scene" / "scene.json", frames,
                                                     1 / FPS)
    assert every_fastest > 2 * fastest and every_clearance["ball"] < clearance["ball"] - 0.1
    # --resume finds the run complete.
    text = (out / "scene" / "scene.json").read_text()
    assert folder.finished_run(str(out / "scene"), text, frames)["max_speed"] == fastest


@pytest.mark.parametrize("frames, options, cached_last", [
    (8, [], 1003),  # the sweep file's count, from the pre-roll's first frame, 995
    (8, ["--frames", "12"], 1007),  # the command line's, past the shot's end
], ids=["file", "option"])
def test_a_frame_count_overrides_the_shot(tmp_path, scene, frames, options, cached_last):
    result, out = sweep_with(tmp_path, scene, frames, options)
    assert result.returncode == 0, result.stdout + result.stderr
    assert check_run_cache(out / "scene", shot_times(START, cached_last), FPS) == cached_last


@pytest.mark.parametrize("frames, options", [(5, []), (None, ["--frames", "1"])],
                         ids=["file", "option"])
def test_a_frame_count_ending_in_the_preroll_is_refused(tmp_path, scene, frames, options):
    result, out = sweep_with(tmp_path, scene, frames, options)
    assert result.returncode == 101, result.stdout + result.stderr
    assert "frames end in the pre-roll: the shot's first frame, 1001, is 6 frames into the " \
           "run" in result.stderr
    assert not out.exists()

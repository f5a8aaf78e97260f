import json
import os
import subprocess
import sys

import pytest

import _cloth_sdk_core as kavri
from kavri import read_alembic

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TINY_SCENE = {
    "type": "scene",
    "name": "tiny",
    "physics": {"substeps": 4, "iterations": 2, "gravity": [0.0, -9.81, 0.0],
                "collision": {"thickness": 0.02},
                "environment": {"wind": [1.0, 0.0, 0.0], "air_density": 0.1}},
    "fabrics": [{"name": "square", "type": "grid", "rows": 6, "cols": 6, "spacing": 0.1,
                 "pins": {"mode": "top_corners", "threshold": 0.01},
                 "translation": [0.0, 1.0, 0.0]}],
    "colliders": [{"type": "sphere", "center": [0.25, 0.5, 0.0], "radius": 0.2},
                  {"type": "plane"}],
}


def test_example_writes_files_that_load_back(tmp_path):
    scene = tmp_path / "tiny.json"
    scene.write_text(json.dumps(TINY_SCENE))
    out = tmp_path / "out"
    result = subprocess.run(
        [sys.executable, os.path.join(REPO, "examples", "drape.py"), str(scene),
         "--frames", "5", "--out", str(out)],
        cwd=REPO, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    # The summary shows what the public API gives, one figure a line.
    summary = result.stdout.splitlines()
    for line in ("particles   36", "cloths      1", "colliders   2",
                 "frames      5 (0.083 s simulated)"):
        assert line in summary
    assert any(line.startswith("average ") and line.endswith(" ms per frame")
               for line in summary)
    assert "written     " + str(out / "tiny.abc") in summary

    names = {"tiny.abc", "square.obj", "tiny.kvs", "tiny_final.json"}
    assert names <= set(os.listdir(out))
    assert (out / "tiny.abc").read_bytes()[:6] == b"Ogawa\xff"

    info = kavri.StateSerializer.get_state_info(str(out / "tiny.kvs"))
    assert (info.frame, info.particle_count) == (5, 36)
    solver, world = kavri.Solver(), kavri.World()
    kavri.SceneLoader.load_scene(str(out / "tiny_final.json"), solver, world)
    assert kavri.StateSerializer.load(str(out / "tiny.kvs"), solver, world)
    assert solver.get_frame() == 5

    ok, vertices, indices = kavri.OBJLoader.load(str(out / "square.obj"))
    assert ok and len(vertices) == 36 and len(indices) == 3 * 50

    header = kavri.SceneLoader.get_scene_header(str(out / "tiny_final.json"))
    assert [f.name for f in header.fabrics] == ["square"]
    assert [c.type for c in header.colliders] == ["sphere", "plane"]


def run_drape(scene, out, *options):
    return subprocess.run(
        [sys.executable, os.path.join(REPO, "examples", "drape.py"), str(scene), "--out",
         str(out), "--no-preview", *options],
        cwd=REPO, capture_output=True, text=True, timeout=120)


@pytest.mark.parametrize("options, cached, frames_line", [
    ([], range(1001, 1007),
     "frames      8 (0.333 s simulated, 3 of pre-roll, then frames 1001 to 1006 at 24 fps)"),
    (["--frames", "4"], range(1001, 1003),
     "frames      4 (0.167 s simulated, 3 of pre-roll, then frames 1001 to 1002 at 24 fps)"),
])
def test_a_shot_runs_its_preroll_and_caches_its_frames_at_their_times(
        tmp_path, options, cached, frames_line):
    scene = tmp_path / "tiny.json"
    scene.write_text(json.dumps(dict(TINY_SCENE, shot={"fps": 24, "start": 1001, "end": 1006,
                                                       "preroll": 3})))
    result = run_drape(scene, tmp_path / "out", *options)
    assert result.returncode == 0, result.stderr
    assert frames_line in result.stdout.splitlines()
    (square,) = read_alembic(str(tmp_path / "out" / "tiny.abc"))
    assert list(square.times) == [1001 / 24 + k * (1 / 24) for k in range(len(cached))]
    assert square.has_velocities
    info = kavri.StateSerializer.get_state_info(str(tmp_path / "out" / "tiny.kvs"))
    assert info.frame == cached[-1]


def test_frames_that_end_in_the_preroll_are_refused_before_anything_is_written(tmp_path):
    scene = tmp_path / "tiny.json"
    scene.write_text(json.dumps(dict(TINY_SCENE, shot={"fps": 24, "start": 1001, "end": 1006,
                                                       "preroll": 3})))
    result = run_drape(scene, tmp_path / "out", "--frames", "2")
    assert result.returncode == 1
    assert "--frames: 2 frames end in the pre-roll" in result.stderr
    assert os.listdir(tmp_path / "out") == []

import json
import os
import subprocess
import sys

import _cloth_sdk_core as kavri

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

"""The shipped body animation, the script that made it, and the example that dresses it."""
import os
import re
import subprocess
import sys

import numpy as np

import _cloth_sdk_core as kavri
from kavri import read_alembic

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BODIES = os.path.join(REPO, "data", "bodies")
# The writer records the build's date and time in the archive: the one part of its bytes
# that the script does not decide.
BUILD_STAMP = re.compile(rb"\(built [^)]*\)")


def run(script, *arguments):
    env = dict(os.environ)
    module_dir = os.path.dirname(os.path.abspath(kavri.__file__))
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")]))
    result = subprocess.run([sys.executable, os.path.join(REPO, script), *arguments], cwd=REPO,
                            env=env, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout.splitlines()


def test_the_data_script_writes_the_shipped_files_again(tmp_path):
    run("data/bodies/make_body.py", "--out", str(tmp_path))
    with open(os.path.join(BODIES, "skirt.obj"), "rb") as f:
        assert (tmp_path / "skirt.obj").read_bytes() == f.read()
    with open(os.path.join(BODIES, "body.abc"), "rb") as f:
        shipped = f.read()
    made = (tmp_path / "body.abc").read_bytes()
    assert BUILD_STAMP.search(made)
    assert BUILD_STAMP.sub(b"", made) == BUILD_STAMP.sub(b"", shipped)


def test_the_body_reads_back_closed_and_facing_outward():
    (body,) = read_alembic(os.path.join(BODIES, "body.abc"))
    assert body.path == "/body_xform/body_mesh"
    edges = np.concatenate([body.triangles[:, [0, 1]], body.triangles[:, [1, 2]],
                            body.triangles[:, [2, 0]]])
    # Closed: every edge is met once each way.
    assert set(map(tuple, edges)) == set(map(tuple, edges[:, ::-1]))
    assert len(set(map(tuple, edges))) == len(edges)
    corners = body.sample(0)[body.triangles]
    volume = np.einsum("ij,ij->", corners[:, 0], np.cross(corners[:, 1], corners[:, 2])) / 6.0
    assert volume > 0.0  # counter-clockwise seen from outside


def test_the_example_lifts_the_skirt_with_the_first_knee(tmp_path):
    # The body stands still for 60 frames, then its first knee is highest at frame 75.
    lines = run("examples/dress_body.py", "--frames", "80", "--out", str(tmp_path))
    assert lines[0] == ("body     /body_xform/body_mesh, 1278 vertices, 193 samples "
                        "from 0.000 s to 3.200 s")
    assert "frames   80 (1.333 s simulated)" in lines
    front = {int(m[1]): (float(m[2]), float(m[3])) for m in map(re.compile(
        r"front +frame +(\d+): body ([\d.]+) m, skirt ([\d.]+) m").match, lines) if m}
    assert sorted(front) == [0, 60, 75, 80]
    (body_still, skirt_settled), (body_lifted, skirt_lifted) = front[60], front[75]
    assert body_lifted - body_still > 0.2
    assert skirt_lifted - skirt_settled > 0.05
    assert (tmp_path / "dress_body.abc").read_bytes()[:6] == b"Ogawa\xff"
    assert (tmp_path / "dress_body.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"

"""The shipped body animation, the script that made it, and the example that dresses it."""
import json
import os
import re
import subprocess
import sys
from contextlib import chdir

import numpy as np
import pytest

import _cloth_sdk_core as kavri
from kavri import read_alembic
from kavri.scenes import add_what_scenes_do_not_store, positions_of
from kavri.shot import run_clock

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


@pytest.fixture(scope="module")
def dressed(tmp_path_factory):
    """The example run over its whole shot: its printed lines and its folder."""
    out = tmp_path_factory.mktemp("dressed")
    return run("examples/dress_body.py", "--out", str(out)), out


def test_the_example_lifts_the_skirt_with_the_first_knee(dressed):
    # The body stands still to frame 1007, then its first knee is highest at frame 1013.
    lines, out = dressed
    assert lines[0] == ("body     /body_xform/body_mesh, 1278 vertices, 72 samples "
                        "from 41.708 s to 44.667 s")
    assert lines[1] == ("frames   95 (24 of pre-roll, then frames 1001 to 1072 at 24 fps; "
                        "the solver's time is 44.667 s)")
    front = {int(m[1]): (float(m[2]), float(m[3])) for m in map(re.compile(
        r"front +frame +(\d+): body ([\d.]+) m, skirt ([\d.]+) m").match, lines) if m}
    assert sorted(front) == [1007, 1013, 1025, 1037]
    (body_still, skirt_settled), (body_lifted, skirt_lifted) = front[1007], front[1013]
    assert body_lifted - body_still > 0.2
    assert skirt_lifted - skirt_settled > 0.05
    assert (out / "dress_body.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_the_cache_lies_on_the_bodys_frames_and_never_inside_it(dressed):
    _, out = dressed
    (body,) = read_alembic(os.path.join(BODIES, "body.abc"))
    (skirt,) = read_alembic(str(out / "dress_body.abc"))
    # The very doubles the body's archive holds: frames 1001 to 1072 at 24 fps.
    assert list(skirt.times) == list(body.times)
    assert skirt.times[0] == 1001 / 24 and len(skirt.times) == 72
    ok, _, faces = kavri.OBJLoader.load(os.path.join(BODIES, "skirt.obj"))
    # Written clockwise, read back as the cloth's own counter-clockwise triangles.
    assert ok and skirt.triangles.ravel().tolist() == faces
    assert skirt.uvs.shape == (833, 2) and skirt.uv_indices.shape == (1536, 3)
    for k in range(1, len(skirt.times)):
        step = (skirt.sample(k) - skirt.sample(k - 1)) * 24
        assert np.abs(skirt.velocities(k) - step).max() < 1e-4
    triangles = body.triangles.tolist()
    # Each sample's skirt against the body as it stands at that sample. The cache holds
    # single-precision positions: a particle resting on the thickness may read a hair closer.
    nearest = min(kavri.MeshCollider(list(body.sample(k)), triangles, 0.0).distances(skirt.sample(k))
                  .min() for k in range(len(skirt.times)))
    assert nearest > 0.9 * 0.008


def test_a_centimetre_shot_dresses_with_scale_as_the_metre_one(tmp_path, capfd):
    """The shipped body and skirt written in centimetres, as a 3-D package's default unit
    writes them, dress the same with "scale": 0.01 on both."""
    (body,) = read_alembic(os.path.join(BODIES, "body.abc"))
    exporter = kavri.AlembicExporter()
    frame_time = body.times[1] - body.times[0]
    assert exporter.open(str(tmp_path / "body_cm.abc"), ["body"], body.sample(0) * 100.0,
                         [body.triangles.ravel().tolist()], [list(range(body.vertex_count))],
                         start_time=body.times[0], frame_time=frame_time, clockwise=True)
    for k in range(1, len(body.times)):
        exporter.write_frame(body.sample(k) * 100.0, body.times[k])
    exporter.close()
    with open(os.path.join(BODIES, "skirt.obj"), encoding="ascii") as f:
        (tmp_path / "skirt_cm.obj").write_text("".join(
            "v %.4f %.4f %.4f\n" % tuple(100.0 * float(x) for x in line.split()[1:])
            if line.startswith("v ") else line for line in f))
    with open(os.path.join(REPO, "data", "scenes", "dress_body.json"), encoding="utf-8") as f:
        scene = json.load(f)
    scene["shot"]["end"] = 1030  # through the first knee's lift
    metres = tmp_path / "metres.json"
    metres.write_text(json.dumps(scene))
    scene["fabrics"][0].update(path=str(tmp_path / "skirt_cm.obj"), scale=0.01)
    scene["colliders"][0].update(path=str(tmp_path / "body_cm.abc"), scale=0.01)
    centimetres = tmp_path / "centimetres.json"
    centimetres.write_text(json.dumps(scene))

    def dressed(path):
        solver, world = kavri.Solver(), kavri.World()
        with chdir(REPO):
            kavri.SceneLoader.load_scene(str(path), solver, world)
        particles = solver.get_particles()
        add_what_scenes_do_not_store(solver, world, positions_of(particles))
        clock = run_clock(world)
        body_collider = world.get_colliders()[0]
        nearest = np.inf
        for _ in clock.run_frames():
            solver.update(world, clock.frame_time)
            nearest = min(nearest, body_collider.distances(positions_of(particles)).min())
        return positions_of(particles), nearest

    in_metres, nearest_m = dressed(metres)
    in_centimetres, nearest_cm = dressed(centimetres)
    assert "scale" not in capfd.readouterr().out  # no unit warning with the scale given
    # Contact amplifies the last bits the units change; the garment hangs alike all the same.
    apart = np.linalg.norm(in_centimetres - in_metres, axis=1)
    assert apart.mean() < 0.005 and apart.max() < 0.05
    assert min(nearest_m, nearest_cm) > 0.9 * 0.008

    del scene["colliders"][0]["scale"]
    centimetres.write_text(json.dumps(scene))
    with chdir(REPO):
        kavri.SceneLoader.load_scene(str(centimetres), kavri.Solver(), kavri.World())
    assert '"scale": 0.01' in capfd.readouterr().out

"""kavri.read_alembic as a script sees it: the Alembic library's own archives, the project's
exported ones, and the refusals."""

import json
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

from kavri import _alembic

# Archives written by the Alembic 1.8.8 library, with the values it reads: beside the checkout.
SAMPLES = pathlib.Path(__file__).resolve().parents[3] / "shared" / "alembic-samples"
needs_samples = pytest.mark.skipif(
    not SAMPLES.is_dir(), reason=f"the Alembic sample archives are not at {SAMPLES}"
)


@needs_samples
@pytest.mark.parametrize(
    "case",
    ["bending_arm", "moving_box", "nested", "irregular_times", "with_normals_and_uvs", "no_mesh"],
)
def test_library_archives_read_to_the_library_values(case):
    expected = json.loads((SAMPLES / f"{case}.json").read_text())
    meshes = _alembic.read_alembic(str(SAMPLES / f"{case}.abc"))
    assert [m.path for m in meshes] == [m["path"] for m in expected["meshes"]]
    for mesh, want in zip(meshes, expected["meshes"]):
        assert mesh.vertex_count == want["num_vertices"]
        assert mesh.triangles.shape == (sum(c - 2 for c in want["face_counts"]), 3)
        frames = want["frames"]
        np.testing.assert_allclose(mesh.times, [f["time"] for f in frames], rtol=0, atol=1e-12)
        for i, frame in enumerate(frames):
            points = mesh.sample(i)
            assert points.shape == (mesh.vertex_count, 3) and points.dtype == np.float64
            np.testing.assert_allclose(points, frame["world_P"], rtol=0, atol=1e-5)
        assert not mesh.has_velocities
        if "uvs" not in want:
            assert mesh.uvs.shape == (0, 2) and mesh.uv_indices.shape == (0, 3)
            continue
        np.testing.assert_array_equal(mesh.uvs, want["uvs"]["values"])
        # This archive's uv indices are its face indices, corner for corner: each triangle's
        # corners take the uv of their own vertex.
        assert want["uvs"]["indices"] == want["face_indices"]
        np.testing.assert_array_equal(mesh.uv_indices, mesh.triangles)


@needs_samples
def test_a_changing_vertex_count_is_refused_naming_mesh_and_sample():
    with pytest.raises(ValueError, match=r"/sheet/sheetShape changes its vertex count at sample 2"):
        _alembic.read_alembic(str(SAMPLES / "topology_changes.abc"))


@pytest.fixture
def exported(core, tmp_path):
    """A two-triangle sheet over three frames, written by the project's exporter."""
    path = str(tmp_path / "sheet.abc")
    frames = [np.array([[0, 0, 0], [1, 0, 0], [0, k, 1], [1, 0, 1]], float) for k in range(3)]
    exporter = core.AlembicExporter()
    assert exporter.open(path, ["sheet"], list(frames[0]), [[0, 1, 2, 1, 3, 2]], [[0, 1, 2, 3]])
    for k in (1, 2):
        exporter.write_frame(list(frames[k]), 0.0)
    exporter.close()
    return path, frames


def test_the_exporters_archive_reads_back_with_positions_between_samples(exported):
    path, frames = exported
    (mesh,) = _alembic.read_alembic(path)
    assert mesh.path == "/sheet_xform/sheet_mesh"
    np.testing.assert_array_equal(mesh.triangles, [[2, 1, 0], [2, 3, 1]])
    np.testing.assert_allclose(mesh.times, [0, 1 / 60, 2 / 60], rtol=0, atol=1e-15)
    for k in range(3):
        np.testing.assert_array_equal(mesh.sample(k), frames[k])
    np.testing.assert_allclose(mesh.positions(1.5 / 60), (frames[1] + frames[2]) / 2)
    np.testing.assert_array_equal(mesh.positions(-1.0), frames[0])
    np.testing.assert_array_equal(mesh.positions(5.0), frames[2])
    with pytest.raises(IndexError):
        mesh.sample(3)
    with pytest.raises(IndexError):
        mesh.sample(-1)
    with pytest.raises(ValueError):
        mesh.positions(float("nan"))


@pytest.mark.parametrize(
    "content, reason",
    [
        (b"", "not an Alembic archive"),
        (b"v 0 0 0\n", "not an Alembic archive"),
        (b"\x89HDF\r\n\x1a\n" + bytes(64), "HDF5 .*only Ogawa archives are read"),
        (b"Ogawa\xff\x00\x01" + (1 << 40).to_bytes(8, "little"), "past the end"),
    ],
)
def test_files_that_are_not_ogawa_archives_are_refused(tmp_path, content, reason):
    path = tmp_path / "bad.abc"
    path.write_bytes(content)
    with pytest.raises(ValueError, match=reason):
        _alembic.read_alembic(str(path))


def test_a_truncated_archive_is_refused_at_every_length(exported, tmp_path):
    whole = pathlib.Path(exported[0]).read_bytes()
    cut = tmp_path / "cut.abc"
    for length in range(0, len(whole), 7):
        cut.write_bytes(whole[:length])
        with pytest.raises(ValueError):
            _alembic.read_alembic(str(cut))


def test_directories_fifos_and_devices_are_refused_and_missing_paths_are_os_errors(tmp_path):
    fifo = tmp_path / "fifo.abc"
    os.mkfifo(fifo)
    for path in (tmp_path, fifo, "/dev/zero"):
        with pytest.raises(ValueError, match="not a regular file"):
            _alembic.read_alembic(str(path))
    with pytest.raises(FileNotFoundError):
        _alembic.read_alembic(str(tmp_path / "missing.abc"))


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="stubtest reads the stub; the plain suite runs it")
def test_the_stub_matches_the_module(tmp_path):
    """stubtest over kavri._alembic, run from an empty folder so no project config is read."""
    built = os.path.dirname(os.path.dirname(os.path.abspath(_alembic.__file__)))
    env = dict(os.environ, PYTHONPATH=built, MYPYPATH=built)
    result = subprocess.run([sys.executable, "-m", "mypy.stubtest", "--concise", "kavri._alembic"],
                            cwd=tmp_path, env=env, capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stdout + result.stderr

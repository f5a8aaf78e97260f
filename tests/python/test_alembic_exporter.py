import gc
import os
import re
import struct
import subprocess
import sys

import numpy as np
import pytest

import _cloth_sdk_core
from kavri import _alembic

LENGTH_MESSAGE = "names, global_indices_list, and particle_indices_list must have the same length"
SHAPE_MESSAGE = "global_positions must have shape (N, 3)"
TRIANGLE = np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 1.0]])


def dims_message(found, expected):
    return f"array has incorrect number of dimensions: {found}; expected {expected}"


def frozen(path):
    with open(path, "rb") as f:
        head = f.read(8)
    return head[:5] == b"Ogawa" and head[5] == 0xFF and head[6:8] == b"\x00\x01"


def floats(points):
    return struct.pack(f"<{3 * len(points)}f", *np.asarray(points, dtype=np.float64).ravel())


@pytest.fixture
def exporter(core):
    return core.AlembicExporter()


def test_signatures_name_the_arguments(core):
    assert re.match(
        r"open\(self: _cloth_sdk_core\.AlembicExporter, path: str, names: [Ll]ist\[str\], "
        r"global_positions: numpy\.ndarray\[numpy\.float64\], global_indices: list, "
        r"particle_indices: list, \*, start_time: float = 0\.0, "
        r"frame_time: float = 0\.016666666666666666, clockwise: bool = False, "
        r"velocities: bool = False, uvs: Optional\[list\] = None\) -> bool",
        core.AlembicExporter.open.__doc__.strip(),
    )
    assert core.AlembicExporter.write_frame.__doc__.strip() == (
        "write_frame(self: _cloth_sdk_core.AlembicExporter, "
        "global_positions: numpy.ndarray[numpy.float64], time: float) -> None"
    )


@pytest.mark.parametrize(
    "names, positions, faces, particles, error, message",
    [
        (["a", "b"], TRIANGLE, [[0, 1, 2]], [[0], [1]], RuntimeError, LENGTH_MESSAGE),
        (["a"], TRIANGLE, [[0, 1, 2]], [], RuntimeError, LENGTH_MESSAGE),
        # the length check comes before the array checks
        (["a", "b"], np.zeros(3), [[0]], [[0], [1]], RuntimeError, LENGTH_MESSAGE),
        ([], np.zeros(3), [], [], ValueError, dims_message(1, 2)),
        ([], np.zeros((1, 1, 3)), [], [], ValueError, dims_message(3, 2)),
        ([], np.zeros((4, 4)), [], [], RuntimeError, SHAPE_MESSAGE),
        # the positions are checked before any index list
        (["a"], np.zeros((3, 4)), [5], [[0]], RuntimeError, SHAPE_MESSAGE),
        (["a"], TRIANGLE, [[[0, 1, 2]]], [[0, 1, 2]], ValueError, dims_message(2, 1)),
        (["a"], TRIANGLE, [5], [[0, 1, 2]], ValueError, dims_message(0, 1)),
        (["a"], TRIANGLE, [[0, 1, 2]], [7], ValueError, dims_message(0, 1)),
    ],
)
def test_open_checks_its_arguments_before_creating_anything(
    exporter, tmp_path, names, positions, faces, particles, error, message
):
    path = tmp_path / "rejected.abc"
    with pytest.raises(error) as raised:
        exporter.open(str(path), names, positions, faces, particles)
    assert str(raised.value) == message
    assert not path.exists()


@pytest.mark.parametrize(
    "names, faces, particles",
    [
        ("ab", [[0, 1, 2]], [[0, 1, 2]]),  # a str is not a list of names
        (["a"], ([0, 1, 2],), [[0, 1, 2]]),  # index lists must be lists
        (["a"], [[0, 1, 2]], np.array([[0, 1, 2]])),
    ],
)
def test_open_refuses_other_containers_with_type_error(exporter, tmp_path, names, faces, particles):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        exporter.open(str(tmp_path / "x.abc"), names, TRIANGLE, faces, particles)


def test_write_frame_checks_its_positions(exporter, tmp_path):
    path = tmp_path / "frames.abc"
    assert exporter.open(str(path), ["cloth"], TRIANGLE, [[0, 1, 2]], [[0, 1, 2]])
    for positions, error, message in [
        (np.zeros(3), ValueError, dims_message(1, 2)),
        (np.zeros((3, 2)), RuntimeError, SHAPE_MESSAGE),
    ]:
        with pytest.raises(error) as raised:
            exporter.write_frame(positions, 0.0)
        assert str(raised.value) == message
    with pytest.raises(IndexError):
        exporter.write_frame(np.zeros((2, 3)), 0.0)  # too few for the mesh's particles
    exporter.close()
    assert frozen(path)


def test_round_trip_stores_each_frame_as_floats(exporter, tmp_path):
    path = tmp_path / "cloth.abc"
    frames = [TRIANGLE + [0.0, -0.1 * k, 0.0] for k in range(3)]
    assert exporter.open(str(path), ["cloth"], frames[0], [[0, 1, 2]], [[0, 1, 2]]) is True
    for k in (1, 2):
        assert exporter.write_frame(frames[k], k / 60) is None
    exporter.close()
    data = path.read_bytes()
    assert frozen(path)
    for positions in frames:
        assert floats(positions) in data
    assert b"cloth_xform" in data and b"cloth_mesh" in data


def test_other_accepted_forms_give_the_same_archive(exporter, tmp_path):
    base = np.array([[0.0, 1.0, 2.0], [3.0, 4.0, 5.0], [6.0, 7.0, 8.0], [9.0, 10.0, 11.0]])
    reference = tmp_path / "reference.abc"
    assert exporter.open(str(reference), ["m"], base, [[0, 1, 2, 2, 1, 3]], [[0, 1, 2, 3]])
    exporter.close()
    wide = np.zeros((4, 6))
    wide[:, ::2] = base
    forms = [
        (base.tolist(), [(0, 1, 2, 2, 1, 3)], [np.array([0, 1, 2, 3], dtype=np.int64)]),
        (np.asfortranarray(base), [np.array([0, 1, 2, 2, 1, 3], dtype=np.int16)], [[0, 1, 2, 3]]),
        (base[::-1][::-1], [[0, 1, 2, 2, 1, 3]], [np.arange(8)[::2] // 2]),
        (wide[:, ::2], [[0.0, 1.0, 2.0, 2.0, 1.0, 3.0]], [[0, 1, 2, 3]]),
        (base.astype(np.float32).astype(np.int64), [[0, 1, 2, 2, 1, 3]], [[0, 1, 2, 3]]),
    ]
    for i, (positions, faces, particles) in enumerate(forms):
        path = tmp_path / f"form{i}.abc"
        assert exporter.open(str(path), ["m"], positions, faces, particles)
        exporter.close()
        assert path.read_bytes() == reference.read_bytes(), i


def test_open_without_names_makes_an_empty_archive(exporter, tmp_path):
    path = tmp_path / "empty.abc"
    assert exporter.open(str(path), [], np.zeros((0, 3)), [], [])
    exporter.write_frame(np.zeros((0, 3)), 0.0)
    exporter.close()
    assert frozen(path)


def test_write_frame_after_close_writes_nothing(exporter, tmp_path):
    path = tmp_path / "closed.abc"
    assert exporter.open(str(path), ["cloth"], TRIANGLE, [[0, 1, 2]], [[0, 1, 2]])
    exporter.close()
    before = path.read_bytes()
    assert exporter.write_frame(TRIANGLE + 1.0, 1.0) is None
    exporter.close()
    assert path.read_bytes() == before


def test_second_open_completes_the_first_archive(exporter, tmp_path):
    first, second = tmp_path / "first.abc", tmp_path / "second.abc"
    assert exporter.open(str(first), ["a"], TRIANGLE, [[0, 1, 2]], [[0, 1, 2]])
    assert exporter.open(str(second), ["b"], TRIANGLE, [[0, 1, 2]], [[0, 1, 2]])
    assert frozen(first)
    exporter.write_frame(TRIANGLE * 2.0, 0.0)
    exporter.close()
    assert floats(TRIANGLE * 2.0) in second.read_bytes()
    assert floats(TRIANGLE * 2.0) not in first.read_bytes()


@pytest.mark.parametrize(
    "faces, particles, message",
    [
        ([[0, 1, 2]], [[0, 1, 3]], "particle index 3 of mesh cloth is outside the 3 positions"),
        ([[0, 1, 2]], [[-1, 0, 1]], "particle index -1 of mesh cloth is outside the 3 positions"),
        ([[0, 1, 5]], [[0, 1, 2]], "face index 5 of mesh cloth is outside its particle range 0..2"),
    ],
)
def test_open_with_indices_outside_the_arrays_answers_false_and_logs(
    exporter, tmp_path, capfd, faces, particles, message
):
    path = tmp_path / "bad.abc"
    assert exporter.open(str(path), ["cloth"], TRIANGLE, faces, particles) is False
    out, err = capfd.readouterr()
    assert out == f"\x1b[31m[Kavri][ERROR] Alembic Exception: {message}\x1b[0m\n"
    assert err == ""
    assert not path.exists()


def test_unwritable_path_answers_false(exporter, tmp_path, capfd):
    path = tmp_path / "missing" / "out.abc"
    assert exporter.open(str(path), ["cloth"], TRIANGLE, [[0, 1, 2]], [[0, 1, 2]]) is False
    assert f"Could not open file: {path}" in capfd.readouterr().out


def test_collecting_the_exporter_completes_its_archive(core, tmp_path):
    path = tmp_path / "collected.abc"
    exporter = core.AlembicExporter()
    assert exporter.open(str(path), ["cloth"], TRIANGLE, [[0, 1, 2]], [[0, 1, 2]])
    del exporter
    gc.collect()
    assert frozen(path)


def test_archive_left_open_at_interpreter_exit_is_completed(tmp_path):
    path = tmp_path / "exit.abc"
    script = (
        "import numpy as np, _cloth_sdk_core as c\n"
        "keep = c.AlembicExporter()\n"
        f"assert keep.open({str(path)!r}, ['cloth'], np.eye(3), [[0, 1, 2]], [[0, 1, 2]])\n"
        "keep.write_frame(np.eye(3) * 2, 1 / 60)\n"
    )
    env = dict(os.environ, PYTHONPATH=os.path.dirname(_cloth_sdk_core.__file__))
    subprocess.run([sys.executable, "-c", script], env=env, check=True)
    assert frozen(path)
    assert floats(np.eye(3) * 2) in path.read_bytes()


# Records four frames, forking after the second when asked; the child does what its name says
# with its copy of the exporter and exits with status 0 if all went as expected.
FORK_SCRIPT = """
import gc, os, sys
import numpy as np, _cloth_sdk_core as c
path, child = sys.argv[1], sys.argv[2]
frames = [np.eye(3) * (k + 1) for k in range(4)]
exporter = c.AlembicExporter()
assert exporter.open(path, ["cloth"], frames[0], [[0, 1, 2]], [[0, 1, 2]])
exporter.write_frame(frames[1], 1 / 60)
if child != "no fork":
    sys.stdout.flush()
    if os.fork() == 0:
        if child == "exits":
            sys.exit(0)
        if child == "closes":
            exporter.close()
            sys.exit(0)
        if child == "drops":
            del exporter
            gc.collect()
            sys.exit(0)
        if child == "_exits":
            os._exit(0)
        if child == "writes":
            try:
                exporter.write_frame(frames[3], 3 / 60)
            except RuntimeError as e:
                sys.exit(0 if "forked process" in str(e) else 1)
            sys.exit(2)
        os._exit(3)
    _, status = os.wait()
    assert os.waitstatus_to_exitcode(status) == 0, status
exporter.write_frame(frames[2], 2 / 60)
exporter.write_frame(frames[3], 3 / 60)
exporter.close()
"""


def record_with_fork(path, child):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(_cloth_sdk_core.__file__))
    subprocess.run([sys.executable, "-c", FORK_SCRIPT, str(path), child], env=env, check=True)
    return path.read_bytes()


@pytest.mark.parametrize("child", ["exits", "closes", "drops", "_exits", "writes"])
def test_forked_child_leaves_its_parents_archive_alone(tmp_path, child):
    alone = record_with_fork(tmp_path / "alone.abc", "no fork")
    forked = record_with_fork(tmp_path / "forked.abc", child)
    assert frozen(tmp_path / "forked.abc")
    assert all(floats(np.eye(3) * (k + 1)) in forked for k in range(4))
    assert forked == alone


# ---- The shot's clock, Alembic's winding, velocities and uv

SQUARE = np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 0.0, 1.0], [0.0, 0.0, 1.0]])
SQUARE_FACES = [0, 1, 2, 0, 2, 3]
# Texture coordinates whose indices differ from the vertices: a seam down the middle.
SQUARE_UVS = (np.array([[0.0, 0.0], [1.0, 0.0], [1.0, 1.0], [0.0, 1.0], [0.5, 0.5]]),
              [0, 1, 4, 0, 4, 3])


def record_square(exporter, path, frames, **options):
    assert exporter.open(str(path), ["square"], frames[0], [SQUARE_FACES], [[0, 1, 2, 3]],
                         **options)
    for positions in frames[1:]:
        exporter.write_frame(positions, 0.0)
    exporter.close()
    (mesh,) = _alembic.read_alembic(str(path))
    return mesh


def test_the_default_options_write_todays_bytes(exporter, tmp_path):
    frames = [SQUARE, SQUARE * 2.0]
    record_square(exporter, tmp_path / "plain.abc", frames)
    record_square(exporter, tmp_path / "spelled.abc", frames, start_time=0.0,
                  frame_time=1 / 60, clockwise=False, velocities=False, uvs=[None])
    assert (tmp_path / "plain.abc").read_bytes() == (tmp_path / "spelled.abc").read_bytes()


def test_a_cache_on_the_shots_clock_reads_back_clockwise_with_velocities_and_uv(
        exporter, tmp_path):
    fps, first = 24, 1001
    frames = [SQUARE + [0.0, -0.01 * k * k, 0.002 * k] for k in range(5)]
    mesh = record_square(exporter, tmp_path / "shot.abc", frames, start_time=first / fps,
                         frame_time=1 / fps, clockwise=True, velocities=True, uvs=[SQUARE_UVS])
    # Exactly the doubles start + k x frame time, as Alembic's reader computes them.
    assert mesh.times.tolist() == [first / fps + k * (1 / fps) for k in range(5)]
    # Read in Alembic's front-facing order, the faces are the cloth's own again.
    np.testing.assert_array_equal(mesh.triangles, np.reshape(SQUARE_FACES, (-1, 3)))
    np.testing.assert_array_equal(mesh.uvs, SQUARE_UVS[0])
    np.testing.assert_array_equal(mesh.uv_indices, np.reshape(SQUARE_UVS[1], (-1, 3)))
    assert mesh.has_velocities
    np.testing.assert_array_equal(mesh.velocities(0), np.zeros((4, 3)))
    for k in range(1, 5):
        np.testing.assert_allclose(mesh.velocities(k), (frames[k] - frames[k - 1]) * fps,
                                   rtol=1e-6, atol=1e-7)


def test_without_velocities_or_uv_the_reader_finds_none(exporter, tmp_path):
    mesh = record_square(exporter, tmp_path / "plain.abc", [SQUARE, SQUARE])
    assert not mesh.has_velocities
    assert mesh.uvs.shape == (0, 2) and mesh.uv_indices.shape == (0, 3)
    with pytest.raises(ValueError, match="stores no velocities"):
        mesh.velocities(0)


@pytest.mark.parametrize(
    "options, error, message",
    [
        ({"frame_time": 0.0}, ValueError, "the frame time 0 is not a finite number above 0"),
        ({"frame_time": float("nan")}, ValueError,
         "the frame time nan is not a finite number above 0"),
        ({"start_time": float("inf")}, ValueError, "the start time inf is not a finite number"),
        ({"uvs": [None, None]}, ValueError, "uvs has 2 entries for 1 names"),
        ({"uvs": [SQUARE_UVS[0]]}, TypeError, "uvs[0] must be None or a pair (values, indices)"),
        ({"uvs": [(np.zeros((4, 3)), SQUARE_FACES)]}, ValueError,
         "uvs[0] values must have shape (K, 2), not (4, 3)"),
        ({"uvs": [(np.zeros(4), SQUARE_FACES)]}, ValueError,
         "uvs[0] values must have shape (K, 2), not (4,)"),
        ({"uvs": [(SQUARE_UVS[0], [SQUARE_FACES])]}, ValueError,
         "uvs[0] indices must be one-dimensional, not of shape (1, 6)"),
        ({"uvs": [(SQUARE_UVS[0], [0, 1, 2])]}, ValueError,
         "the uv of mesh square has 3 indices for its 6 face corners"),
        ({"uvs": [(SQUARE_UVS[0], [0, 1, 2, 0, 2, 5])]}, ValueError,
         "uv index 5 of mesh square is outside its 5 values"),
    ],
)
def test_options_the_archive_cannot_hold_are_refused_before_anything_is_touched(
        exporter, tmp_path, options, error, message):
    kept, refused = tmp_path / "kept.abc", tmp_path / "refused.abc"
    assert exporter.open(str(kept), ["square"], SQUARE, [SQUARE_FACES], [[0, 1, 2, 3]])
    with pytest.raises(error) as raised:
        exporter.open(str(refused), ["square"], SQUARE, [SQUARE_FACES], [[0, 1, 2, 3]],
                      **options)
    assert str(raised.value) == message
    assert not refused.exists()
    exporter.write_frame(SQUARE * 2.0, 0.0)  # the archive open before still records
    exporter.close()
    assert len(_alembic.read_alembic(str(kept))[0].times) == 2


def test_the_new_arguments_are_keywords_only(exporter, tmp_path):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        exporter.open(str(tmp_path / "x.abc"), ["square"], SQUARE, [SQUARE_FACES],
                      [[0, 1, 2, 3]], 41.7)

"""Files chosen by a hostile or careless user: every reader ends (a directory, a device or a
FIFO is refused by name, never read or waited on), a writer that fails keeps the old file
and leaves no temporary behind, and a snapshot that would put NaN into the scene is refused
like any other bad snapshot."""

import json
import math
import os
import resource
import signal
import struct
import subprocess
import sys
import zlib

import pytest

import _cloth_sdk_core as core

# Each hostile read runs in a child process: a reader that reads without end or blocks must
# fail the test, not hang or starve the whole run.
HANG_GUARD_SECONDS = 120
CHILD_MEMORY_BYTES = 4 << 30

CHILD = r"""
import json, sys
import _cloth_sdk_core as core

reader, path, scene = sys.argv[1], sys.argv[2], sys.argv[3]


def material():
    return core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01)


CALLS = {
    "snapshot": lambda: core.StateSerializer.load(path, core.Solver(), core.World()),
    "snapshot summary": lambda: core.StateSerializer.get_state_info(path),
    "obj": lambda: core.OBJLoader.load(path),
    "mesh collider": lambda: core.World().add_mesh_collider(path, 0.3, "m"),
    "material": lambda: core.ConfigLoader.load_material(path, material()),
    "physics": lambda: core.ConfigLoader.load_physics(path, core.Solver(), core.World()),
    "scene": lambda: core.SceneLoader.load_scene(path, core.Solver(), core.World()),
    "scene header": lambda: core.SceneLoader.get_scene_header(path),
    "material named by a scene": lambda: core.SceneLoader.load_scene(
        scene, core.Solver(), core.World()),
    "mesh named by a scene": lambda: core.SceneLoader.load_scene(
        scene, core.Solver(), core.World()),
}
try:
    outcome = ["returned", repr(CALLS[reader]())]
except Exception as e:
    outcome = ["raised", type(e).__name__, str(e)]
sys.stdout.flush()
print("\nOUTCOME " + json.dumps(outcome))
"""


def limit_child_memory():
    # AddressSanitizer reserves its shadow memory up front: no address-space limit under it.
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
        resource.setrlimit(resource.RLIMIT_AS, (CHILD_MEMORY_BYTES, CHILD_MEMORY_BYTES))


def run_child(args, preexec_fn):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(core.__file__))
    done = subprocess.run([sys.executable, "-c", CHILD, *args], capture_output=True, text=True,
                          timeout=HANG_GUARD_SECONDS, preexec_fn=preexec_fn, env=env)
    marker = done.stdout.rfind("OUTCOME ")
    assert marker >= 0, done.stdout + done.stderr
    return json.loads(done.stdout[marker + len("OUTCOME "):]), done.stdout[:marker]


def special_file(kind, tmp_path):
    if kind == "directory":
        return str(tmp_path)
    if kind == "fifo without a writer":
        path = tmp_path / "fifo"
        os.mkfifo(path)
        return str(path)
    return kind


def scene_naming(reader, path, tmp_path):
    fabric = {"type": "grid", "rows": 2, "cols": 2, "material": path}
    if reader == "mesh named by a scene":
        fabric = {"type": "mesh", "path": path, "material": {"compliance": {}}}
    scene = tmp_path / "scene.json"
    scene.write_text(json.dumps({"type": "scene", "fabrics": [fabric]}))
    return str(scene)


# reader: (what it gives, the text of its message or logged line)
READERS = {
    "snapshot": (["returned", "False"], "Not a regular file: {}"),
    "snapshot summary": (["raised", "RuntimeError"], "Not a regular file: {}"),
    "obj": (["returned", "(False, [], [])"], None),
    "mesh collider": (["raised", "RuntimeError"], "Could not load mesh: {}"),
    "material": (["raised", "RuntimeError"], "Could not open file: {}"),
    "physics": (["raised", "RuntimeError"], "Could not open file: {}"),
    "scene": (["raised", "RuntimeError"], "Could not open file: {}"),
    "scene header": (["raised", "RuntimeError"], "Could not open file: {}"),
    "material named by a scene": (["raised", "RuntimeError"], "Could not open file: {}"),
    "mesh named by a scene": (["raised", "RuntimeError"], "SceneLoader: could not load OBJ: {}"),
}
KINDS = ["directory", "/dev/zero", "fifo without a writer"]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("reader", READERS)
def test_a_reader_refuses_what_is_not_a_regular_file(reader, kind, tmp_path):
    path = special_file(kind, tmp_path)
    outcome, output = run_child([reader, path, scene_naming(reader, path, tmp_path)],
                                limit_child_memory)
    expected, message = READERS[reader]
    assert outcome[:2] == expected
    if message is None:
        return
    message = message.format(path)
    if expected[0] == "raised":
        assert outcome[2] == message
    else:
        assert [line for line in output.splitlines() if line] == [
            f"\x1b[31m[Kavri][ERROR] {message}\x1b[0m"]


@pytest.mark.parametrize("reader", ["material", "scene header", "snapshot", "obj"])
def test_a_file_over_the_readers_limit_is_refused_before_it_is_read(reader, tmp_path):
    path = tmp_path / "huge"
    with open(path, "wb") as f:
        f.truncate(3 << 30)  # sparse: claims 3 GiB, holds nothing
    outcome, output = run_child([reader, str(path), ""], limit_child_memory)
    if reader == "snapshot":
        assert outcome == ["returned", "False"]
        assert f"Save file too large: {path} (over 2048 MiB)" in output
    elif reader == "obj":
        assert outcome == ["returned", "(False, [], [])"]
    else:
        assert outcome == ["raised", "RuntimeError", f"File too large: {path} (over 16 MiB)"]


# ---------------------------------------------------------------------------------------------
# Writers: a failure (here a file-size limit standing for a full disk) leaves the old file.

WRITER_CHILD = r"""
import json, sys
import _cloth_sdk_core as core

writer, path = sys.argv[1], sys.argv[2]
solver, world = core.Solver(), core.World()
material = core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01)
cloth = core.Cloth("sheet", material)
core.ClothMesh().init_grid(3, 3, 0.1, cloth, solver, [0, 0.5, 0])
world.add_cloth(cloth)
world.add_sphere_collider([0, 0, 0], 0.2, 0.3, "ball")
CALLS = {
    "material": lambda: core.ConfigLoader.save_material(path, material, "m"),
    "physics": lambda: core.ConfigLoader.save_physics(path, solver, world, "p"),
    "scene": lambda: core.SceneExporter.save_scene(path, "s", solver, world),
    "snapshot": lambda: core.StateSerializer.save(path, solver, world),
    "obj": lambda: core.OBJExporter.export_obj(path, cloth, solver),
}
try:
    outcome = ["returned", repr(CALLS[writer]())]
except Exception as e:
    outcome = ["raised", type(e).__name__, str(e)]
print("OUTCOME " + json.dumps(outcome))
"""

# writer: what it gives when the write fails
WRITERS = {
    "material": ["raised", "RuntimeError", "Could not write file: {}"],
    "physics": ["raised", "RuntimeError", "Could not write file: {}"],
    "scene": ["raised", "RuntimeError", "Could not write file: {}"],
    "snapshot": ["returned", "False"],
    "obj": ["raised", "RuntimeError", "Could not write file: {}"],
}
OLD = b"the old file, shorter than the limit\n"


def run_writer(writer, path, file_limit):
    def limit():
        if file_limit is not None:
            # Past the limit a write fails with EFBIG instead of the process being killed.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))

    env = dict(os.environ, PYTHONPATH=os.path.dirname(core.__file__))
    done = subprocess.run([sys.executable, "-c", WRITER_CHILD, writer, str(path)],
                          capture_output=True, text=True, timeout=HANG_GUARD_SECONDS,
                          preexec_fn=limit, env=env)
    return json.loads(done.stdout[done.stdout.rfind("OUTCOME ") + len("OUTCOME "):])


@pytest.mark.parametrize("writer", WRITERS)
def test_a_failed_write_leaves_the_old_file_and_no_temporary(writer, tmp_path):
    path = tmp_path / "target"
    path.write_bytes(OLD)
    path.chmod(0o640)
    expected = [part.format(path) for part in WRITERS[writer]]
    assert run_writer(writer, path, len(OLD) + 8) == expected
    assert path.read_bytes() == OLD
    assert os.listdir(tmp_path) == ["target"]

    # Without the limit the same call replaces the file, keeping its permissions.
    assert run_writer(writer, path, None)[0] == "returned"
    assert path.read_bytes() != OLD and len(path.read_bytes()) > len(OLD)
    assert os.listdir(tmp_path) == ["target"]
    assert path.stat().st_mode & 0o777 == 0o640


# ---------------------------------------------------------------------------------------------
# Snapshots whose checksum is right but whose numbers would break the scene.

def grid_scene():
    solver, world = core.Solver(), core.World()
    cloth = core.Cloth("sheet", core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    core.ClothMesh().init_grid(3, 3, 0.1, cloth, solver, [0, 0.5, 0])
    world.add_cloth(cloth)
    return solver, world


def with_crc(data):
    data = bytearray(data)
    data[24:28] = b"\0\0\0\0"
    data[24:28] = struct.pack("<I", zlib.crc32(bytes(data)))
    return bytes(data)


PARTICLES = 100  # no colliders: the particle block follows the collider count
# name: (offset of the double, its value, the logged line)
BAD_NUMBERS = {
    "time NaN": (12, math.nan, "Invalid time in save file."),
    "gravity NaN": (40, math.nan, "Invalid gravity in save file."),
    "wind infinite": (56, math.inf, "Invalid wind in save file."),
    "air density NaN": (80, math.nan, "Invalid air density in save file."),
    "thickness negative": (88, -0.02, "Invalid thickness in save file."),
    "thickness NaN": (88, math.nan, "Invalid thickness in save file."),
    "particle position NaN": (PARTICLES + 8, math.nan,
                              "Invalid number in the save file's particles."),
    "inverse mass infinite": (PARTICLES + 48, math.inf,
                              "Invalid number in the save file's particles."),
}


@pytest.mark.parametrize("name", BAD_NUMBERS)
def test_a_snapshot_with_a_bad_number_is_refused_and_changes_nothing(name, tmp_path, capfd):
    offset, value, line = BAD_NUMBERS[name]
    solver, world = grid_scene()
    path = tmp_path / "s.snap"
    assert core.StateSerializer.save(str(path), solver, world)
    good = path.read_bytes()
    bad = bytearray(good)
    bad[offset:offset + 8] = struct.pack("<d", value)
    path.write_bytes(with_crc(bad))
    capfd.readouterr()

    assert core.StateSerializer.load(str(path), solver, world) is False
    assert capfd.readouterr().out == f"\x1b[31m[Kavri][ERROR] {line}\x1b[0m\n"
    assert core.StateSerializer.save(str(path), solver, world)
    assert path.read_bytes() == good

import os

import numpy as np
import pytest

import _cloth_sdk_core as core

DATA = os.path.join(os.path.dirname(__file__), "..", "data")
ERROR = "\x1b[31m[Kavri][ERROR] {}\x1b[0m\n"


def make_scene(rows=4, cols=4):
    solver = core.Solver()
    world = core.World()
    cloth = core.Cloth("sheet", core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    core.ClothMesh().init_grid(rows, cols, 0.1, cloth, solver)
    world.add_cloth(cloth)
    world.add_sphere_collider([0.1, -0.2, 0.0], 0.3, 0.5, "ball")
    world.add_plane_collider([0.0, -1.0, 0.0], [0.0, 1.0, 0.0], 0.4, "floor")
    world.add_force(core.GravityForce([0.0, -9.81, 0.0]))
    return solver, world, cloth


def positions(solver):
    return np.array([p.get_position() for p in solver.get_particles()])


def normalised(signature):
    return signature.replace("Tuple[", "tuple[").replace("List[", "list[")


@pytest.mark.parametrize(
    "member, signature",
    [
        (core.OBJLoader.load,
         "load(path: str) -> tuple[bool, list[numpy.ndarray[numpy.float64[3, 1]]], list[int]]"),
        (core.StateSerializer.load,
         "load(path: str, solver: _cloth_sdk_core.Solver, world: _cloth_sdk_core.World) -> bool"),
        (core.StateSerializer.save,
         "save(path: str, solver: _cloth_sdk_core.Solver, world: _cloth_sdk_core.World) -> bool"),
        (core.StateSerializer.get_state_info,
         "get_state_info(path: str) -> _cloth_sdk_core.StateInfo"),
        (core.OBJExporter.__init__, "__init__(self: _cloth_sdk_core.OBJExporter) -> None"),
        (core.OBJExporter.export_obj,
         "export_obj(filename: str, cloth: _cloth_sdk_core.Cloth, "
         "solver: _cloth_sdk_core.Solver) -> None"),
    ],
)
def test_signatures(member, signature):
    assert normalised(member.__doc__.splitlines()[0]) == signature


def test_only_export_obj_has_a_docstring():
    assert core.OBJExporter.export_obj.__doc__.splitlines()[2] == (
        "Exports a specific cloth instance to an OBJ file")
    assert len(core.StateSerializer.load.__doc__.strip().splitlines()) == 1


@pytest.mark.parametrize("name", ["OBJLoader", "StateSerializer"])
def test_classes_without_constructor(name):
    with pytest.raises(TypeError, match=f"^_cloth_sdk_core.{name}: No constructor defined!$"):
        getattr(core, name)()


def test_obj_loader_reads_triangle():
    ok, vertices, indices = core.OBJLoader.load(path=os.path.join(DATA, "mesh_triangle.obj"))
    assert ok is True
    assert indices == [0, 1, 2]
    assert len(vertices) == 3
    for v in vertices:
        assert v.dtype == np.float64 and v.shape == (3,)
    assert vertices[1].tolist() == [1.0, 0.0, 0.0]


def test_obj_loader_missing_file_answers_false(tmp_path, capfd):
    assert core.OBJLoader.load(str(tmp_path / "missing.obj")) == (False, [], [])
    assert "OBJ Error: " in capfd.readouterr().err


def test_snapshot_round_trip(tmp_path):
    solver, world, _ = make_scene()
    for _ in range(5):
        solver.update(world, 1.0 / 60.0)
    path = str(tmp_path / "state.bin")
    assert core.StateSerializer.save(path=path, solver=solver, world=world) is True
    saved = positions(solver)
    saved_time = solver.get_time()

    for _ in range(5):
        solver.update(world, 1.0 / 60.0)
    assert not np.array_equal(positions(solver), saved)
    assert core.StateSerializer.load(path, solver, world) is True
    assert np.array_equal(positions(solver), saved)
    assert solver.get_frame() == 5 and solver.get_time() == saved_time

    info = core.StateSerializer.get_state_info(path)
    assert (info.version, info.frame, info.timestamp, info.particle_count) == (
        2, 5, saved_time, 16)


def soft_held_sheet(hold):
    """A 5 x 5 sheet under gravity whose two top corners are held at compliance 1e-4."""
    solver = core.Solver()
    world = core.World()
    cloth = core.Cloth("sheet", core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    core.ClothMesh().init_grid(5, 5, 0.1, cloth, solver)
    world.add_cloth(cloth)
    world.add_force(core.GravityForce([0.0, -9.81, 0.0]))
    ball = core.SphereCollider([0.2, 0.6, 0.0], 0.1, 0.0)
    world.add_collider(ball)
    for col in (0, 4):
        corner = cloth.get_particle_id(4, col)
        held_at = solver.get_particles()[corner].get_position()
        if hold == "pin":
            solver.add_pin(corner, held_at, 1e-4)
        else:
            solver.add_attachment_local(corner, ball, held_at - [0.2, 0.6, 0.0], 1e-4, 0.0)
    return solver, world


@pytest.mark.parametrize("hold", ["pin", "attachment"])
def test_soft_holds_restore_exactly(tmp_path, hold):
    # Pins and attachments are not in a snapshot; the scene adds them again, and the restored
    # run must carry on exactly as the unbroken one.
    path = str(tmp_path / "state.bin")
    solver, world = soft_held_sheet(hold)
    for frame in range(60):
        if frame == 30:
            assert core.StateSerializer.save(path, solver, world)
        solver.update(world, 1.0 / 60.0)
    restored, restored_world = soft_held_sheet(hold)
    assert core.StateSerializer.load(path, restored, restored_world)
    for _ in range(30):
        restored.update(restored_world, 1.0 / 60.0)
    assert restored.get_frame() == 60
    assert np.array_equal(positions(restored), positions(solver))


def test_rejected_snapshot_is_logged_and_changes_nothing(tmp_path, capfd):
    solver, world, _ = make_scene()
    path = tmp_path / "state.bin"
    assert core.StateSerializer.save(str(path), solver, world)
    data = bytearray(path.read_bytes())
    data[40] ^= 0xFF
    path.write_bytes(bytes(data))
    solver.update(world, 1.0 / 60.0)
    before = positions(solver)
    capfd.readouterr()

    assert core.StateSerializer.load(str(path), solver, world) is False
    assert capfd.readouterr().out == ERROR.format("CRC mismatch.")
    assert np.array_equal(positions(solver), before)
    assert solver.get_frame() == 1


def test_snapshot_of_another_scene_changes_nothing(tmp_path, capfd):
    small, small_world, _ = make_scene(2, 2)
    path = str(tmp_path / "state.bin")
    assert core.StateSerializer.save(path, small, small_world)
    solver, world, _ = make_scene()
    world.set_wind([1.0, 2.0, 3.0])
    capfd.readouterr()
    assert core.StateSerializer.load(path, solver, world) is False
    assert capfd.readouterr().out == ERROR.format("Particles size mismatch: '4' rather than '16'")
    assert world.get_wind().tolist() == [1.0, 2.0, 3.0]


def summarise_short_file(folder, solver, world):
    (folder / "short.bin").write_bytes(b"K" * 31)
    return core.StateSerializer.get_state_info(str(folder / "short.bin"))


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda d, s, w: core.StateSerializer.load(str(d / "missing.bin"), s, w),
         "File not found."),
        (lambda d, s, w: core.StateSerializer.get_state_info(str(d / "missing.bin")),
         "File not found."),
        (lambda d, s, w: core.StateSerializer.save(str(d / "no" / "state.bin"), s, w),
         "Invalid directory."),
        (summarise_short_file, "File too small"),
    ],
)
def test_snapshot_file_errors(tmp_path, call, message):
    solver, world, _ = make_scene()
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        call(tmp_path, solver, world)


def test_export_obj_on_class_and_instance(tmp_path):
    solver, world, cloth = make_scene(2, 2)
    on_class = tmp_path / "class.obj"
    on_object = tmp_path / "object.obj"
    core.OBJExporter.export_obj(str(on_class), cloth, solver)
    core.OBJExporter().export_obj(filename=str(on_object), cloth=cloth, solver=solver)
    text = on_class.read_text()
    assert text == on_object.read_text()
    lines = text.splitlines()
    assert [line.split()[0] for line in lines] == ["v"] * 4 + ["f"] * len(cloth.get_triangles_native())
    assert lines[0] == "v {:g} {:g} {:g}".format(*solver.get_particles()[0].get_position())


def test_export_obj_reports_failures(tmp_path):
    solver, world, cloth = make_scene(2, 2)
    path = str(tmp_path / "no" / "cloth.obj")
    with pytest.raises(RuntimeError, match="^Could not open file: " + path + "$"):
        core.OBJExporter.export_obj(path, cloth, solver)
    # A cloth whose particles live in another solver is refused before anything is read.
    with pytest.raises(IndexError):
        core.OBJExporter.export_obj(str(tmp_path / "cloth.obj"), cloth, core.Solver())
    assert not (tmp_path / "cloth.obj").exists()

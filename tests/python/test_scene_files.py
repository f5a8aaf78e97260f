import os
import re
from pathlib import Path

import pytest

import _cloth_sdk_core as core

DATA = Path(__file__).resolve().parent.parent / "data"
FULL = str(DATA / "scene_full.json")


def write(path, text):
    path.write_text(text, encoding="utf-8")
    return str(path)


@pytest.mark.parametrize(
    "member, doc",
    [
        (core.ConfigLoader.load_material,
         "load_material(filepath: str, material: _cloth_sdk_core.ClothMaterial) -> None"),
        (core.ConfigLoader.load_physics,
         "load_physics(filepath: str, solver: _cloth_sdk_core.Solver, "
         "world: _cloth_sdk_core.World) -> None"),
        (core.ConfigLoader.save_material,
         "save_material(filepath: str, material: _cloth_sdk_core.ClothMaterial, "
         "name: str) -> None"),
        (core.ConfigLoader.save_physics,
         "save_physics(filepath: str, solver: _cloth_sdk_core.Solver, "
         "world: _cloth_sdk_core.World, name: str) -> None"),
        (core.SceneLoader.load_scene,
         "load_scene(filepath: str, solver: _cloth_sdk_core.Solver, "
         "world: _cloth_sdk_core.World) -> None"),
        (core.SceneLoader.get_scene_header,
         "get_scene_header(filepath: str) -> _cloth_sdk_core.SceneHeader"),
        (core.SceneExporter.save_scene,
         "save_scene(filepath: str, name: str, solver: _cloth_sdk_core.Solver, "
         "world: _cloth_sdk_core.World) -> None"),
        (core.Logger.info, "info(message: str) -> None"),
        (core.Logger.warn, "warn(message: str) -> None"),
        (core.Logger.error, "error(message: str) -> None"),
    ],
)
def test_signatures(member, doc):
    assert member.__doc__ == doc + "\n"


def test_member_order():
    def own(cls):
        return [n for n in vars(cls) if not n.startswith("_")]

    assert own(core.ConfigLoader) == ["load_material", "load_physics", "save_material",
                                      "save_physics"]
    assert own(core.SceneLoader) == ["load_scene", "get_scene_header"]
    assert own(core.SceneExporter) == ["save_scene"]
    assert own(core.Logger) == ["info", "warn", "error"]


@pytest.mark.parametrize(
    "call, message",
    [
        (core.Logger.info, "\x1b[32m[Kavri][INFO] hello\x1b[0m\n"),
        (core.Logger.warn, "\x1b[33m[Kavri][WARN] hello\x1b[0m\n"),
        (core.Logger.error, "\x1b[31m[Kavri][ERROR] hello\x1b[0m\n"),
    ],
)
def test_logger_writes_one_line_on_standard_output(capfd, call, message):
    assert call(message="hello") is None
    out, err = capfd.readouterr()
    assert out == message
    assert err == ""


def test_load_material_fills_the_shared_material(tmp_path):
    material = core.ClothMaterial(9, 8, 7, 6)
    cloth = core.Cloth("c", material)
    path = write(tmp_path / "m.json", '{"density": 0.5, "compliance": {"shear": 2}}')
    core.ConfigLoader.load_material(filepath=path, material=material)
    shared = cloth.get_material()
    assert (shared.density, shared.structural_compliance, shared.shear_compliance,
            shared.bending_compliance) == (0.5, 1e-6, 2.0, 1e-4)


def test_presets_round_trip(tmp_path):
    material = core.ClothMaterial(0.1 + 0.2, 1 / 3, 5e-324, 12.0)
    core.ConfigLoader.save_material(str(tmp_path / "m.json"), material, "Seide ü")
    loaded = core.ClothMaterial(0, 0, 0, 0)
    core.ConfigLoader.load_material(str(tmp_path / "m.json"), loaded)
    assert loaded.density == material.density
    assert loaded.structural_compliance == 1 / 3
    assert loaded.shear_compliance == 5e-324
    assert '"name": "Seide ü"' in (tmp_path / "m.json").read_text(encoding="utf-8")

    solver, world = core.Solver(), core.World()
    solver.set_substeps(7)
    world.set_wind([1.5, 0.0, -2.0])
    core.ConfigLoader.save_physics(str(tmp_path / "p.json"), solver, world, "p")
    solver2, world2 = core.Solver(), core.World()
    core.ConfigLoader.load_physics(str(tmp_path / "p.json"), solver2, world2)
    assert solver2.get_substeps() == 7
    assert list(world2.get_wind()) == [1.5, 0.0, -2.0]


def test_scene_save_load_save(tmp_path):
    solver, world = core.Solver(), core.World()
    core.SceneLoader.load_scene(filepath=FULL, solver=solver, world=world)
    assert [c.get_name() for c in world.get_cloths()] == ["Flag", "Sheet"]
    assert [type(c).__name__ for c in world.get_colliders()] == [
        "PlaneCollider", "SphereCollider", "CapsuleCollider", "MeshCollider"]
    assert len(solver.get_particles()) == 16

    first = tmp_path / "first.json"
    core.SceneExporter.save_scene(str(first), "Showcase saved", solver, world)
    assert first.read_bytes() == (DATA / "scene_full_saved.json").read_bytes()

    solver2, world2 = core.Solver(), core.World()
    core.SceneLoader.load_scene(str(first), solver2, world2)
    second = tmp_path / "second.json"
    core.SceneExporter.save_scene(str(second), "Showcase saved", solver2, world2)
    assert second.read_bytes() == first.read_bytes()


def test_scene_header_results_are_distinct_copies():
    a = core.SceneLoader.get_scene_header(FULL)
    b = core.SceneLoader.get_scene_header(FULL)
    assert a is not b
    assert (a.name, a.version, a.physics_preset) == (b.name, b.version, b.physics_preset)
    assert [f.name for f in a.fabrics] == [f.name for f in b.fabrics] == ["Flag", "Sheet"]
    assert [c.summary for c in a.colliders] == [c.summary for c in b.colliders]
    assert a.fabrics[1].material == "silk"
    assert a.colliders[1].summary == "center: (0.00, 1.00, 0.00)  radius: 0.50"


@pytest.mark.parametrize(
    "text, call, error, message",
    [
        ('{"type": "physics"}', "material", ValueError, "The given JSON is not a material preset."),
        ('{"type": "material"}', "physics", ValueError, "The given JSON is not a physics preset."),
        ('{"type": "level", "fabrics": []}', "scene", ValueError,
         "The given JSON is not a valid scene."),
        ('{"type": "level", "fabrics": []}', "header", ValueError,
         "The given JSON is not a valid scene."),
        ('{"type": "scene", "fabrics": [], "colliders": [{"type": "box"}]}', "scene", ValueError,
         "Unknown collider box"),
        ('{"type": "scene", "fabrics": [], "version": "beta"}', "header", ValueError, "stof"),
        ('{"type": "scene", "fabrics": [], "version": "1e39"}', "header", IndexError, "stof"),
        ('{"type": "scene"}', "header", RuntimeError,
         "[json.exception.out_of_range.403] key 'fabrics' not found"),
        ('{"type": "scene", "fabrics": [{"rows": "3"}]}', "scene", RuntimeError,
         "[json.exception.type_error.302] type must be number, but is string"),
        ('{"compliance": 3}', "material", RuntimeError,
         "[json.exception.type_error.306] cannot use value() with number"),
        ('{"type": "scene", "fabrics": [{"type": "mesh", "path": "no.obj"}]}', "scene",
         RuntimeError, "SceneLoader: could not load OBJ: no.obj"),
        ('{"type": "scene", "fabrics": [], "colliders": [{"type": "mesh"}]}', "scene",
         RuntimeError, "Could not load mesh: "),
    ],
)
def test_engine_errors_arrive_with_their_messages(tmp_path, text, call, error, message):
    path = write(tmp_path / "f.json", text)
    calls = {
        "material": lambda: core.ConfigLoader.load_material(path, core.ClothMaterial(1, 1, 1, 1)),
        "physics": lambda: core.ConfigLoader.load_physics(path, core.Solver(), core.World()),
        "scene": lambda: core.SceneLoader.load_scene(path, core.Solver(), core.World()),
        "header": lambda: core.SceneLoader.get_scene_header(path),
    }
    with pytest.raises(error) as info:
        calls[call]()
    assert str(info.value) == message


def test_file_errors(tmp_path):
    missing = str(tmp_path / "absent.json")
    with pytest.raises(RuntimeError, match="^Could not open file: " + re.escape(missing) + "$"):
        core.SceneLoader.get_scene_header(missing)
    bad = write(tmp_path / "bad.json", "{")
    with pytest.raises(RuntimeError, match="^Invalid JSON in " + re.escape(bad) + ": "):
        core.ConfigLoader.load_physics(bad, core.Solver(), core.World())


def test_none_engine_objects_are_refused_before_any_file_is_opened(tmp_path):
    missing = str(tmp_path / "absent.json")
    with pytest.raises(TypeError):
        core.SceneLoader.load_scene(missing, None, core.World())
    with pytest.raises(TypeError):
        core.ConfigLoader.load_material(missing, None)
    with pytest.raises(TypeError):
        core.SceneExporter.save_scene(str(tmp_path / "s.json"), "s", core.Solver(), None)
    assert not (tmp_path / "s.json").exists()


def test_a_failing_fabric_adds_nothing(tmp_path):
    path = write(tmp_path / "s.json", '{"type": "scene", "fabrics": ['
                 '{"rows": 2, "cols": 2}, {"rows": 3, "cols": 3, "pins": {"mode": 5}}]}')
    solver, world = core.Solver(), core.World()
    with pytest.raises(RuntimeError, match="type must be string, but is number"):
        core.SceneLoader.load_scene(path, solver, world)
    assert len(world.get_cloths()) == 1
    assert len(solver.get_particles()) == 4


def test_writers_keep_an_existing_file_when_a_name_is_not_utf8(tmp_path):
    target = tmp_path / "keep.json"
    target.write_text("precious")
    with pytest.raises(RuntimeError, match=r"^\[json.exception.type_error.316\]"):
        core.ConfigLoader.save_material(str(target), core.ClothMaterial(1, 1, 1, 1), b"\xff")
    with pytest.raises(RuntimeError, match=r"^\[json.exception.type_error.316\]"):
        core.SceneExporter.save_scene(str(target), b"bad \xc3", core.Solver(), core.World())
    assert target.read_text() == "precious"


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full")
def test_failed_writes_are_reported():
    with pytest.raises(RuntimeError, match="^Could not write file: /dev/full$"):
        core.ConfigLoader.save_physics("/dev/full", core.Solver(), core.World(), "p")
    with pytest.raises(RuntimeError, match="^Could not write file: /dev/full$"):
        core.SceneExporter.save_scene("/dev/full", "s", core.Solver(), core.World())

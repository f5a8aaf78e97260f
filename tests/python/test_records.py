"""Value records (Triangle, PinMode, Pin, ClothMaterial, AeroFace) and the read-only summaries."""
import gc
import json
import pickle

import pytest

import _cloth_sdk_core as core


@pytest.mark.parametrize("record", [core.Triangle, core.AeroFace])
def test_index_records_read_and_write(record):
    t = record(1, 2, 3)
    assert (t.a, t.b, t.c) == (1, 2, 3)
    t.b = 7
    assert t.b == 7
    assert record(a=4, b=5, c=6).c == 6
    assert record(1, 2, 3) != record(1, 2, 3)


@pytest.mark.parametrize("args", [(1, 2.0, 3), (1, None, 3), (1, 2**31, 3), (1, 2)])
def test_index_records_refuse_bad_arguments(args):
    with pytest.raises(TypeError):
        core.Triangle(*args)
    with pytest.raises(TypeError):
        core.AeroFace(*args)


def test_pin_mode_values_and_conversions():
    assert list(core.PinMode.__members__) == ["TOP_CORNERS", "BY_HEIGHT", "NONE"]
    assert core.PinMode.NONE == 0 and core.PinMode.NONE != 1
    assert int(core.PinMode.TOP_CORNERS) == 1
    assert core.PinMode(2) == core.PinMode.BY_HEIGHT
    assert core.PinMode.BY_HEIGHT.value == 2
    assert core.PinMode(7).name == "???"
    assert (core.PinMode.NONE == None) is False and (core.PinMode.NONE != None) is True  # noqa: E711
    assert hash(core.PinMode.BY_HEIGHT) == hash(2)
    assert repr(core.PinMode.BY_HEIGHT) == "<PinMode.BY_HEIGHT: 2>"
    assert str(core.PinMode.TOP_CORNERS) == "PinMode.TOP_CORNERS"
    assert pickle.loads(pickle.dumps(core.PinMode.BY_HEIGHT)) == core.PinMode.BY_HEIGHT
    assert not hasattr(core, "TOP_CORNERS")


@pytest.mark.parametrize("value", [-1, 2**32, 1.0])
def test_pin_mode_refuses_values(value):
    with pytest.raises(TypeError):
        core.PinMode(value)


def test_pin_mode_has_no_ordering():
    with pytest.raises(TypeError):
        core.PinMode.NONE < core.PinMode.BY_HEIGHT


def test_pin_reads_and_writes():
    pin = core.Pin(core.PinMode.BY_HEIGHT, 0, 1)
    assert (pin.get_compliance(), pin.get_threshold()) == (0.0, 1.0)
    mode = pin.get_pin_mode()
    assert mode == core.PinMode.BY_HEIGHT and mode is not core.PinMode.BY_HEIGHT
    pin.set_mode(pin_mode=core.PinMode.TOP_CORNERS)
    pin.set_compliance(compliance=1e-3)
    pin.set_threshold(threshold=0.5)
    assert (pin.get_pin_mode(), pin.get_compliance(), pin.get_threshold()) == (
        core.PinMode.TOP_CORNERS, 1e-3, 0.5)


def test_pin_refuses_plain_int_mode():
    with pytest.raises(TypeError):
        core.Pin(2, 0.0, 0.1)


def test_cloth_material_properties():
    m = core.ClothMaterial(density=0.2, structural=1e-6, shear=2e-6, bending=0.01)
    assert (m.density, m.structural_compliance, m.shear_compliance, m.bending_compliance) == (
        0.2, 1e-6, 2e-6, 0.01)
    m.bending_compliance = 0.5
    assert m.bending_compliance == 0.5
    with pytest.raises(TypeError):
        core.ClothMaterial()


def _header(tmp_path):
    scene = {
        "type": "scene", "version": "2.1", "name": "demo",
        "fabrics": [{"name": "sheet", "type": "grid", "rows": 4, "cols": 5, "spacing": 0.1}],
        "colliders": [{"name": "ball", "type": "sphere", "radius": 0.5}],
    }
    path = tmp_path / "scene.json"
    path.write_text(json.dumps(scene))
    return core.SceneLoader.get_scene_header(str(path))


@pytest.mark.skipif(not hasattr(core, "SceneLoader"), reason="scene files not bound")
def test_scene_header_is_read_only_and_its_entries_keep_it_alive(tmp_path):
    header = _header(tmp_path)
    assert header.version == 2.0999999046325684
    assert header.fabrics is not header.fabrics
    fabric = header.fabrics[0]
    collider = header.colliders[0]
    with pytest.raises(AttributeError):
        header.name = "other"
    with pytest.raises(AttributeError):
        fabric.rows = 1
    del header
    gc.collect()
    assert (fabric.name, fabric.rows, fabric.cols) == ("sheet", 4, 5)
    assert fabric.spacing == pytest.approx(0.1, rel=1e-7)
    assert (collider.name, collider.type) == ("ball", "sphere")


@pytest.mark.skipif(not hasattr(core, "StateSerializer"), reason="snapshots not bound")
def test_state_info_is_read_only(tmp_path):
    solver, world = core.Solver(), core.World()
    solver.add_particle(core.Particle([0, 0, 0]))
    path = str(tmp_path / "state.bin")
    assert core.StateSerializer.save(path, solver, world)
    info = core.StateSerializer.get_state_info(path)
    assert (info.version, info.frame, info.particle_count) == (2, 0, 1)
    with pytest.raises(AttributeError):
        info.frame = 3

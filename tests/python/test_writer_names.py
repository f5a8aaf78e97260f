"""Every writer saves under any name the file system takes: up to 255 bytes, whatever the
characters, with the same bytes as under a short name and nothing else left in the folder."""

import os

import pytest

import _cloth_sdk_core as core


def scene():
    solver, world = core.Solver(), core.World()
    material = core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01)
    cloth = core.Cloth("sheet", material)
    core.ClothMesh().init_grid(3, 3, 0.1, cloth, solver, [0, 0.5, 0])
    world.add_cloth(cloth)
    world.add_sphere_collider([0, 0, 0], 0.2, 0.3, "ball")
    return solver, world, material, cloth


WRITERS = {
    "material": lambda p, s, w, m, c: core.ConfigLoader.save_material(p, m, "m"),
    "physics": lambda p, s, w, m, c: core.ConfigLoader.save_physics(p, s, w, "p"),
    "scene": lambda p, s, w, m, c: core.SceneExporter.save_scene(p, "s", s, w),
    "snapshot": lambda p, s, w, m, c: core.StateSerializer.save(p, s, w),
    "obj": lambda p, s, w, m, c: core.OBJExporter.export_obj(p, c, s),
}

# The longest names a folder entry holds: 255 bytes, one, two or three bytes a character.
NAMES = {
    "ascii": "n" * 255,
    "two-byte": "a" + "é" * 127,
    "three-byte": "€" * 85,
}


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("writer", WRITERS)
def test_a_writer_saves_under_a_name_of_255_bytes(writer, name, tmp_path):
    long_name = NAMES[name]
    assert len(os.fsencode(long_name)) == 255
    objects = scene()
    WRITERS[writer](str(tmp_path / "short"), *objects)
    for _ in range(2):  # a new file, then one replaced
        WRITERS[writer](str(tmp_path / long_name), *objects)
        assert (tmp_path / long_name).read_bytes() == (tmp_path / "short").read_bytes()
        assert sorted(os.listdir(tmp_path)) == sorted(["short", long_name])

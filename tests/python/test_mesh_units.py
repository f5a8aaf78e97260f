"""A mesh file's unit: the scale its positions are multiplied by as they are read."""
import json
import pathlib

import numpy as np
import pytest

import _cloth_sdk_core as core

QUAD = str(pathlib.Path(__file__).resolve().parents[1] / "data" / "mesh_quad.obj")
QUAD_VERTICES = np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]])


def build(scale):
    solver, world = core.Solver(), core.World()
    world.add_mesh_collider(QUAD, 0.3, "table", scale=scale)
    ok, vertices, indices = core.OBJLoader.load(QUAD)
    assert ok
    cloth = core.Cloth("sheet", core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    core.ClothMesh().build_from_mesh(vertices, indices, cloth, solver, QUAD, scale=scale)
    world.add_cloth(cloth)
    return solver, world


def meshes(solver, world):
    particles = np.array([p.get_position() for p in solver.get_particles()])
    return particles, np.array(world.get_colliders()[0].get_vertices())


def test_a_scale_multiplies_the_files_positions_and_a_saved_scene_reads_them_so(tmp_path):
    solver, world = build(0.01)
    for positions in meshes(solver, world):
        assert positions.tolist() == (QUAD_VERTICES * 0.01).tolist()
    saved = tmp_path / "scene.json"
    core.SceneExporter.save_scene(str(saved), "centimetres", solver, world)
    scene = json.loads(saved.read_text())
    assert scene["fabrics"][0]["scale"] == 0.01 and scene["colliders"][0]["scale"] == 0.01
    loaded = core.Solver(), core.World()
    core.SceneLoader.load_scene(str(saved), *loaded)
    for again, first in zip(meshes(*loaded), meshes(solver, world)):
        assert again.tobytes() == first.tobytes()


def test_a_mesh_over_ten_metres_on_a_side_is_warned_about(capfd):
    build(10.0)
    assert "[WARN]" not in capfd.readouterr().out
    core.World().add_mesh_collider(QUAD, 0.3, "body", scale=100.0)
    log = capfd.readouterr().out
    assert (f"mesh {QUAD} is 100.00 x 100.00 x 0.00 m, over 10 m on a side: positions are read "
            "as metres; for a file made in centimetres give its scene entry \"scale\": 0.01") in log


@pytest.mark.parametrize("scale", [0.0, -1.0, float("nan"), float("inf")])
def test_a_scale_that_is_no_size_is_refused_and_adds_nothing(scale):
    solver, world = core.Solver(), core.World()
    with pytest.raises(ValueError, match="World::addMeshCollider: scale must be a finite number "
                                         "above 0"):
        world.add_mesh_collider(QUAD, 0.3, "table", scale=scale)
    ok, vertices, indices = core.OBJLoader.load(QUAD)
    cloth = core.Cloth("sheet", core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    with pytest.raises(ValueError, match="ClothMesh.build_from_mesh: scale must be a finite "
                                         "number above 0"):
        core.ClothMesh().build_from_mesh(vertices, indices, cloth, solver, QUAD, scale=scale)
    assert world.get_colliders() == [] and solver.get_particles() == []

"""A mesh file's unit: the scale its positions are multiplied by as they are read."""
import json
import pathlib

import numpy as np
import pytest

import _cloth_sdk_core as core

QUAD = str(pathlib.Path(__file__).resolve().parents[1] / "data" / "mesh_quad.obj")
QUAD_VERTICES = np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]])


def scene(tmp_path, scale):
    """A scene of the quad as a mesh fabric and as a mesh collider, both at this scale."""
    path = tmp_path / "quad.json"
    path.write_text(json.dumps({
        "type": "scene", "name": "quad",
        "fabrics": [{"name": "sheet", "type": "mesh", "path": QUAD, "scale": scale,
                     "material": {"density": 0.1, "compliance": {"structural": 1e-6,
                                                                 "shear": 1e-6,
                                                                 "bending": 0.01}}}],
        "colliders": [{"type": "mesh", "name": "table", "path": QUAD, "scale": scale}]}))
    return str(path)


def build(tmp_path, scale):
    solver, world = core.Solver(), core.World()
    core.SceneLoader.load_scene(scene(tmp_path, scale), solver, world)
    return solver, world


def meshes(solver, world):
    particles = np.array([p.get_position() for p in solver.get_particles()])
    return particles, np.array(world.get_colliders()[0].get_vertices())


def test_a_scale_multiplies_the_files_positions_and_a_saved_scene_reads_them_so(tmp_path):
    solver, world = build(tmp_path, 0.01)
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


def test_a_mesh_over_ten_metres_on_a_side_is_warned_about(tmp_path, capfd):
    build(tmp_path, 10.0)
    assert "[WARN]" not in capfd.readouterr().out
    build(tmp_path, 100.0)
    log = capfd.readouterr().out
    assert (f"mesh {QUAD} is 100.00 x 100.00 x 0.00 m, over 10 m on a side: positions are read "
            "as metres; for a file made in centimetres give its scene entry \"scale\": 0.01") in log


@pytest.mark.parametrize("scale", [0.0, -1.0, "0.01", True])
def test_a_scale_that_is_no_size_is_refused_and_adds_nothing(tmp_path, scale):
    solver, world = core.Solver(), core.World()
    with pytest.raises(ValueError, match='"scale" of fabric "sheet" must be a number above 0'):
        core.SceneLoader.load_scene(scene(tmp_path, scale), solver, world)
    assert world.get_colliders() == [] and solver.get_particles() == []

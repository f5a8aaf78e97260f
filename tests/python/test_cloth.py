"""ClothMesh building and what a Cloth hands out."""
import numpy as np
import pytest

import _cloth_sdk_core as core

QUARTER_TURN_Z = [0, 0, 0.7071068, 0.7071068]


def _material():
    return core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01)


def _grid(rows, cols, spacing=0.1, **placement):
    solver, cloth = core.Solver(), core.Cloth("sheet", _material())
    core.ClothMesh().init_grid(rows, cols, spacing, cloth, solver, **placement)
    return solver, cloth


def _positions(solver, cloth):
    views = solver.get_particles()
    return np.array([views[i].get_position() for i in cloth.get_particle_indices()])


def test_new_cloth():
    cloth = core.Cloth(name="sheet", material=_material())
    assert cloth.get_name() == "sheet"
    assert cloth.get_particle_indices() == [] and cloth.get_triangles() == []
    assert cloth.get_triangles_native() == [] and cloth.get_aerofaces() == []
    assert cloth.is_closed() is True
    assert cloth.get_rest_volume() == float("inf")
    pin = cloth.get_pin()
    assert (pin.get_pin_mode(), pin.get_compliance(), pin.get_threshold()) == (
        core.PinMode.NONE, 0.0, 0.1)


def test_grid_indices_and_triangles():
    solver, cloth = _grid(2, 3)
    ids = cloth.get_particle_indices()
    assert ids == list(range(6))
    assert cloth.get_particle_id(row=1, col=2) == ids[-1]
    flat = cloth.get_triangles()
    native = cloth.get_triangles_native()
    assert len(flat) == 12 and len(native) == 4
    assert [[t.a, t.b, t.c] for t in native] == [flat[i:i + 3] for i in range(0, 12, 3)]
    assert len(cloth.get_aerofaces()) == 4
    assert cloth.is_closed() is False


@pytest.mark.parametrize("row, col", [(2, 0), (0, 3), (-1, 0), (0, -1), (1, 3)])
def test_particle_id_outside_the_grid(row, col):
    _, cloth = _grid(2, 3)
    with pytest.raises(IndexError):
        cloth.get_particle_id(row, col)


def test_particle_id_of_an_empty_cloth():
    with pytest.raises(IndexError):
        core.Cloth("c", _material()).get_particle_id(0, 0)


def test_grid_placement():
    expected = [[c * 0.5, r * 0.5, 0] for r in range(2) for c in range(3)]
    assert np.allclose(_positions(*_grid(2, 3, 0.5)), expected)
    explicit = _grid(2, 3, 0.5, translation=(0, 0, 0), rotation=[0, 0, 0, 1])
    assert np.allclose(_positions(*explicit), expected)
    moved = _grid(2, 3, 0.5, translation=[1, 2, 3])
    assert np.allclose(_positions(*moved), np.array(expected) + [1, 2, 3])


def test_grid_rotation_is_x_y_z_w():
    turned = _positions(*_grid(1, 3, 1.0, rotation=QUARTER_TURN_Z))
    assert np.allclose(turned, [[0, 0, 0], [0, 1, 0], [0, 2, 0]], atol=1e-6)
    flipped = _positions(*_grid(2, 1, 1.0, rotation=[1, 0, 0, 0]))
    assert np.allclose(flipped, [[0, 0, 0], [0, -1, 0]])


def test_build_from_mesh():
    solver, cloth = core.Solver(), core.Cloth("m", _material())
    positions = [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]
    core.ClothMesh().build_from_mesh(positions=positions, indices=[0, 1, 2, 0, 2, 3],
                                     out_cloth=cloth, solver=solver, mesh_path="quad.obj",
                                     translation=[0, 0, 1])
    assert len(cloth.get_triangles_native()) == 2
    assert np.allclose(_positions(solver, cloth)[:, 2], 1)


@pytest.mark.parametrize("indices, error", [
    ([0, 1], ValueError),
    ([0, 1, 7], IndexError),
    ([0, 1, 2.0], TypeError),
])
def test_build_from_mesh_refuses_bad_indices(indices, error):
    solver, cloth = core.Solver(), core.Cloth("m", _material())
    with pytest.raises(error):
        core.ClothMesh().build_from_mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0]], indices, cloth,
                                         solver, "m.obj")
    assert solver.get_particles() == [] and cloth.get_particle_indices() == []


@pytest.mark.parametrize("args", [
    (2, 2, 0.1, None, core.Solver()),
    (2, 2, 0.1, core.Cloth("c", _material()), None),
    (2.0, 2, 0.1, core.Cloth("c", _material()), core.Solver()),
    (2, 2, 0.1, core.Cloth("c", _material()), core.Solver(), [0, 0]),
])
def test_init_grid_refuses_bad_arguments(args):
    with pytest.raises(TypeError):
        core.ClothMesh().init_grid(*args)


def test_material_is_shared():
    material = _material()
    cloth = core.Cloth("c", material)
    assert cloth.get_material() is material
    other = _material()
    cloth.set_material(material=other)
    assert cloth.get_material() is other
    other.density = 0.7
    assert cloth.get_material().density == 0.7


def test_cloth_without_material():
    cloth = core.Cloth("c", None)
    assert cloth.get_material() is None
    solver = core.Solver()
    with pytest.raises(ValueError):
        core.ClothMesh().init_grid(2, 2, 0.1, cloth, solver)
    assert solver.get_particles() == []


def test_results_are_copies():
    _, cloth = _grid(2, 2)
    pin = cloth.get_pin()
    pin.set_mode(core.PinMode.TOP_CORNERS)
    assert cloth.get_pin().get_pin_mode() == core.PinMode.NONE
    cloth.set_pin(pin=pin)
    pin.set_threshold(0.9)
    assert cloth.get_pin().get_pin_mode() == core.PinMode.TOP_CORNERS
    assert cloth.get_pin().get_threshold() == 0.1
    cloth.get_triangles_native()[0].a = 99
    cloth.get_aerofaces()[0].a = 99
    cloth.get_particle_indices().append(99)
    assert cloth.get_triangles_native()[0].a != 99 and cloth.get_aerofaces()[0].a != 99
    assert 99 not in cloth.get_particle_indices()


def test_rest_volume_is_stored():
    cloth = core.Cloth("c", _material())
    cloth.set_rest_volume(rest_volume=2.5)
    assert cloth.get_rest_volume() == 2.5

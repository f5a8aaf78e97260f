"""World: settings, shared entries, collider factories and moves."""
import pytest

import _cloth_sdk_core as core


def _material():
    return core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01)


def test_new_world_defaults():
    world = core.World()
    assert world.get_thickness() == 0.02
    assert world.get_gravity().tolist() == [0, -9.81, 0]
    assert world.get_air_density() == 0.1
    assert world.get_wind().tolist() == [0, 0, 0]
    assert world.get_cloths() == [] and world.get_colliders() == []


def test_settings_round_trip():
    world = core.World()
    world.set_gravity(gravity=[0, -1, 0])
    world.set_wind(wind=[1, 2, 3])
    world.set_air_density(density=1.2)
    world.set_thickness(thickness=0.05)
    assert world.get_gravity().tolist() == [0, -1, 0]
    assert world.get_wind().tolist() == [1, 2, 3]
    assert (world.get_air_density(), world.get_thickness()) == (1.2, 0.05)
    with pytest.raises(TypeError):
        world.set_air_density(air_density=1.2)


@pytest.mark.parametrize("add, cls, position", [
    (lambda w: w.add_plane_collider(position=[0, 1, 0], normal=[0, 1, 0], friction=0.2,
                                    name="ball"), core.PlaneCollider, [0, 1, 0]),
    (lambda w: w.add_sphere_collider(center=[0, 1, 0], radius=0.5, friction=0.2, name="ball"),
     core.SphereCollider, [0, 1, 0]),
    (lambda w: w.add_capsule_collider(start=[0, 0, 0], end=[0, 2, 0], radius=0.1, friction=0.2,
                                      name="ball"), core.CapsuleCollider, [0, 1, 0]),
])
def test_collider_factories(add, cls, position):
    world = core.World()
    add(world)
    (collider,) = world.get_colliders()
    assert type(collider) is cls and isinstance(collider, core.Collider)
    assert collider.get_position().tolist() == position
    assert (collider.get_friction(), collider.get_name()) == (0.2, "ball")
    assert world.get_colliders()[0] is collider


def test_added_entries_are_the_scripts_own_objects():
    world = core.World()
    plane = core.PlaneCollider([0, 0, 0], [0, 1, 0], 0.3)
    cloth = core.Cloth("sheet", _material())
    world.add_collider(collider=plane)
    world.add_cloth(cloth=cloth)
    world.add_cloth(cloth)
    world.add_force(force=core.GravityForce([0, -9.81, 0]))
    assert world.get_colliders()[0] is plane
    assert world.get_cloths() == [cloth, cloth]
    plane.set_friction(0.7)
    assert world.get_colliders()[0].get_friction() == 0.7


@pytest.mark.parametrize("add", [
    lambda w: w.add_cloth(None),
    lambda w: w.add_collider(None),
    lambda w: w.add_force(None),
    lambda w: w.add_collider(core.Cloth("c", _material())),
])
def test_entries_must_be_real_objects(add):
    world = core.World()
    with pytest.raises(TypeError):
        add(world)
    assert world.get_cloths() == [] and world.get_colliders() == []


def test_move_collider():
    world = core.World()
    world.add_sphere_collider([0, 0, 0], 0.5, 0.2, "a")
    world.add_sphere_collider([0, 0, 0], 0.5, 0.2, "b")
    world.move_collider(index=1, new_position=[1, 2, 3], new_rotation=[0, 0, 1, 0])
    moved = world.get_colliders()[1]
    assert moved.get_position().tolist() == [1, 2, 3]
    assert moved.get_rotation().tolist() == [0, 0, 1, 0]
    world.move_collider(0, [0, 0, 0], [0, 0, 0.7071, 0.7071])
    assert world.get_colliders()[0].get_rotation().tolist() == [0, 0, 0.7071, 0.7071]
    world.move_collider(5, [9, 9, 9], [0, 0, 0, 1])
    assert moved.get_position().tolist() == [1, 2, 3]


@pytest.mark.parametrize("index, position, rotation", [
    (-1, [0, 0, 0], [0, 0, 0, 1]),
    (0.0, [0, 0, 0], [0, 0, 0, 1]),
    (2**64, [0, 0, 0], [0, 0, 0, 1]),
    (0, [0, 0, 0], [0, 0, 1]),
    (0, [0, 0], [0, 0, 0, 1]),
])
def test_move_collider_refuses_bad_arguments(index, position, rotation):
    world = core.World()
    world.add_sphere_collider([0, 0, 0], 0.5, 0.2, "a")
    with pytest.raises(TypeError):
        world.move_collider(index, position, rotation)


def test_missing_mesh_leaves_colliders_unchanged():
    world = core.World()
    world.add_sphere_collider([0, 0, 0], 0.5, 0.2, "a")
    with pytest.raises(RuntimeError, match="^Could not load mesh: /nonexistent/m.obj$"):
        world.add_mesh_collider(path="/nonexistent/m.obj", friction=0.1, name="m")
    assert [c.get_name() for c in world.get_colliders()] == ["a"]


def test_clear_keeps_settings_and_objects():
    world, solver, cloth = core.World(), core.Solver(), core.Cloth("c", _material())
    core.ClothMesh().init_grid(2, 2, 0.1, cloth, solver)
    world.add_cloth(cloth)
    world.add_sphere_collider([0, 0, 0], 0.5, 0.2, "a")
    world.set_thickness(0.05)
    world.clear()
    assert world.get_cloths() == [] and world.get_colliders() == []
    assert world.get_thickness() == 0.05
    assert cloth.get_particle_indices() == [0, 1, 2, 3]
    assert len(solver.get_particles()) == 4

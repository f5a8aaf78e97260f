"""Collider shapes and the stand-alone spatial hash."""
import os

import numpy as np
import pytest

import _cloth_sdk_core as core

DATA = os.path.join(os.path.dirname(__file__), "..", "data")
QUAD = [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]


def test_plane_collider_starts_unnamed_at_its_origin():
    plane = core.PlaneCollider(origin=[0, 0, 0], normal=[0, 2, 0], friction=0.3)
    assert plane.get_friction() == 0.3
    assert plane.get_position().tolist() == [0, 0, 0]
    assert plane.get_rotation().tolist() == [0, 0, 0, 1]
    assert plane.get_name() == ""
    plane.set_friction(friction=0.9)
    plane.set_name(name="floor")
    assert (plane.get_friction(), plane.get_name()) == (0.9, "floor")


@pytest.mark.parametrize("collider, position", [
    (lambda: core.SphereCollider(center=[0, 1, 0], radius=0.5, friction=0.2), [0, 1, 0]),
    (lambda: core.CapsuleCollider(radius=0.1, start=[0, 0, 0], end=[0, 2, 0], friction=0.2),
     [0, 1, 0]),
])
def test_shape_positions(collider, position):
    assert collider().get_position().tolist() == position


def test_mesh_collider_from_lists():
    mesh = core.MeshCollider(vertices=QUAD, triangles=[[0, 1, 2], (0, 2, 3)], friction=0.1)
    assert mesh.get_mesh_path() == ""
    vertices = mesh.get_world_vertices()
    assert [v.tolist() for v in vertices] == QUAD
    vertices[0][0] = 5
    assert mesh.get_world_vertices()[0].tolist() == [0, 0, 0]


@pytest.mark.parametrize("triangles, error", [
    ([[0, 1]], TypeError),
    ([[0, 1, 2, 3]], TypeError),
    ([[0, 1, 2.0]], TypeError),
    ([[0, 1, 4]], IndexError),
    ([[-1, 1, 2]], IndexError),
])
def test_mesh_collider_refuses_bad_triangles(triangles, error):
    with pytest.raises(error):
        core.MeshCollider(QUAD, triangles, 0.1)


def test_mesh_collider_from_file():
    path = os.path.join(DATA, "mesh_quad.obj")
    mesh = core.MeshCollider(mesh_path=path, friction=0.1)
    assert mesh.get_mesh_path() == path
    assert len(mesh.get_world_vertices()) > 0


def test_mesh_collider_missing_file():
    path = "/nonexistent/ball.obj"
    with pytest.raises(RuntimeError, match="^Could not load mesh: /nonexistent/ball.obj$"):
        core.MeshCollider(path, 0.1)


def _particles(*positions):
    return [core.Particle(p) for p in positions]


def test_spatial_hash_finds_neighbours_and_replaces_the_list():
    particles = _particles([0, 0, 0], [0.05, 0, 0], [1, 1, 1])
    grid = core.SpatialHash(table_size=10007, cell_size=0.1)
    grid.build(particles=particles)
    found = [42, 43]
    grid.query(particles=particles, pos=[0, 0, 0], radius=0.1, out_neighbors=found)
    assert found == [0, 1]
    grid.query(particles, [0, 0, 0], 0.0, found)
    assert found == []


def test_spatial_hash_before_build_answers_nothing():
    found = [7]
    core.SpatialHash(101, 0.1).query(_particles([0, 0, 0]), [0, 0, 0], 1.0, found)
    assert found == []


@pytest.mark.parametrize("count", [1, 3])
def test_spatial_hash_refuses_another_particle_list(count):
    grid = core.SpatialHash(101, 0.1)
    grid.build(_particles([0, 0, 0], [0.05, 0, 0]))
    found = [7]
    with pytest.raises(ValueError):
        grid.query(_particles(*[[0, 0, 0]] * count), [0, 0, 0], 1.0, found)
    assert found == [7]


@pytest.mark.parametrize("out", [(), None, np.array([1])])
def test_spatial_hash_needs_a_list_for_results(out):
    grid = core.SpatialHash(101, 0.1)
    with pytest.raises(TypeError):
        grid.query([], [0, 0, 0], 1.0, out)


@pytest.mark.parametrize("size", [0, -5])
def test_spatial_hash_table_size_below_one(size):
    with pytest.raises(ValueError):
        core.SpatialHash(size, 0.1)


def test_spatial_hash_refuses_non_particles():
    with pytest.raises(TypeError):
        core.SpatialHash(101, 0.1).build([core.Particle([0, 0, 0]), None])

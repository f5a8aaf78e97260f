"""Collider.distances: signed distances to each kind of collider where it is now."""
import numpy as np
import pytest
from distance_support import shape_distances

import _cloth_sdk_core as core
from kavri.pictures import collider_shapes

# A cube of side 0.6 about (0, 0.5, 0), faces counter-clockwise seen from outside.
CUBE = (np.array([[x, y, z] for x in (-0.3, 0.3) for y in (0.2, 0.8) for z in (-0.3, 0.3)]),
        np.array([[0, 1, 3], [0, 3, 2], [4, 6, 7], [4, 7, 5], [0, 4, 5], [0, 5, 1],
                  [2, 3, 7], [2, 7, 6], [0, 2, 6], [0, 6, 4], [1, 5, 7], [1, 7, 3]]))
TURN = [0.0, 0.0, np.sin(0.3), np.cos(0.3)]  # 0.6 rad about z


def moved(index, position, rotation=(0.0, 0.0, 0.0, 1.0)):
    return lambda world: world.move_collider(index, position, list(rotation))


def deformed(world):
    vertices, _ = CUBE
    bent = vertices * [1.5, 0.7, 1.0]
    bent[:, 1] += 0.3 * vertices[:, 0] ** 2
    world.deform_collider(0, bent)


def world_with(add, change):
    world = core.World()
    add(world)
    if change is not None:
        change(world)
    return world


KINDS = {
    "plane": lambda w: w.add_plane_collider([0, 0.2, 0], [0, 1, 0], 0.5, "floor"),
    "sphere": lambda w: w.add_sphere_collider([0.2, 0.5, 0], 0.4, 0.5, "ball"),
    "capsule": lambda w: w.add_capsule_collider([-0.5, 0.5, 0], [0.5, 0.6, 0.1], 0.2, 0.5, "bar"),
    "mesh": lambda w: w.add_collider(core.MeshCollider(CUBE[0], CUBE[1].tolist(), 0.5)),
}


@pytest.mark.parametrize("kind, change", [
    ("plane", None), ("plane", moved(0, [0.1, 0.3, 0.0], TURN)),
    ("sphere", None), ("sphere", moved(0, [-0.2, 0.6, 0.1])),
    ("capsule", None), ("capsule", moved(0, [0.0, 0.4, 0.2], TURN)),
    ("mesh", None), ("mesh", moved(0, [0.1, 0.2, -0.1], TURN)), ("mesh", deformed),
])
def test_distances_against_brute_force(kind, change):
    world = world_with(KINDS[kind], change)
    (collider,) = world.get_colliders()
    points = np.random.default_rng(5).uniform(-1.0, 1.5, (3000, 3))
    (shape,) = collider_shapes(world, {0: CUBE[1]})
    expected = shape_distances(shape, points)
    distances = collider.distances(points)
    assert distances.shape == (3000,) and distances.dtype == np.float64
    assert distances == pytest.approx(expected, abs=1e-12)
    assert (distances < 0).any() and (distances > 0).any()


@pytest.mark.parametrize("points, message", [
    ([0.0, 1.0, 2.0], r"must be an \(N, 3\) array, got shape \(3,\)"),
    ([[0.0, 1.0]], r"got shape \(1, 2\)"),
    (np.zeros((2, 3, 1)), r"got shape \(2, 3, 1\)"),
    ([[0.0, 0.0, 0.0], [0.0, np.nan, 0.0]], "point 1 is not finite"),
    ([[np.inf, 0.0, 0.0]], "point 0 is not finite"),
])
def test_distances_refuse_what_is_not_points(points, message):
    ball = core.SphereCollider([0.0, 0.0, 0.0], 1.0, 0.5)
    with pytest.raises(ValueError, match=message):
        ball.distances(points)


def test_distances_of_no_points_and_of_a_list():
    ball = core.SphereCollider([0.0, 0.0, 0.0], 1.0, 0.5)
    assert ball.distances(np.zeros((0, 3))).shape == (0,)
    assert ball.distances([[0, 0, 2], [0, 0, 0]]).tolist() == [1.0, -1.0]

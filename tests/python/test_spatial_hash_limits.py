"""The stand-alone spatial hash at the edges of what it can hold and scan."""
import math

import pytest

import _cloth_sdk_core as core

LARGEST_TABLE = 2**31 - 2


def _particles(*positions):
    return [core.Particle(p) for p in positions]


@pytest.mark.parametrize("size", [2**31 - 1, 2**31, 2**40, 0, -1])
def test_table_sizes_that_cannot_be_indexed_are_refused(size):
    with pytest.raises(ValueError, match="table size must be at least 1 and at most 2147483646"):
        core.SpatialHash(size, 0.1)


def test_the_largest_table_is_made_without_allocating():
    core.SpatialHash(LARGEST_TABLE, 0.1)


@pytest.mark.parametrize("cell_size, radius", [
    (1e-6, 1.0),       # two million cells per axis
    (1.0, 128.4),      # 258 cells per axis, just over 2**24 in all
    (1e-300, 1e300),   # quotients beyond any cell number
])
def test_a_block_too_large_to_scan_is_refused_and_the_list_kept(cell_size, radius):
    particles = _particles([0, 0, 0], [0.5, 0, 0])
    grid = core.SpatialHash(10007, cell_size)
    grid.build(particles)
    found = [7]
    with pytest.raises(ValueError, match="cells of the grid"):
        grid.query(particles, [0, 0, 0], radius, found)
    assert found == [7]


def test_a_large_scan_that_can_be_walked_finds_every_particle_within_the_radius():
    positions = [[x * 0.37, -x * 0.21, (x % 5) * 0.9] for x in range(-12, 13)]
    particles = _particles(*positions)
    grid = core.SpatialHash(10007, 0.05)
    grid.build(particles)
    centre, radius = [0.1, 0.2, 1.5], 4.9  # 197 cells per axis
    found = []
    grid.query(particles, centre, radius, found)
    within = {i for i, p in enumerate(positions) if math.dist(p, centre) < radius}
    assert set(found) == within
    assert 0 < len(within) < len(positions)
    # A smaller radius finds no more.
    smaller = []
    grid.query(particles, centre, 2.0, smaller)
    assert set(smaller) <= set(found)


@pytest.mark.parametrize("pos, radius", [
    ([math.nan, 0, 0], math.inf),
    ([0, 0, 0], math.nan),
])
def test_a_query_that_can_find_nothing_answers_an_empty_list(pos, radius):
    particles = _particles([0, 0, 0], [0.5, 0, 0])
    grid = core.SpatialHash(101, 0.1)
    grid.build(particles)
    found = [7]
    grid.query(particles, pos, radius, found)
    assert found == []

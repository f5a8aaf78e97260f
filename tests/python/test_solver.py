"""Solver: settings, constraint members with their keywords and defaults, refusals."""
import itertools
import math

import numpy as np
import pytest

import _cloth_sdk_core as core

CUBE_CORNERS = [[x, y, z] for x, y, z in itertools.product((0, 1), repeat=3)]
# Twelve outward-facing triangles over the corners above (index = 4x + 2y + z).
CUBE_TRIANGLES = [(0, 1, 3), (0, 3, 2), (4, 6, 7), (4, 7, 5), (0, 4, 5), (0, 5, 1),
                  (2, 3, 7), (2, 7, 6), (0, 2, 6), (0, 6, 4), (1, 5, 7), (1, 7, 3)]


def _solver_with(*positions):
    solver = core.Solver()
    for p in positions:
        solver.add_particle(core.Particle(p))
    return solver


def test_new_solver_settings():
    solver = core.Solver()
    assert (solver.get_substeps(), solver.get_iterations()) == (15, 2)
    assert (solver.get_frame(), solver.get_time()) == (0, 0.0)
    assert solver.get_particles() == []
    solver.set_substeps(substeps=4)
    solver.set_iterations(iterations=3)
    solver.set_collision_compliance(compliance=1e-6)
    assert (solver.get_substeps(), solver.get_iterations()) == (4, 3)


def test_update_advances_frame_and_time():
    solver = _solver_with([0, 0, 0])
    solver.update(world=core.World(), delta_time=0.5)
    solver.update(core.World(), 0.25)
    assert (solver.get_frame(), solver.get_time()) == (2, 0.75)


@pytest.mark.parametrize("dt", [0.0, -0.1, math.inf, -math.inf, math.nan])
def test_update_refuses_bad_frame_time(dt):
    solver = _solver_with([0, 0, 0])
    solver.update(core.World(), 0.1)
    with pytest.raises(ValueError):
        solver.update(core.World(), dt)
    assert (solver.get_frame(), solver.get_time()) == (1, 0.1)


def test_update_refuses_none_world():
    solver = _solver_with([0, 0, 0])
    with pytest.raises(TypeError):
        solver.update(None, 0.1)
    assert (solver.get_frame(), solver.get_time()) == (0, 0.0)


def test_keywords_of_the_constraint_members():
    corners = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]]
    solver = _solver_with(*corners)
    solver.add_distance_constraint(p1=0, p2=1, compliance=0.0)
    solver.add_bending_constraint(p1=0, p2=3, p3=1, p4=2, rest_angle=0.0, compliance=0.0)
    sphere = core.SphereCollider([5, 5, 5], 0.1, 0.0)
    solver.add_attachment(particle_id=1, collider=sphere, target_vertex_id=0)
    solver.add_pin(particle_id=0, target_position=[0, 0, 0])
    solver.unpin(particle_id=0)
    solver.remove_attachment(particle_id=1)
    world = core.World()
    world.add_force(core.GravityForce([0, -9.81, 0]))
    solver.update(world, 0.1)
    # Neither the pin nor the attachment holds anything any more: the whole sheet falls.
    drops = [c[1] - p.get_position()[1] for c, p in zip(corners, solver.get_particles())]
    assert min(drops) > 0.01


# Each member with its optional arguments left out, the point where a hard (compliance 0,
# rest length 0) link puts particle 0 against gravity, and the same call with a soft
# compliance, which must leave the particle elsewhere.
SPHERE_CENTRE = [0.0, 2.0, 0.0]


@pytest.mark.parametrize("add, target, soft", [
    (lambda s, c: s.add_pin(particle_id=0, target_position=[0, 2, 0]), [0, 2, 0],
     lambda s, c: s.add_pin(0, [0, 2, 0], 1.0)),
    (lambda s, c: s.add_attachment(particle_id=0, collider=c, target_vertex_id=0),
     SPHERE_CENTRE, lambda s, c: s.add_attachment(0, c, 0, 1.0, 0.0)),
    (lambda s, c: s.add_attachment_local(particle_id=0, collider=c, local_anchor=[0, 0.5, 0]),
     [0, 2.5, 0], lambda s, c: s.add_attachment_local(0, c, [0, 0.5, 0], 0.0, 0.25)),
    (lambda s, c: s.add_stitch(idA=0, idB=1), None, lambda s, c: s.add_stitch(0, 1, 1.0)),
], ids=["pin", "attachment", "attachment_local", "stitch"])
def test_optional_arguments_default_to_a_hard_link(add, target, soft):
    def run(link):
        solver = _solver_with([0, 1, 0], [1, 1, 0])
        link(solver, core.SphereCollider(SPHERE_CENTRE, 0.1, 0.0))
        world = core.World()
        world.add_force(core.GravityForce([0, -9.81, 0]))
        solver.update(world, 0.1)
        return [p.get_position() for p in solver.get_particles()]

    def reached(positions):
        goal = positions[1] if target is None else target
        return np.allclose(positions[0], goal, rtol=0, atol=1e-9)

    assert reached(run(add))
    assert not reached(run(soft))


@pytest.mark.parametrize("call", [
    lambda s: s.add_distance_constraint(0, 1),
    lambda s: s.add_stitch(p1=0, p2=1),
    lambda s: s.add_pin(0.0, [0, 0, 0]),
    lambda s: s.add_particle(None),
    lambda s: s.add_particle([0, 0, 0]),
    lambda s: s.add_volume_constraint([None], [], 0.0),
])
def test_refused_arguments(call):
    with pytest.raises(TypeError):
        call(_solver_with([0, 0, 0], [1, 0, 0]))


@pytest.mark.parametrize("call", [
    lambda s, c: s.add_distance_constraint(0, 2, 0.0),
    lambda s, c: s.add_bending_constraint(0, 1, 0, -1, 0.0, 0.0),
    lambda s, c: s.add_pin(2, [0, 0, 0]),
    lambda s, c: s.add_stitch(-1, 0),
    lambda s, c: s.add_attachment(5, c, 0),
    lambda s, c: s.add_attachment_local(2, c, [0, 0, 0]),
    lambda s, c: s.add_volume_constraint([core.Triangle(0, 1, 9)], [], 0.0),
])
def test_indices_outside_the_particles(call):
    solver = _solver_with([0, 0, 0], [1, 0, 0])
    with pytest.raises(IndexError):
        call(solver, core.SphereCollider([0, 0, 0], 1.0, 0.0))
    solver.update(core.World(), 0.1)
    assert all(np.isfinite(p.get_position()).all() for p in solver.get_particles())


@pytest.mark.parametrize("call", [
    lambda s: s.add_attachment(0, None, 0),
    lambda s: s.add_attachment_local(0, None, [0, 0, 0]),
])
def test_attachments_need_a_collider(call):
    solver = _solver_with([0, 0, 0])
    with pytest.raises(TypeError):
        call(solver)
    solver.update(core.World(), 0.1)


def test_attachment_keeps_its_collider_alive():
    solver = _solver_with([0, 0, 0])
    solver.add_attachment_local(0, core.SphereCollider([0, 2, 0], 0.1, 0.0), [0, 0, 0])
    solver.update(core.World(), 1 / 60)
    assert np.allclose(solver.get_particles()[0].get_position(), [0, 2, 0])


@pytest.mark.parametrize("triangles", [CUBE_TRIANGLES, [(a, c, b) for a, b, c in CUBE_TRIANGLES]])
def test_volume_of_a_unit_cube(triangles):
    solver = _solver_with(*CUBE_CORNERS)
    particles = [core.Particle(p) for p in CUBE_CORNERS]
    rest = solver.add_volume_constraint(
        triangles=[core.Triangle(*t) for t in triangles], particles=particles, compliance=0.0)
    assert rest == pytest.approx(1.0)


def test_soft_reset_and_clear():
    solver = _solver_with([0, 0, 0])
    world = core.World()
    world.add_force(core.GravityForce([0, -9.81, 0]))
    solver.update(world, 0.1)
    solver.soft_reset()
    assert solver.get_particles()[0].get_position().tolist() == [0, 0, 0]
    assert (solver.get_frame(), solver.get_time()) == (0, 0.0)
    solver.update(world, 0.1)
    solver.clear()
    assert solver.get_particles() == [] and solver.get_frame() == 0


def _held_particle(kind, compliance):
    """A particle of mass 1 at [0, 1, 0] under gravity, pinned or attached there softly."""
    solver, world = _solver_with([0, 1, 0]), core.World()
    world.add_force(core.GravityForce([0, -9.81, 0]))
    if kind == "pin":
        solver.add_pin(0, [0, 1, 0], compliance)
    else:
        sphere = core.SphereCollider([0, 1.5, 0], 0.1, 0.0)
        world.add_collider(sphere)
        solver.add_attachment_local(0, sphere, [0, -0.5, 0], compliance, 0.0)
    return solver, world


@pytest.mark.parametrize("compliance", [1e-6, 1e-4])
@pytest.mark.parametrize("kind", ["pin", "attachment"])
def test_soft_hold_settles_like_a_spring(kind, compliance):
    # A compliant hold under a steady load gives way by about compliance x load and then
    # stays there: it does not keep sinking from frame to frame.
    solver, world = _held_particle(kind, compliance)
    particle = solver.get_particles()[0]
    spring_sag = compliance * 9.81
    sags = []
    for seconds in (5, 10):
        while solver.get_frame() < 60 * seconds:
            solver.update(world, 1 / 60)
        sags.append(1.0 - particle.get_position()[1])
    assert all(0 < sag < 2 * spring_sag for sag in sags), sags
    assert abs(sags[1] - sags[0]) < 1e-3 * spring_sag, sags

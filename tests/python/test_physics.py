"""Particles built in Python, constraints, forces and the shared conversions of arguments."""
import numpy as np
import pytest

import _cloth_sdk_core as core


def test_particle_starts_at_rest():
    p = core.Particle([0, 1, 2])
    assert p.get_position().tolist() == [0, 1, 2]
    assert p.get_old_position().tolist() == [0, 1, 2]
    assert p.get_inverse_mass() == 1.0
    assert p.get_velocity(0.5).tolist() == [0, 0, 0]


def test_particle_velocity_and_integration():
    p = core.Particle([0, 1, 2])
    p.set_position([1, 1, 2])
    assert p.get_velocity(0.5).tolist() == [2, 0, 0]
    assert p.get_velocity(0.0).tolist() == [0, 0, 0]
    p.add_force([0, -1, 0])
    p.integrate(0.5)
    assert np.allclose(p.get_position(), [1.99, 0.75, 2])
    assert p.get_old_position().tolist() == [1, 1, 2]
    p.integrate(0.5)
    assert np.allclose(p.get_position(), [2.9701, 0.5025, 2])
    p.set_old_position(old_position=[0, 0, 0])
    assert p.get_old_position().tolist() == [0, 0, 0]


def test_particle_velocity_takes_its_time_step_by_position_only():
    with pytest.raises(TypeError):
        core.Particle([0, 0, 0]).get_velocity(dt=0.5)


def test_immovable_particle_stays():
    p = core.Particle([0, 0, 0])
    p.set_inverse_mass(inverse_mass=0.0)
    p.add_force([0, -10, 0])
    p.integrate(0.1)
    assert p.get_position().tolist() == [0, 0, 0]
    assert p.get_old_position().tolist() == [0, 0, 0]


def test_vector_results_are_copies():
    p = core.Particle([1, 2, 3])
    pos = p.get_position()
    assert pos.dtype == np.float64 and pos.shape == (3,)
    pos[0] = 99
    assert p.get_position().tolist() == [1, 2, 3]


@pytest.mark.parametrize("value", [[0, 1, 2], (0, 1, 2), np.array([[0.0], [1.0], [2.0]]),
                                   np.array([0, 1, 2], dtype=np.int32)])
def test_three_vectors_accepted(value):
    assert core.Particle(value).get_position().tolist() == [0, 1, 2]


@pytest.mark.parametrize("value", [np.zeros((1, 3)), [0, 1, 2, 3], [0, 1], None, "abc"])
def test_three_vectors_refused(value):
    with pytest.raises(TypeError):
        core.Particle(value)


def test_numbers_convert_as_declared():
    p = core.Particle([0, 0, 0])
    p.set_inverse_mass(2)
    assert p.get_inverse_mass() == 2.0 and isinstance(p.get_inverse_mass(), float)
    p.set_inverse_mass(np.float32(0.5))
    assert p.get_inverse_mass() == 0.5
    assert core.Triangle(np.int64(1), 2, 3).a == 1
    with pytest.raises(TypeError):
        core.Triangle(2.0, 0, 0)


def test_gravity_force_copies_in_and_out():
    g = [0, -9.81, 0]
    force = core.GravityForce(gravity=g)
    g[1] = 0
    out = force.get_gravity()
    out[1] = 5
    assert force.get_gravity().tolist() == [0, -9.81, 0]
    force.set_gravity([0, -1, 0])
    assert force.get_gravity().tolist() == [0, -1, 0]


def test_aerodynamic_force_faces():
    core.AerodynamicForce(faces=[], wind_velocity=[1, 0, 0], air_density=1.2)
    core.AerodynamicForce([core.AeroFace(0, 1, 2)], [1, 0, 0], 1.2)
    with pytest.raises(TypeError):
        core.AerodynamicForce([core.AeroFace(0, 1, 2), None], [1, 0, 0], 1.2)
    with pytest.raises(TypeError):
        core.AerodynamicForce([core.Triangle(0, 1, 2)], [1, 0, 0], 1.2)


def test_constraints_construct_by_keyword_and_reset():
    d = core.DistanceConstraint(idA=0, idB=1, restLength=1.0, compliance=0.0)
    d.reset_lambda()
    b = core.BendingConstraint(idA=0, idB=1, idC=2, idD=3, restAngle=0.5, compliance=0.0)
    b.reset_lambda()
    assert isinstance(d, core.Constraint) and isinstance(b, core.Constraint)
    with pytest.raises(TypeError):
        core.DistanceConstraint(id_a=0, idB=1, restLength=1.0, compliance=0.0)


@pytest.mark.parametrize("third", [5, np.int32(5), [0, 0.1, 0], (0, 0.1, 0)])
def test_attachment_forms(third):
    sphere = core.SphereCollider([0, 0, 0], 1.0, 0.1)
    a = core.AttachmentConstraint(3, sphere, third)
    assert a.get_particle_id() == 3
    core.AttachmentConstraint(particle_id=3, collider=sphere, target_vertex_id=5,
                              compliance=0.1, rest_length=0.2)
    core.AttachmentConstraint(particle_id=3, collider=sphere, local_anchor=[0, 0, 0])


@pytest.mark.parametrize("third", [5.0, "x", [0, 0]])
def test_attachment_refuses_other_third_arguments(third):
    sphere = core.SphereCollider([0, 0, 0], 1.0, 0.1)
    with pytest.raises(TypeError, match=r"1\. _cloth_sdk_core.AttachmentConstraint\(.*\n    2\. "):
        core.AttachmentConstraint(3, sphere, third)


def test_attachment_refuses_none_collider():
    with pytest.raises(TypeError):
        core.AttachmentConstraint(3, None, 5)
    with pytest.raises(TypeError):
        core.AttachmentConstraint(3, None, [0, 0, 0])


# Inputs for the 3-vector setters, which read some forms directly: each must give exactly what
# the general conversion (the one `Particle(...)` uses) gives, value bits or exception alike.
SETTER_INPUTS = {
    "list of floats": [0.25, -0.5, 1.0],
    "tuple of floats": (0.25, -0.5, 1.0),
    "list of ints": [1, -2, 3],
    "ints and floats": [1, 2.5, -3],
    "signed zeros": [-0.0, 0.0, -0.0],
    "ints past 2**53": [2**53 + 1, -(2**53) - 1, 2**63],
    "bools": [True, False, True],
    "numpy scalars": [np.float64(0.1), np.float32(0.1), np.int64(7)],
    "string item": [0.1, "2", 3],
    "None item": [None, 0, 0],
    "float64 (3,)": np.array([0.1, 0.2, 0.3]),
    "float64 (3, 1)": np.array([[0.1], [0.2], [0.3]]),
    "strided view": np.arange(6.0)[::-2],
    "column of a wider array": np.arange(6.0).reshape(3, 2)[:, 1:],
    "float32": np.array([0.1, 0.2, 0.3], dtype=np.float32),
    "big-endian float64": np.array([0.1, 0.2, 0.3], dtype=">f8"),
    "int32 array": np.array([1, 2, 3], dtype=np.int32),
    "NaN in a list": [float("nan"), 0.0, 0.0],
    "infinity in an array": np.array([0.0, -np.inf, 0.0]),
    "two items": [0.0, 1.0],
    "four items": (0.0, 1.0, 2.0, 3.0),
    "nested list": [[1.0, 2.0, 3.0]],
    "float64 (1, 3)": np.zeros((1, 3)),
    "float64 (3, 3)": np.zeros((3, 3)),
    "float64 (3, 1, 1)": np.zeros((3, 1, 1)),
    "None": None,
    "a number": 3.0,
}

SETTERS = {"set_position": "position", "set_old_position": "old_position", "add_force": "force"}


def general_outcome(value):
    try:
        return "ok", core.Particle(value).get_position()
    except (TypeError, ValueError) as error:
        return type(error), None


def observed(particle, method):
    if method == "add_force":
        particle.integrate(1.0)
        return particle.get_position()
    return getattr(particle, method.replace("set_", "get_"))()


@pytest.mark.parametrize("kind", ["view", "own"])
@pytest.mark.parametrize("method", SETTERS)
@pytest.mark.parametrize("value", SETTER_INPUTS.values(), ids=SETTER_INPUTS.keys())
def test_vector_setters_match_the_general_conversion(value, method, kind):
    def particle():
        if kind == "own":
            return core.Particle([9, 9, 9])
        solver = core.Solver()
        solver.add_particle(core.Particle([9, 9, 9]))
        return solver.get_particles()[0]

    outcome, expected = general_outcome(value)
    target = particle()
    if outcome == "ok":
        getattr(target, method)(value)
        twin = particle()
        getattr(twin, method)(expected)
        assert observed(target, method).tobytes() == observed(twin, method).tobytes()
        return
    with pytest.raises(outcome) as raised:
        getattr(target, method)(value)
    if outcome is ValueError:
        assert str(raised.value) == f"Particle.{method}: {SETTERS[method]} must be three " \
                                    "finite numbers"
    else:
        assert str(raised.value).startswith(f"{method}(): incompatible function arguments")
    assert target.get_position().tolist() == [9, 9, 9]

"""What a script sees of the module itself: names, order, bases, constructors, signatures."""
import inspect

import pytest

import _cloth_sdk_core as core

# Registration order of the engine classes, then of the file classes.
ENGINE_TYPES = [
    "Triangle", "PinMode", "Pin", "ClothMaterial", "AeroFace", "FabricInfo", "ColliderInfo",
    "SceneHeader", "StateInfo", "Force", "GravityForce", "AerodynamicForce", "Particle",
    "Constraint", "DistanceConstraint", "BendingConstraint", "AttachmentConstraint", "Collider",
    "PlaneCollider", "SphereCollider", "CapsuleCollider", "MeshCollider", "SpatialHash", "World",
    "Solver", "ClothMesh", "Cloth",
]
FILE_TYPES = ["OBJLoader", "ConfigLoader", "SceneLoader", "SceneExporter", "StateSerializer",
              "Logger", "AlembicExporter", "OBJExporter"]

BASES = {
    "GravityForce": "Force", "AerodynamicForce": "Force",
    "DistanceConstraint": "Constraint", "BendingConstraint": "Constraint",
    "AttachmentConstraint": "Constraint",
    "PlaneCollider": "Collider", "SphereCollider": "Collider", "CapsuleCollider": "Collider",
    "MeshCollider": "Collider",
}

NO_CONSTRUCTOR = ["Force", "Constraint", "Collider", "FabricInfo", "ColliderInfo", "SceneHeader",
                  "StateInfo"]


def test_module_docstring():
    assert core.__doc__ == "Kavri: Professional XPBD Simulation Engine"


def test_types_in_registration_order():
    names = [n for n, v in vars(core).items() if isinstance(v, type)]
    assert names == ENGINE_TYPES + FILE_TYPES


def test_module_holds_only_its_types():
    public = [n for n in vars(core) if not n.startswith("__")]
    assert sorted(public) == sorted(ENGINE_TYPES + FILE_TYPES)


def test_module_has_no_functions():
    assert not [n for n, v in vars(core).items() if callable(v) and not isinstance(v, type)]


@pytest.mark.parametrize("name", ENGINE_TYPES)
def test_bases(name):
    cls = getattr(core, name)
    own_bases = [b for b in cls.__mro__[1:] if b.__module__ == core.__name__]
    expected = [getattr(core, BASES[name])] if name in BASES else []
    assert own_bases == expected


@pytest.mark.parametrize("name", NO_CONSTRUCTOR)
def test_classes_without_constructor(name):
    with pytest.raises(TypeError, match=f"^_cloth_sdk_core.{name}: No constructor defined!$"):
        getattr(core, name)()


def _instances():
    material = core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01)
    sphere = core.SphereCollider([0, 0, 0], 1.0, 0.1)
    return {
        "Triangle": lambda: core.Triangle(0, 1, 2),
        "PinMode": lambda: core.PinMode.NONE,
        "Pin": lambda: core.Pin(core.PinMode.NONE, 0.0, 0.1),
        "ClothMaterial": lambda: material,
        "AeroFace": lambda: core.AeroFace(0, 1, 2),
        "GravityForce": lambda: core.GravityForce([0, -9.81, 0]),
        "AerodynamicForce": lambda: core.AerodynamicForce([], [1, 0, 0], 1.2),
        "Particle": lambda: core.Particle([0, 0, 0]),
        "DistanceConstraint": lambda: core.DistanceConstraint(0, 1, 1.0, 0.0),
        "BendingConstraint": lambda: core.BendingConstraint(0, 1, 2, 3, 0.0, 0.0),
        "AttachmentConstraint": lambda: core.AttachmentConstraint(0, sphere, 0),
        "PlaneCollider": lambda: core.PlaneCollider([0, 0, 0], [0, 1, 0], 0.3),
        "SphereCollider": lambda: sphere,
        "CapsuleCollider": lambda: core.CapsuleCollider(0.1, [0, 0, 0], [0, 1, 0], 0.3),
        "MeshCollider": lambda: core.MeshCollider([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 1, 2]], 0.1),
        "SpatialHash": lambda: core.SpatialHash(101, 0.1),
        "World": core.World,
        "Solver": core.Solver,
        "ClothMesh": core.ClothMesh,
        "Cloth": lambda: core.Cloth("c", material),
    }


@pytest.mark.parametrize("name", sorted(_instances()))
def test_instances_take_no_new_attributes(name):
    obj = _instances()[name]()
    assert type(obj).__name__ == name
    with pytest.raises(AttributeError):
        obj.not_a_member = 1


@pytest.mark.parametrize("member, text", [
    (core.World.add_cloth, "cloth: Kavri::Cloth"),
    (core.World.get_cloths, "-> List[Kavri::Cloth]"),
    (core.World.add_collider, "collider: _cloth_sdk_core.Collider"),
    (core.AttachmentConstraint.__init__, "1. __init__(self: _cloth_sdk_core.AttachmentConstraint, "
     "particle_id: int, collider: Kavri::Collider, target_vertex_id: int"),
    (core.AttachmentConstraint.__init__, "collider: Kavri::Collider, local_anchor: "
     "numpy.ndarray[numpy.float64[3, 1]]"),
    (core.ClothMesh.init_grid, "out_cloth: Kavri::Cloth, solver: _cloth_sdk_core.Solver"),
    (core.ClothMesh.build_from_mesh, "out_cloth: Kavri::Cloth, solver: _cloth_sdk_core.Solver"),
    (core.Solver.add_attachment, "collider: _cloth_sdk_core.Collider"),
    (core.Solver.get_particles, "-> List[_cloth_sdk_core.Particle]"),
    (core.Particle.get_velocity, "get_velocity(self: _cloth_sdk_core.Particle, arg0: float)"),
    (core.World.move_collider, "new_rotation: numpy.ndarray[numpy.float64[4, 1]]"),
])
def test_generated_signatures(member, text):
    assert text in member.__doc__


def test_overload_mismatch_message():
    with pytest.raises(TypeError) as error:
        core.Triangle(1, 2.0, 3)
    assert str(error.value) == (
        "__init__(): incompatible constructor arguments. The following argument types are "
        "supported:\n    1. _cloth_sdk_core.Triangle(a: int, b: int, c: int)\n\n"
        "Invoked with: 1, 2.0, 3")


@pytest.mark.parametrize("call, error", [
    (lambda: core.Solver().update(core.World(), 0.0), ValueError),            # invalid_argument
    (lambda: core.Solver().add_pin(0, [0, 0, 0]), IndexError),                # out_of_range
    (lambda: core.ClothMesh().init_grid(-1, 2, 0.1, core.Cloth(
        "c", core.ClothMaterial(0.1, 0, 0, 0)), core.Solver()), ValueError),  # length_error
    (lambda: core.MeshCollider("/nonexistent/mesh.obj", 0.1), RuntimeError),  # runtime_error
])
def test_engine_exceptions_map_to_python(call, error):
    with pytest.raises(error):
        call()


def test_members_have_signature_docstrings_only():
    doc = inspect.getdoc(core.Solver.update)
    assert doc == "update(self: _cloth_sdk_core.Solver, world: _cloth_sdk_core.World, " \
                  "delta_time: float) -> None"

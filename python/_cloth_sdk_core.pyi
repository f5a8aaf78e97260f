"""Kavri: Professional XPBD Simulation Engine.

Lengths are in metres, times in seconds, angles in radians, all in the world frame unless a
docstring says otherwise. Rotations are quaternions [x, y, z, w], used exactly as given (never
normalised). Particle indices are solver indices (positions in `Solver.get_particles()`) unless
a docstring says otherwise.
"""
from typing import (
    Any,
    ClassVar,
    Dict,
    List,
    NoReturn,
    Optional,
    Sequence,
    SupportsFloat,
    SupportsIndex,
    Tuple,
    TypedDict,
    TypeVar,
    Union,
    overload,
)

import numpy
import numpy.typing

# Float arguments are SupportsFloat: the module takes anything float() takes but a str (an int,
# a NumPy float32 or integer). What a vector argument accepts: three (or, for a rotation, four)
# such numbers as a list, a tuple or a NumPy array of shape (n,) or (n, 1).
_Real = Union[numpy.floating[Any], numpy.integer[Any]]
_RealArray = numpy.typing.NDArray[_Real]
_Vector3Like = Union[Sequence[SupportsFloat], _RealArray]
_QuaternionLike = Union[Sequence[SupportsFloat], _RealArray]
# Vector results are new float64 arrays of shape (3,) or (4,) holding a copy.
_Vector3 = numpy.typing.NDArray[numpy.float64]
_Quaternion = numpy.typing.NDArray[numpy.float64]
# A new float64 array of any shape, holding a copy.
_FloatArray = numpy.typing.NDArray[numpy.float64]
# A scene's shot as World.get_shot gives it: frame f lies at f / fps seconds.
class _Shot(TypedDict):
    fps: float
    start: int
    end: int
    preroll: int

# An (N, 3) block of positions, or N [x, y, z] rows as nested sequences.
_PositionsLike = Union[Sequence[Sequence[SupportsFloat]], _RealArray]
# Index, count and size arguments are SupportsIndex: the module takes an int or anything with
# __index__ (a NumPy integer such as np.argmax's result, a bool); a float is refused. Index
# sequences are sequences of those or NumPy integer arrays.
_IntegerArray = numpy.typing.NDArray[numpy.integer[Any]]
_IndexSequence = Union[Sequence[SupportsIndex], _IntegerArray]
# One index sequence per mesh; the outer container must be a list, its elements may differ
# from call to call (a TypeVar, so that a list of lists of int is accepted as it is; the price:
# mypy joins an inner list literal mixing ints and NumPy integers to object, so make that an
# array).
_FaceLists = TypeVar("_FaceLists", bound=_IndexSequence)
_ParticleLists = TypeVar("_ParticleLists", bound=_IndexSequence)
# A mesh's texture coordinates, or None: (K, 2) values and one index per face-list entry. The
# outer container must be a list; a TypeVar for the same reason as above.
_UvValuesLike = Union[Sequence[Sequence[SupportsFloat]], _RealArray]
_MeshUvs = TypeVar("_MeshUvs", bound=Optional[Tuple[_UvValuesLike, _IndexSequence]])

# Stand-ins for what pybind11 gives every class of the module at runtime: the common base
# pybind11_builtins.pybind11_object and its metaclass pybind11_builtins.pybind11_type.
class _Pybind11Type(type): ...
class _Pybind11Object(metaclass=_Pybind11Type): ...

class Triangle(_Pybind11Object):
    """Three solver particle indices of one triangle (of a cloth or a volume constraint)."""

    def __init__(self, a: SupportsIndex, b: SupportsIndex, c: SupportsIndex) -> None:
        """Make a triangle of the solver particles a, b and c (stored unchecked)."""
    @property
    def a(self) -> int:
        """Solver index of the first corner."""
    @a.setter
    def a(self, value: SupportsIndex) -> None: ...
    @property
    def b(self) -> int:
        """Solver index of the second corner."""
    @b.setter
    def b(self, value: SupportsIndex) -> None: ...
    @property
    def c(self) -> int:
        """Solver index of the third corner."""
    @c.setter
    def c(self, value: SupportsIndex) -> None: ...

class PinMode(_Pybind11Object):
    """Which particles a cloth's pin setting asks a script to pin; compares equal to its int."""

    TOP_CORNERS: ClassVar[PinMode]
    """Pin the left- and rightmost particles within the threshold of the highest (value 1)."""
    BY_HEIGHT: ClassVar[PinMode]
    """Pin every particle within the threshold of the highest one (value 2)."""
    NONE: ClassVar[PinMode]
    """Pin nothing (value 0)."""
    __members__: ClassVar[Dict[str, PinMode]]
    """The named values by name: TOP_CORNERS, BY_HEIGHT, NONE."""

    def __init__(self, value: SupportsIndex) -> None:
        """The mode with this number (0 to 2 are named; others have the name "???")."""
    def __eq__(self, other: object) -> bool:
        """True for a mode or an int with the same number."""
    def __ne__(self, other: object) -> bool:
        """False for a mode or an int with the same number."""
    def __hash__(self) -> int:
        """Hashes like its number."""
    def __int__(self) -> int:
        """The mode's number."""
    def __index__(self) -> int:
        """The mode's number, so a mode works wherever an int is wanted."""
    def __repr__(self) -> str:
        """Text such as <PinMode.NONE: 0>."""
    def __str__(self) -> str:
        """Text such as PinMode.NONE."""
    def __getstate__(self) -> int:
        """The number, for pickling and copying."""
    def __setstate__(self, state: SupportsIndex) -> None:
        """Restore from the number, for unpickling."""
    @property
    def name(self) -> str:
        """The mode's name ("???" for a number without one)."""
    @property
    def value(self) -> int:
        """The mode's number."""

class Pin(_Pybind11Object):
    """A cloth's pin setting (mode, compliance, threshold): recorded with the cloth and scenes."""

    def __init__(self, mode: PinMode, compliance: SupportsFloat, threshold: SupportsFloat) -> None:
        """A setting: which particles to pin, the pins' compliance, the height band in metres."""
    def get_pin_mode(self) -> PinMode:
        """Which particles the setting asks for."""
    def get_compliance(self) -> float:
        """Compliance of the pins in m/N (0 holds rigidly)."""
    def get_threshold(self) -> float:
        """Height band below the highest particle, in metres, from which pins are chosen."""
    def set_mode(self, pin_mode: PinMode) -> None:
        """Set which particles the setting asks for."""
    def set_compliance(self, compliance: SupportsFloat) -> None:
        """Set the pins' compliance in m/N (a finite number)."""
    def set_threshold(self, threshold: SupportsFloat) -> None:
        """Set the height band in metres (a finite number)."""
    def get_attach_to(self) -> str:
        """The collider the pinned particles follow, by name ("" holds them still in the world)."""
    def set_attach_to(self, name: str) -> None:
        """Name the collider the pinned particles follow ("" for none)."""

class ClothMaterial(_Pybind11Object):
    """Density and compliances of a cloth, shared by every cloth given this object."""

    def __init__(
        self,
        density: SupportsFloat,
        structural: SupportsFloat,
        shear: SupportsFloat,
        bending: SupportsFloat,
    ) -> None:
        """A material: density in kg/m^2, then the stretch, shear and bending compliances."""
    @property
    def density(self) -> float:
        """Mass per area in kg/m^2, read when a cloth is built."""
    @density.setter
    def density(self, value: SupportsFloat) -> None: ...
    @property
    def structural_compliance(self) -> float:
        """Compliance of the edge (stretch) constraints in m/N (0 is rigid)."""
    @structural_compliance.setter
    def structural_compliance(self, value: SupportsFloat) -> None: ...
    @property
    def shear_compliance(self) -> float:
        """Compliance of the diagonal (shear) constraints in m/N."""
    @shear_compliance.setter
    def shear_compliance(self, value: SupportsFloat) -> None: ...
    @property
    def bending_compliance(self) -> float:
        """Compliance of the bending hinges."""
    @bending_compliance.setter
    def bending_compliance(self, value: SupportsFloat) -> None: ...

class AeroFace(_Pybind11Object):
    """Three solver particle indices of one face that an AerodynamicForce acts on."""

    def __init__(self, a: SupportsIndex, b: SupportsIndex, c: SupportsIndex) -> None:
        """Make a face of the solver particles a, b and c (stored unchecked)."""
    @property
    def a(self) -> int:
        """Solver index of the first corner."""
    @a.setter
    def a(self, value: SupportsIndex) -> None: ...
    @property
    def b(self) -> int:
        """Solver index of the second corner."""
    @b.setter
    def b(self, value: SupportsIndex) -> None: ...
    @property
    def c(self) -> int:
        """Solver index of the third corner."""
    @c.setter
    def c(self, value: SupportsIndex) -> None: ...

class FabricInfo(_Pybind11Object):
    """Read-only summary of one fabric of a scene file (from SceneHeader.fabrics)."""

    def __init__(self, *args: NoReturn, **kwargs: NoReturn) -> None:
        """No constructor (TypeError): FabricInfo objects come from SceneHeader.fabrics."""
    @property
    def name(self) -> str:
        """The fabric's name ("cloth" when the file gives none)."""
    @property
    def type(self) -> str:
        """The fabric's type: "grid" (also when the file gives none) or "mesh"."""
    @property
    def rows(self) -> int:
        """Grid rows (0 when the file gives none)."""
    @property
    def cols(self) -> int:
        """Grid columns (0 when the file gives none)."""
    @property
    def spacing(self) -> float:
        """Grid spacing in metres (a 32-bit value widened to float)."""
    @property
    def source(self) -> str:
        """A mesh fabric's OBJ file name, without folder and extension."""
    @property
    def material(self) -> str:
        """The material preset's name, "custom_material" inline or "default_material"."""
    @property
    def pin_mode(self) -> str:
        """The pin mode as text: "top_corners", "by_height" or "none"."""

class ColliderInfo(_Pybind11Object):
    """Read-only summary of one collider of a scene file (from SceneHeader.colliders)."""

    def __init__(self, *args: NoReturn, **kwargs: NoReturn) -> None:
        """No constructor (TypeError): ColliderInfo objects come from SceneHeader.colliders."""
    @property
    def name(self) -> str:
        """The collider's name."""
    @property
    def type(self) -> str:
        """The collider's type: "plane", "sphere", "capsule", "mesh" ("unknown" when absent)."""
    @property
    def summary(self) -> str:
        """Its shape as text, such as "center: (0.00, 0.70, 0.00)  radius: 0.40"."""

class SceneHeader(_Pybind11Object):
    """Read-only summary of a scene file (from SceneLoader.get_scene_header); no constructor."""

    def __init__(self, *args: NoReturn, **kwargs: NoReturn) -> None:
        """No constructor (TypeError): use SceneLoader.get_scene_header."""
    @property
    def version(self) -> float:
        """The file's format version (a 32-bit value widened to float; 1.0 when absent)."""
    @property
    def name(self) -> str:
        """The scene's name."""
    @property
    def physics_preset(self) -> str:
        """The physics preset's path, "custom" for inline physics, "default" for none."""
    @property
    def shot(self) -> str:
        """The scene's shot as "24 fps, frames 1001-1072, pre-roll 24"; "" without one."""
    @property
    def fabrics(self) -> List[FabricInfo]:
        """A new list of the scene's fabrics, in file order."""
    @property
    def colliders(self) -> List[ColliderInfo]:
        """A new list of the scene's colliders, in file order."""

class StateInfo(_Pybind11Object):
    """Header of a snapshot file (from StateSerializer.get_state_info); no constructor."""

    def __init__(self, *args: NoReturn, **kwargs: NoReturn) -> None:
        """No constructor (TypeError): use StateSerializer.get_state_info."""
    @property
    def version(self) -> int:
        """The snapshot layout version: 3 with turned or deformed colliders, 2 otherwise."""
    @property
    def frame(self) -> int:
        """The solver's frame counter when saved."""
    @property
    def timestamp(self) -> float:
        """The simulated time in seconds when saved (not a wall-clock time)."""
    @property
    def particle_count(self) -> int:
        """The number of solver particles saved."""

class Force(_Pybind11Object):
    """Base of the forces a World applies every substep; no constructor."""

    def __init__(self, *args: NoReturn, **kwargs: NoReturn) -> None:
        """No constructor (TypeError): make a GravityForce or an AerodynamicForce."""

class GravityForce(Force):
    """Pulls every movable particle with a vector times its inverse mass (full g at mass 1)."""

    def __init__(self, gravity: _Vector3Like) -> None:
        """Gravity of this vector in m/s^2 at mass 1, e.g. [0, -9.81, 0]."""
    def set_gravity(self, gravity: _Vector3Like) -> None:
        """Replace the vector (m/s^2 at mass 1); a force in a world uses it from the next step."""
    def get_gravity(self) -> _Vector3:
        """A copy of the vector in m/s^2 (at mass 1)."""

class AerodynamicForce(Force):
    """Pressure drag of a gusting wind on triangle faces, on a gust clock of its own."""

    def __init__(
        self, faces: Sequence[AeroFace], wind_velocity: _Vector3Like, air_density: SupportsFloat
    ) -> None:
        """Wind (m/s) on copies of these faces (solver indices, e.g. Cloth.get_aerofaces())."""

class Particle(_Pybind11Object):
    """A particle: a stand-alone value, or a live view of a solver's particle."""

    def __init__(self, initial_pos: _Vector3Like) -> None:
        """A stand-alone particle at rest at this position, inverse mass 1."""
    def get_position(self) -> _Vector3:
        """A copy of the position in metres."""
    def set_position(self, position: _Vector3Like) -> None:
        """Move the particle; the old position stays, so the implied velocity changes."""
    def get_old_position(self) -> _Vector3:
        """A copy of the position before the last substep, in metres."""
    def set_old_position(self, old_position: _Vector3Like) -> None:
        """Set the position before the last substep, in metres."""
    def get_inverse_mass(self) -> float:
        """1 / mass (0 for an immovable particle)."""
    def set_inverse_mass(self, inverse_mass: SupportsFloat) -> None:
        """Set 1 / mass; 0 makes the particle immovable."""
    def get_velocity(self, dt: SupportsFloat, /) -> _Vector3:
        """(position - old position) / dt in m/s; pass the substep length, by position only."""
    def add_force(self, force: _Vector3Like) -> None:
        """Add force x inverse mass to the particle's accumulator for its next integration."""
    def integrate(self, dt: SupportsFloat) -> None:
        """One damped Verlet step of dt seconds for this particle alone."""

class Constraint(_Pybind11Object):
    """Base of the stand-alone constraint objects; no constructor."""

    def __init__(self, *args: NoReturn, **kwargs: NoReturn) -> None:
        """No constructor (TypeError): make one of the derived constraints."""
    def reset_lambda(self) -> None:
        """Set the constraint's Lagrange multiplier to 0."""

class DistanceConstraint(Constraint):
    """A stand-alone distance constraint between two particles (not part of any solver)."""

    def __init__(
        self,
        idA: SupportsIndex,
        idB: SupportsIndex,
        restLength: SupportsFloat,
        compliance: SupportsFloat,
    ) -> None:
        """Keep particles idA and idB restLength metres apart with this compliance."""

class BendingConstraint(Constraint):
    """A stand-alone bending hinge over four particles (not part of any solver)."""

    def __init__(
        self,
        idA: SupportsIndex,
        idB: SupportsIndex,
        idC: SupportsIndex,
        idD: SupportsIndex,
        restAngle: SupportsFloat,
        compliance: SupportsFloat,
    ) -> None:
        """Hinge idA-idB with wings idC, idD, kept at the fold angle restAngle (radians)."""

class AttachmentConstraint(Constraint):
    """A stand-alone attachment of a particle to a collider (not part of any solver)."""

    @overload
    def __init__(
        self,
        particle_id: SupportsIndex,
        collider: Collider,
        target_vertex_id: SupportsIndex,
        compliance: SupportsFloat = ...,
        rest_length: SupportsFloat = ...,
    ) -> None:
        """Tie the particle to vertex target_vertex_id of the collider (a mesh collider)."""
    @overload
    def __init__(
        self,
        particle_id: SupportsIndex,
        collider: Collider,
        local_anchor: _Vector3Like,
        compliance: SupportsFloat = ...,
        rest_length: SupportsFloat = ...,
    ) -> None:
        """Tie the particle to a point fixed in the collider's own frame."""
    def get_particle_id(self) -> int:
        """The particle index given at construction."""

class Collider(_Pybind11Object):
    """Base of the collision shapes, shared with the worlds and attachments holding them."""

    def __init__(self, *args: NoReturn, **kwargs: NoReturn) -> None:
        """No constructor (TypeError): make one of the four shapes."""
    def get_friction(self) -> float:
        """Share of the sliding (tangential) motion a contact removes: 0 none, 1 all of it."""
    def set_friction(self, friction: SupportsFloat) -> None:
        """Set the friction used from the next contact on (a finite number)."""
    def get_name(self) -> str:
        """The collider's name (empty for one constructed in Python until set_name)."""
    def set_name(self, name: str) -> None:
        """Set the collider's name."""
    def get_position(self) -> _Vector3:
        """A copy of the collider's position in the world, in metres."""
    def get_rotation(self) -> _Quaternion:
        """Last move's rotation [x,y,z,w]: absolute (sphere, mesh), a turn (plane, capsule)."""
    def set_keys(
        self,
        times: Union[Sequence[SupportsFloat], _RealArray],
        positions: Union[Sequence[_Vector3Like], _RealArray],
        rotations: Union[Sequence[_QuaternionLike], _RealArray],
    ) -> None:
        """Keyed poses (K times, K x 3 positions, K x 4 whole rotations); empty clears them."""
    def get_keys(self) -> Tuple[_FloatArray, _FloatArray, _FloatArray]:
        """The keys as given: times (K,), positions (K, 3), rotations (K, 4)."""
    def get_orientation(self) -> _Quaternion:
        """The whole rotation [x, y, z, w] since made: for a plane or capsule, all its turns."""
    def distances(self, points: Union[Sequence[_Vector3Like], _RealArray]) -> _FloatArray:
        """Signed distance (N,) of each point (N, 3) to the surface now: negative inside."""

class PlaneCollider(Collider):
    """An infinite plane; cloth is kept on the side its normal points to."""

    def __init__(self, origin: _Vector3Like, normal: _Vector3Like, friction: SupportsFloat) -> None:
        """A plane through origin with this normal (normalised), friction 0 to 1."""
    def get_normal(self) -> _Vector3:
        """A copy of the unit normal now, in the world (the origin is get_position())."""

class SphereCollider(Collider):
    """A solid sphere."""

    def __init__(
        self,
        center: _Vector3Like,
        radius: SupportsFloat,
        friction: SupportsFloat,
    ) -> None:
        """A sphere of this center and radius in metres, friction 0 to 1."""
    def get_radius(self) -> float:
        """The radius in metres (the centre is get_position())."""

class CapsuleCollider(Collider):
    """A solid capsule: a segment swept by a sphere."""

    def __init__(
        self, radius: SupportsFloat, start: _Vector3Like, end: _Vector3Like, friction: SupportsFloat
    ) -> None:
        """A capsule from start to end with this radius (first here), friction 0 to 1."""
    def get_radius(self) -> float:
        """The radius in metres."""
    def get_start(self) -> _Vector3:
        """A copy of the axis's start point now, in the world."""
    def get_end(self) -> _Vector3:
        """A copy of the axis's end point now, in the world."""

class MeshCollider(Collider):
    """A two-sided triangle mesh."""

    @overload
    def __init__(self, mesh_path: str, friction: SupportsFloat) -> None:
        """A mesh read from an OBJ file (RuntimeError "Could not load mesh: ..." if it fails)."""
    @overload
    def __init__(
        self,
        vertices: Union[Sequence[_Vector3Like], _RealArray],
        triangles: Union[Sequence[_IndexSequence], _IntegerArray],
        friction: SupportsFloat,
    ) -> None:
        """A mesh of these vertices (metres) and triangles (three vertex indices each)."""
    def get_mesh_path(self) -> str:
        """The OBJ path the mesh was read from (empty for the vertex-list form)."""
    def get_triangles(self) -> List[int]:
        """A flat list of the triangles' vertex indices, three per triangle, in mesh order."""
    def get_vertices(self) -> List[_Vector3]:
        """Copies of the vertices in the mesh's own frame, after the last deform."""
    def get_world_vertices(self) -> List[_Vector3]:
        """Copies of the vertices in world space, after the last move or deform."""

class SpatialHash(_Pybind11Object):
    """A stand-alone spatial hash for finding particles near a point (not the solver's own)."""

    def __init__(self, table_size: SupportsIndex, cell_size: SupportsFloat) -> None:
        """A hash of table_size buckets over cubic cells of cell_size metres."""
    def build(self, particles: Sequence[Particle]) -> None:
        """Bucket these particles by position (their indices in this list are what query finds)."""
    def query(
        self,
        particles: Sequence[Particle],
        pos: _Vector3Like,
        radius: SupportsFloat,
        out_neighbors: List[int],
    ) -> None:
        """Fill out_neighbors (a list) with the indices in particles closer than radius to pos."""

class World(_Pybind11Object):
    """The scene container: cloths, colliders and forces in insertion order, and settings."""

    def __init__(self) -> None:
        """An empty world: gravity [0, -9.81, 0], no wind, air density 0.1, thickness 0.02 m."""
    def add_cloth(self, cloth: Cloth) -> None:
        """Append this cloth object (shared, not copied)."""
    def add_collider(self, collider: Collider) -> None:
        """Append this collider object (shared) at the next collider index."""
    def add_force(self, force: Force) -> None:
        """Append this force object (shared); forces act in insertion order."""
    def clear(self) -> None:
        """Drop every cloth, collider and force; the settings stay."""
    def add_plane_collider(
        self, position: _Vector3Like, normal: _Vector3Like, friction: SupportsFloat, name: str
    ) -> None:
        """Append a new named plane through position with this normal."""
    def add_sphere_collider(
        self, center: _Vector3Like, radius: SupportsFloat, friction: SupportsFloat, name: str
    ) -> None:
        """Append a new named sphere of this center and radius in metres."""
    def add_capsule_collider(
        self,
        start: _Vector3Like,
        end: _Vector3Like,
        radius: SupportsFloat,
        friction: SupportsFloat,
        name: str,
    ) -> None:
        """Append a new named capsule from start to end with this radius (after the ends here)."""
    def add_mesh_collider(self, path: str, friction: SupportsFloat, name: str) -> None:
        """Append a new named mesh collider read from an OBJ file (RuntimeError if it fails)."""
    def set_gravity(self, gravity: _Vector3Like) -> None:
        """Store the gravity setting in m/s^2 (a setting: only a GravityForce pulls)."""
    def set_wind(self, wind: _Vector3Like) -> None:
        """Store the wind setting in m/s (only an AerodynamicForce blows)."""
    def set_air_density(self, density: SupportsFloat) -> None:
        """Store the air density setting in kg/m^3."""
    def set_thickness(self, thickness: SupportsFloat) -> None:
        """Set the collision thickness in metres, used from the next Solver.update."""
    def get_thickness(self) -> float:
        """The collision thickness in metres (0.02 by default)."""
    def get_gravity(self) -> _Vector3:
        """A copy of the gravity setting in m/s^2."""
    def get_wind(self) -> _Vector3:
        """A copy of the wind setting in m/s."""
    def get_air_density(self) -> float:
        """The air density setting in kg/m^3."""
    def get_shot(self) -> Optional[_Shot]:
        """A new dict of the loaded scene's shot (fps, start, end, preroll), or None."""
    def get_cloths(self) -> List[Cloth]:
        """A new list of the world's cloth objects (the shared objects), in insertion order."""
    def get_colliders(self) -> List[Collider]:
        """A new list of the world's colliders, each of its own shape class, in index order."""
    def move_collider(
        self, index: SupportsIndex, new_position: _Vector3Like, new_rotation: _QuaternionLike
    ) -> None:
        """Travel to this pose next update (sphere, mesh: absolute; plane, capsule: a turn)."""
    def deform_collider(
        self, index: SupportsIndex, vertices: Union[Sequence[_Vector3Like], _RealArray]
    ) -> None:
        """New (N, 3) own-frame vertices of mesh collider index, reached over the next update."""

class Solver(_Pybind11Object):
    """Holds the simulated particles and constraints and advances them frame by frame."""

    def __init__(self) -> None:
        """An empty solver: 15 substeps and 2 iterations per frame."""
    def update(self, world: World, delta_time: SupportsFloat) -> None:
        """Advance one frame of delta_time seconds (finite, above 0) in this world."""
    def clear(self) -> None:
        """Remove every particle, constraint, pin and attachment; frame and time to 0."""
    def add_particle(self, particle: Particle) -> int:
        """Add a copy of this particle; returns its solver index."""
    def get_particles(self) -> List[Particle]:
        """Live views of the solver's particles in index order (fetch again after it grows)."""
    def set_substeps(self, substeps: SupportsIndex) -> None:
        """Set the substeps per frame."""
    def set_iterations(self, iterations: SupportsIndex) -> None:
        """Set the constraint iterations per substep."""
    def get_iterations(self) -> int:
        """The constraint iterations per substep."""
    def get_substeps(self) -> int:
        """The substeps per frame."""
    def get_time(self) -> float:
        """The simulated time in seconds."""
    def get_frame(self) -> int:
        """The number of frames simulated."""
    def add_distance_constraint(
        self, p1: SupportsIndex, p2: SupportsIndex, compliance: SupportsFloat
    ) -> None:
        """Keep particles p1 and p2 at their current distance, with this compliance in m/N."""
    def add_bending_constraint(
        self,
        p1: SupportsIndex,
        p2: SupportsIndex,
        p3: SupportsIndex,
        p4: SupportsIndex,
        rest_angle: SupportsFloat,
        compliance: SupportsFloat,
    ) -> None:
        """Hinge p1-p2 with wings p3, p4 at the fold angle rest_angle (radians; 0 is flat)."""
    def add_volume_constraint(
        self,
        triangles: Sequence[Triangle],
        particles: Sequence[Particle],
        compliance: SupportsFloat,
    ) -> float:
        """Keep the volume these triangles enclose; returns the rest volume in m^3."""
    def add_pin(
        self,
        particle_id: SupportsIndex,
        target_position: _Vector3Like,
        compliance: SupportsFloat = ...,
    ) -> None:
        """Hold the particle at target_position (metres), rigidly at compliance 0 (default)."""
    def unpin(self, particle_id: SupportsIndex) -> None:
        """Remove every pin of this particle."""
    def add_stitch(
        self,
        idA: SupportsIndex,
        idB: SupportsIndex,
        compliance: SupportsFloat = ...,
    ) -> None:
        """Pull particles idA and idB together, rigidly at compliance 0 (default)."""
    def add_attachment(
        self,
        particle_id: SupportsIndex,
        collider: Collider,
        target_vertex_id: SupportsIndex,
        compliance: SupportsFloat = ...,
        rest_length: SupportsFloat = ...,
    ) -> None:
        """Make the particle follow vertex target_vertex_id of a mesh collider."""
    def add_attachment_local(
        self,
        particle_id: SupportsIndex,
        collider: Collider,
        local_anchor: _Vector3Like,
        compliance: SupportsFloat = ...,
        rest_length: SupportsFloat = ...,
    ) -> None:
        """Make the particle follow a point fixed in the collider's own frame."""
    def remove_attachment(self, particle_id: SupportsIndex) -> None:
        """Remove every attachment of this particle."""
    def soft_reset(self) -> None:
        """Put every particle back at rest where it was added or built; frame and time to 0."""
    def set_collision_compliance(self, compliance: SupportsFloat) -> None:
        """Set the compliance of self-contacts in later updates (no getter)."""

class ClothMesh(_Pybind11Object):
    """Builds cloth into a solver, from a grid or a triangle mesh."""

    def __init__(self) -> None:
        """A builder (it holds nothing; one can build any number of cloths)."""
    def init_grid(
        self,
        rows: SupportsIndex,
        cols: SupportsIndex,
        spacing: SupportsFloat,
        out_cloth: Cloth,
        solver: Solver,
        translation: _Vector3Like = ...,
        rotation: _QuaternionLike = ...,
    ) -> None:
        """Build a rows x cols grid, spacing metres apart in its x-y plane, into the solver."""
    def build_from_mesh(
        self,
        positions: Union[Sequence[_Vector3Like], _RealArray],
        indices: _IndexSequence,
        out_cloth: Cloth,
        solver: Solver,
        mesh_path: str,
        translation: _Vector3Like = ...,
        rotation: _QuaternionLike = ...,
    ) -> None:
        """Build cloth from vertices and three vertex indices per triangle (as OBJLoader.load)."""

class Cloth(_Pybind11Object):
    """One piece of fabric: its material, pin setting and the solver indices of its particles."""

    def __init__(self, name: str, material: Optional[ClothMaterial]) -> None:
        """An empty cloth sharing this material (or None, set later); ClothMesh fills it."""
    def get_name(self) -> str:
        """The cloth's name."""
    def get_particle_id(self, row: SupportsIndex, col: SupportsIndex) -> int:
        """Solver index of the grid particle at row, col (IndexError outside the grid)."""
    def get_material(self) -> Optional[ClothMaterial]:
        """The shared material object itself, or None when the cloth has none."""
    def set_material(self, material: Optional[ClothMaterial]) -> None:
        """Share this material from now on (read by the next build and scene save)."""
    def is_closed(self) -> bool:
        """True when every triangle edge is shared by exactly two triangles."""
    def get_rest_volume(self) -> float:
        """The stored rest volume in m^3 (infinity unless set)."""
    def get_pin(self) -> Pin:
        """A copy of the cloth's pin setting."""
    def set_pin(self, pin: Pin) -> None:
        """Copy this pin setting into the cloth (it pins nothing itself)."""
    def set_rest_volume(self, rest_volume: SupportsFloat) -> None:
        """Store the rest volume in m^3."""
    def get_particle_indices(self) -> List[int]:
        """Solver indices of the cloth's particles (a grid's row by row, a mesh's by vertex)."""
    def get_aerofaces(self) -> List[AeroFace]:
        """Copies of the cloth's aerodynamic faces (solver indices)."""
    def get_triangles(self) -> List[int]:
        """The triangles as a flat list, three solver indices per triangle."""
    def get_triangles_native(self) -> List[Triangle]:
        """Copies of the cloth's triangles (solver indices), in order."""
    def get_source(self) -> str:
        """The mesh path the cloth was built from ("" for a grid or a cloth not built)."""

class OBJLoader(_Pybind11Object):
    """Reads OBJ meshes; no constructor."""

    def __init__(self, *args: NoReturn, **kwargs: NoReturn) -> None:
        """No constructor (TypeError): call the static method on the class."""
    @staticmethod
    def load(path: str) -> Tuple[bool, List[_Vector3], List[int]]:
        """(ok, vertices, three vertex indices per triangle); (False, [], []) on failure."""

class ConfigLoader(_Pybind11Object):
    """Reads and writes material and physics presets (JSON); no constructor."""

    def __init__(self, *args: NoReturn, **kwargs: NoReturn) -> None:
        """No constructor (TypeError): call the static methods on the class."""
    @staticmethod
    def load_material(filepath: str, material: ClothMaterial) -> None:
        """Fill this material in place from a material preset."""
    @staticmethod
    def load_physics(filepath: str, solver: Solver, world: World) -> None:
        """Set the solver's and world's settings from a physics preset."""
    @staticmethod
    def save_material(filepath: str, material: ClothMaterial, name: str) -> None:
        """Write the material as a preset called name."""
    @staticmethod
    def save_physics(filepath: str, solver: Solver, world: World, name: str) -> None:
        """Write the solver's and world's settings as a preset called name."""

class SceneLoader(_Pybind11Object):
    """Reads scene files (JSON); no constructor."""

    def __init__(self, *args: NoReturn, **kwargs: NoReturn) -> None:
        """No constructor (TypeError): call the static methods on the class."""
    @staticmethod
    def load_scene(filepath: str, solver: Solver, world: World) -> None:
        """Set the physics and add the scene's cloths and colliders (clears nothing)."""
    @staticmethod
    def get_scene_header(filepath: str) -> SceneHeader:
        """Summarise a scene file without building anything."""

class SceneExporter(_Pybind11Object):
    """Writes scene files (JSON); no constructor."""

    def __init__(self, *args: NoReturn, **kwargs: NoReturn) -> None:
        """No constructor (TypeError): call the static method on the class."""
    @staticmethod
    def save_scene(filepath: str, name: str, solver: Solver, world: World) -> None:
        """Write the physics, cloths and colliders as a scene called name."""

class StateSerializer(_Pybind11Object):
    """Saves and restores binary snapshots of a built scene's state; no constructor."""

    def __init__(self, *args: NoReturn, **kwargs: NoReturn) -> None:
        """No constructor (TypeError): call the static methods on the class."""
    @staticmethod
    def load(path: str, solver: Solver, world: World) -> bool:
        """Restore a snapshot into the rebuilt scene; False (and a log line) if it is rejected."""
    @staticmethod
    def save(path: str, solver: Solver, world: World) -> bool:
        """Write a snapshot; False if writing failed (the old file stays)."""
    @staticmethod
    def get_state_info(path: str) -> StateInfo:
        """Read a snapshot's header without checking the file."""

class Logger(_Pybind11Object):
    """Writes coloured console lines to standard output; no constructor."""

    def __init__(self, *args: NoReturn, **kwargs: NoReturn) -> None:
        """No constructor (TypeError): call the static methods on the class."""
    @staticmethod
    def info(message: str) -> None:
        """Print a green [Kavri][INFO] line."""
    @staticmethod
    def warn(message: str) -> None:
        """Print a yellow [Kavri][WARN] line."""
    @staticmethod
    def error(message: str) -> None:
        """Print a red [Kavri][ERROR] line (on standard output too)."""

class AlembicExporter(_Pybind11Object):
    """Records cloth animation into an Alembic (Ogawa) archive, one sample per frame time."""

    def __init__(self) -> None:
        """An exporter with no archive open."""
    def open(
        self,
        path: str,
        # A list or tuple; a bare str, itself a sequence of str, is refused.
        names: Union[List[str], Tuple[str, ...]],
        global_positions: _PositionsLike,
        global_indices: List[_FaceLists],
        particle_indices: List[_ParticleLists],
        *,
        start_time: SupportsFloat = ...,
        frame_time: SupportsFloat = ...,
        clockwise: bool = ...,
        velocities: bool = ...,
        uvs: Optional[List[_MeshUvs]] = ...,
    ) -> bool:
        """Start an archive: a mesh per name (solver indices), positions (N, 3) as sample 0."""
    def write_frame(self, global_positions: _PositionsLike, time: SupportsFloat) -> None:
        """Add the (N, 3) positions as the next sample, a frame time on (time is not stored)."""
    def close(self) -> None:
        """Complete the archive (nothing happens if none is open)."""

class OBJExporter(_Pybind11Object):
    """Writes a cloth's current shape as an OBJ file."""

    def __init__(self) -> None:
        """An exporter object (export_obj works on the class too)."""
    @staticmethod
    def export_obj(filename: str, cloth: Cloth, solver: Solver) -> None:
        """Write the cloth's current positions (v) and triangles (f)."""

"""Bad input at every member that takes particle indices, a world entry, a collider, an array
or a path: each call is refused with a clear Python exception or answers false, and the
scene it was aimed at stays exactly as it was: the same snapshot, and the same positions
frame after frame as an untouched twin. Values the engine stores as given (NaN, infinities,
zero or negative counts) must not take a step outside its arrays."""

import math
import zlib

import numpy as np
import pytest

import _cloth_sdk_core as core

NAN = math.nan
INF = math.inf
COUNT = 9  # particles of the 3 x 3 grid
MISSING = "/nonexistent-kavri-dir/missing"
TRIANGLE = [[0, 0, 0], [1, 0, 0], [0, 1, 0]]


class Scene:
    """A pinned grid cloth, an attachment, a sphere and a mesh collider, gravity and wind:
    something of every kind a bad call could damage."""

    def __init__(self):
        self.solver = core.Solver()
        self.world = core.World()
        self.material = core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01)
        self.cloth = core.Cloth("sheet", self.material)
        core.ClothMesh().init_grid(3, 3, 0.1, self.cloth, self.solver, [0, 0.5, 0])
        self.world.add_cloth(self.cloth)
        self.sphere = core.SphereCollider([0.1, 0.3, 0.1], 0.1, 0.3)
        self.mesh = core.MeshCollider(TRIANGLE, [[0, 1, 2]], 0.3)
        self.world.add_collider(self.sphere)
        self.world.add_collider(self.mesh)
        self.world.add_force(core.GravityForce([0, -9.81, 0]))
        self.world.add_force(core.AerodynamicForce(self.cloth.get_aerofaces(), [1, 0, 0], 0.1))
        self.solver.add_pin(0, [0, 0.5, 0])
        self.solver.add_attachment_local(8, self.sphere, [0, 0.1, 0], 1e-6)

    def fingerprint(self, path):
        core.StateSerializer.save(str(path), self.solver, self.world)
        m = self.material
        return (
            path.read_bytes(),
            [len(self.world.get_cloths()), len(self.world.get_colliders())],
            self.cloth.get_particle_indices(),
            self.cloth.get_triangles(),
            [m.density, m.structural_compliance, m.shear_compliance, m.bending_compliance],
        )

    def step(self):
        self.solver.update(self.world, 1 / 60)
        return np.array([p.get_position() for p in self.solver.get_particles()])


def assert_untouched(scene, tmp_path):
    twin = Scene()
    assert scene.fingerprint(tmp_path / "scene.snap") == twin.fingerprint(tmp_path / "twin.snap")
    # Pins, attachments and forces are not in a snapshot; their effect on a step is.
    for _ in range(2):
        assert np.array_equal(scene.step(), twin.step())


def new_cloth():
    return core.Cloth("other", core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))


def without_material(cloth):
    cloth.set_material(None)
    return cloth


def small_file(tmp):
    path = tmp / "small.bin"
    path.write_bytes(b"KAVRI\0\2")
    return str(path)


def alembic_open(path, faces=(0, 1, 2), particles=(0, 1, 2), positions=np.zeros((3, 3))):
    return core.AlembicExporter().open(
        str(path), ["sheet"], positions, [np.array(faces)], [np.array(particles)]
    )


def alembic_short_frame(tmp):
    exporter = core.AlembicExporter()
    exporter.open(str(tmp / "a.abc"), ["sheet"], np.zeros((3, 3)), [np.array([0, 1, 2])],
                  [np.array([0, 1, 2])])
    exporter.write_frame(np.zeros((2, 3)), 0.0)


# (call on scene s and a temporary directory t, exception, text the message holds)
REFUSED = {
    # particle indices given to the solver
    "distance past the end": (lambda s, t: s.solver.add_distance_constraint(0, COUNT, 0.0),
                              IndexError, "outside"),
    "distance negative": (lambda s, t: s.solver.add_distance_constraint(-1, 0, 0.0),
                          IndexError, "outside"),
    "bending past the end": (lambda s, t: s.solver.add_bending_constraint(0, 1, 3, COUNT, 0.0,
                                                                          0.0),
                             IndexError, "outside"),
    "bending negative": (lambda s, t: s.solver.add_bending_constraint(-1, 1, 3, 4, 0.0, 0.0),
                         IndexError, "outside"),
    "stitch past the end": (lambda s, t: s.solver.add_stitch(COUNT, 0), IndexError, "outside"),
    "stitch negative": (lambda s, t: s.solver.add_stitch(0, -1), IndexError, "outside"),
    "pin past the end": (lambda s, t: s.solver.add_pin(COUNT, [0, 0, 0]), IndexError, "outside"),
    "pin negative": (lambda s, t: s.solver.add_pin(-1, [0, 0, 0]), IndexError, "outside"),
    "attachment past the end": (lambda s, t: s.solver.add_attachment(COUNT, s.mesh, 0),
                                IndexError, "outside"),
    "attachment negative": (lambda s, t: s.solver.add_attachment(-1, s.sphere, 0),
                            IndexError, "outside"),
    "local attachment past the end": (lambda s, t: s.solver.add_attachment_local(
        COUNT, s.sphere, [0, 0, 0]), IndexError, "outside"),
    "local attachment negative": (lambda s, t: s.solver.add_attachment_local(
        -1, s.sphere, [0, 0, 0]), IndexError, "outside"),
    "volume triangle past the end": (lambda s, t: s.solver.add_volume_constraint(
        [core.Triangle(0, 1, COUNT)], s.solver.get_particles(), 0.0), IndexError, "outside"),
    "volume triangle negative": (lambda s, t: s.solver.add_volume_constraint(
        [core.Triangle(-1, 1, 2)], s.solver.get_particles(), 0.0), IndexError, "outside"),
    "index beyond int": (lambda s, t: s.solver.add_distance_constraint(2**31, 0, 0.0),
                         TypeError, "incompatible"),
    "index None": (lambda s, t: s.solver.add_stitch(None, 0), TypeError, "incompatible"),
    "index NaN": (lambda s, t: s.solver.add_pin(NAN, [0, 0, 0]), TypeError, "incompatible"),
    "index float": (lambda s, t: s.solver.add_distance_constraint(1.0, 0, 0.0), TypeError,
                    "incompatible"),
    "volume triangles None": (lambda s, t: s.solver.add_volume_constraint(
        None, s.solver.get_particles(), 0.0), TypeError, "incompatible"),
    # the grid's own indices
    "grid row past the end": (lambda s, t: s.cloth.get_particle_id(3, 0), IndexError,
                              "outside the grid"),
    "grid column past the end": (lambda s, t: s.cloth.get_particle_id(0, 3), IndexError,
                                 "outside the grid"),
    "grid row negative": (lambda s, t: s.cloth.get_particle_id(-1, 0), IndexError,
                          "outside the grid"),
    "grid column negative": (lambda s, t: s.cloth.get_particle_id(0, -1), IndexError,
                             "outside the grid"),
    # cloth building
    "mesh index past the end": (lambda s, t: core.ClothMesh().build_from_mesh(
        TRIANGLE, [0, 1, 3], new_cloth(), s.solver, "m"), IndexError, "outside"),
    "mesh index negative": (lambda s, t: core.ClothMesh().build_from_mesh(
        TRIANGLE, [0, 1, -1], new_cloth(), s.solver, "m"), IndexError, "outside"),
    "mesh index count": (lambda s, t: core.ClothMesh().build_from_mesh(
        TRIANGLE, [0, 1], new_cloth(), s.solver, "m"), ValueError, "multiple of 3"),
    "mesh positions shape": (lambda s, t: core.ClothMesh().build_from_mesh(
        [[0, 0], [1, 0], [0, 1]], [0, 1, 2], new_cloth(), s.solver, "m"), TypeError,
        "incompatible"),
    "mesh cloth None": (lambda s, t: core.ClothMesh().build_from_mesh(
        TRIANGLE, [0, 1, 2], None, s.solver, "m"), TypeError, "incompatible"),
    "mesh cloth without material": (lambda s, t: core.ClothMesh().build_from_mesh(
        TRIANGLE, [0, 1, 2], core.Cloth("bare", None), s.solver, "m"), ValueError, "material"),
    "grid negative": (lambda s, t: core.ClothMesh().init_grid(-2, 3, 0.1, new_cloth(), s.solver),
                      ValueError, "rows * cols is negative"),
    "grid negative beyond int": (lambda s, t: core.ClothMesh().init_grid(
        46341, -46341, 0.1, new_cloth(), s.solver), ValueError, "rows * cols is negative"),
    # Products that wrap to a negative, to the smallest and to a positive int.
    "grid beyond int": (lambda s, t: core.ClothMesh().init_grid(46341, 46341, 0.1, new_cloth(),
                                                                s.solver),
                        ValueError, "rows * cols is too large"),
    "grid of 2^31": (lambda s, t: core.ClothMesh().init_grid(65536, 32768, 0.1, new_cloth(),
                                                             s.solver),
                     ValueError, "rows * cols is too large"),
    "grid far beyond int": (lambda s, t: core.ClothMesh().init_grid(100000, 100000, 0.1,
                                                                    new_cloth(), s.solver),
                            ValueError, "rows * cols is too large"),
    "grid of two negatives beyond int": (lambda s, t: core.ClothMesh().init_grid(
        -46341, -46341, 0.1, new_cloth(), s.solver), ValueError, "rows * cols is too large"),
    "grid solver None": (lambda s, t: core.ClothMesh().init_grid(2, 2, 0.1, new_cloth(), None),
                         TypeError, "incompatible"),
    "grid rotation shape": (lambda s, t: core.ClothMesh().init_grid(
        2, 2, 0.1, new_cloth(), s.solver, [0, 0, 0], [0, 0, 1]), TypeError, "incompatible"),
    "grid material taken away": (lambda s, t: core.ClothMesh().init_grid(
        2, 2, 0.1, without_material(new_cloth()), s.solver), ValueError, "material"),
    # colliders
    "mesh collider triangle past the end": (lambda s, t: core.MeshCollider(
        TRIANGLE, [[0, 1, 3]], 0.3), IndexError, "vertex 3"),
    "mesh collider triangle negative": (lambda s, t: core.MeshCollider(
        TRIANGLE, [[0, 1, -1]], 0.3), IndexError, "vertex -1"),
    "mesh collider triangle shape": (lambda s, t: core.MeshCollider(TRIANGLE, [[0, 1]], 0.3),
                                     TypeError, "incompatible"),
    "mesh collider missing file": (lambda s, t: core.MeshCollider(MISSING, 0.3), RuntimeError,
                                   "Could not load mesh: " + MISSING),
    "attachment collider None": (lambda s, t: s.solver.add_attachment(0, None, 0), TypeError,
                                 "incompatible"),
    "local attachment collider None": (lambda s, t: s.solver.add_attachment_local(
        0, None, [0, 0, 0]), TypeError, "incompatible"),
    "attachment constraint collider None": (lambda s, t: core.AttachmentConstraint(0, None, 0),
                                            TypeError, "incompatible"),
    "local anchor shape": (lambda s, t: s.solver.add_attachment_local(0, s.sphere, [0, 0]),
                           TypeError, "incompatible"),
    # world entries
    "cloth None": (lambda s, t: s.world.add_cloth(None), TypeError, "incompatible"),
    "collider None": (lambda s, t: s.world.add_collider(None), TypeError, "incompatible"),
    "force None": (lambda s, t: s.world.add_force(None), TypeError, "incompatible"),
    "collider of another class": (lambda s, t: s.world.add_collider(s.cloth), TypeError,
                                  "incompatible"),
    "mesh collider file missing": (lambda s, t: s.world.add_mesh_collider(MISSING, 0.3, "m"),
                                   RuntimeError, "Could not load mesh: "),
    "mesh collider file is a directory": (lambda s, t: s.world.add_mesh_collider(
        str(t), 0.3, "m"), RuntimeError, "Could not load mesh: "),
    "move collider negative": (lambda s, t: s.world.move_collider(-1, [0, 0, 0], [0, 0, 0, 1]),
                               TypeError, "incompatible"),
    "move collider rotation shape": (lambda s, t: s.world.move_collider(0, [0, 0, 0], [0, 0, 1]),
                                     TypeError, "incompatible"),
    "gravity shape": (lambda s, t: s.world.set_gravity([0, -9.81]), TypeError, "incompatible"),
    "wind row vector": (lambda s, t: s.world.set_wind(np.zeros((1, 3))), TypeError,
                        "incompatible"),
    "pin target four elements": (lambda s, t: s.solver.add_pin(0, [0, 0, 0, 0]), TypeError,
                                 "incompatible"),
    "aerodynamic faces None": (lambda s, t: core.AerodynamicForce(None, [0, 0, 0], 0.1),
                               TypeError, "incompatible"),
    # the step
    "update world None": (lambda s, t: s.solver.update(None, 1 / 60), TypeError, "incompatible"),
    "update NaN": (lambda s, t: s.solver.update(s.world, NAN), ValueError, "frame time"),
    "update infinite": (lambda s, t: s.solver.update(s.world, INF), ValueError, "frame time"),
    "update zero": (lambda s, t: s.solver.update(s.world, 0.0), ValueError, "frame time"),
    "update negative": (lambda s, t: s.solver.update(s.world, -1 / 60), ValueError, "frame time"),
    "particle None": (lambda s, t: s.solver.add_particle(None), TypeError, "incompatible"),
    # values that are not finite: one NaN spreads to every particle within a few frames
    "thickness NaN": (lambda s, t: s.world.set_thickness(NAN), ValueError, "thickness"),
    "thickness infinite": (lambda s, t: s.world.set_thickness(INF), ValueError, "thickness"),
    "gravity setting NaN": (lambda s, t: s.world.set_gravity([0, NAN, 0]), ValueError,
                            "gravity"),
    "wind infinite": (lambda s, t: s.world.set_wind([INF, 0, 0]), ValueError, "wind"),
    "air density NaN": (lambda s, t: s.world.set_air_density(NAN), ValueError, "density"),
    "collision compliance NaN": (lambda s, t: s.solver.set_collision_compliance(NAN), ValueError,
                                 "compliance"),
    "friction NaN": (lambda s, t: s.sphere.set_friction(NAN), ValueError, "friction"),
    "friction of a new collider NaN": (lambda s, t: s.world.add_plane_collider(
        [0, 0, 0], [0, 1, 0], NAN, "p"), ValueError, "friction"),
    "particle position NaN": (lambda s, t: s.solver.get_particles()[4].set_position(
        [NAN, INF, -INF]), ValueError, "position"),
    "particle old position infinite": (lambda s, t: s.solver.get_particles()[4].set_old_position(
        [0, INF, 0]), ValueError, "old_position"),
    "inverse mass NaN": (lambda s, t: s.solver.get_particles()[4].set_inverse_mass(NAN),
                         ValueError, "inverse_mass"),
    "force NaN": (lambda s, t: s.solver.get_particles()[4].add_force([NAN, INF, 0]), ValueError,
                  "force"),
    "view integrated over NaN": (lambda s, t: s.solver.get_particles()[4].integrate(NAN),
                                 ValueError, "dt"),
    "particle made at NaN": (lambda s, t: core.Particle([NAN, 0, 0]), ValueError, "initial_pos"),
    "compliance NaN": (lambda s, t: s.solver.add_distance_constraint(0, 8, NAN), ValueError,
                       "compliance"),
    "stitch compliance infinite": (lambda s, t: s.solver.add_stitch(0, 8, INF), ValueError,
                                   "compliance"),
    "rest angle NaN": (lambda s, t: s.solver.add_bending_constraint(0, 1, 3, 4, NAN, 0.0),
                       ValueError, "rest_angle"),
    "volume compliance NaN": (lambda s, t: s.solver.add_volume_constraint(
        [core.Triangle(0, 1, 2)], s.solver.get_particles(), NAN), ValueError, "compliance"),
    "pin target NaN": (lambda s, t: s.solver.add_pin(4, [NAN, 0, INF]), ValueError,
                       "target_position"),
    "local anchor NaN": (lambda s, t: s.solver.add_attachment_local(4, s.sphere, [NAN, 0, 0]),
                         ValueError, "local_anchor"),
    "attachment rest length NaN": (lambda s, t: s.solver.add_attachment(4, s.mesh, 0, 0.0, NAN),
                                   ValueError, "rest_length"),
    "sphere NaN": (lambda s, t: s.world.add_sphere_collider([NAN, 0, 0], INF, NAN, "s"),
                   ValueError, "center"),
    "sphere radius infinite": (lambda s, t: s.world.add_sphere_collider([0, 0, 0], INF, 0.1, "s"),
                               ValueError, "radius"),
    "capsule NaN": (lambda s, t: s.world.add_capsule_collider([NAN, 0, 0], [0, INF, 0], NAN, 0.1,
                                                              "c"), ValueError, "finite numbers"),
    "plane normal NaN": (lambda s, t: s.world.add_plane_collider([0, 0, 0], [0, NAN, 0], 0.1,
                                                                 "p"), ValueError, "normal"),
    "mesh vertices NaN": (lambda s, t: s.world.add_collider(core.MeshCollider(
        [[NAN, 0, 0], [1, 0, 0], [0, INF, 0]], [[0, 1, 2]], 0.3)), ValueError, "vertices"),
    "mesh moved to NaN": (lambda s, t: s.world.move_collider(1, [NAN, 0, 0], [0, 0, 0, 1]),
                          ValueError, "new_position"),
    "mesh turned by NaN": (lambda s, t: s.world.move_collider(1, [0, 0, 0], [NAN, 0, 0, NAN]),
                           ValueError, "new_rotation"),
    "mesh moved to infinity": (lambda s, t: s.world.move_collider(1, [INF, 0, -INF],
                                                                  [0, 0, 0, 1]),
                               ValueError, "new_position"),
    "gravity force NaN": (lambda s, t: core.GravityForce([0, NAN, 0]), ValueError, "gravity"),
    "gravity force set to NaN": (lambda s, t: core.GravityForce([0, -1, 0]).set_gravity(
        [0, NAN, 0]), ValueError, "gravity"),
    "aerodynamic wind NaN": (lambda s, t: core.AerodynamicForce([], [NAN, 0, 0], 0.1), ValueError,
                             "wind_velocity"),
    "aerodynamic density infinite": (lambda s, t: core.AerodynamicForce([], [0, 0, 0], INF),
                                     ValueError, "air_density"),
    "material NaN": (lambda s, t: core.ClothMaterial(NAN, 1e-6, 1e-6, 0.01), ValueError,
                     "density"),
    "material compliance set to NaN": (lambda s, t: setattr(s.material, "bending_compliance",
                                                            NAN), ValueError,
                                       "bending_compliance"),
    "pin setting NaN": (lambda s, t: core.Pin(core.PinMode.NONE, NAN, 0.1), ValueError,
                        "compliance"),
    "pin threshold set to infinity": (lambda s, t: core.Pin(core.PinMode.NONE, 0.0, 0.1)
                                      .set_threshold(INF), ValueError, "threshold"),
    "grid spacing NaN": (lambda s, t: core.ClothMesh().init_grid(2, 2, NAN, new_cloth(),
                                                                 s.solver), ValueError, "spacing"),
    "grid rotation NaN": (lambda s, t: core.ClothMesh().init_grid(
        2, 2, 0.1, new_cloth(), s.solver, [0, 0, 0], [NAN, 0, 0, 1]), ValueError, "rotation"),
    "grid translation infinite": (lambda s, t: core.ClothMesh().init_grid(
        2, 2, 0.1, new_cloth(), s.solver, [INF, 0, 0]), ValueError, "translation"),
    "mesh cloth positions NaN": (lambda s, t: core.ClothMesh().build_from_mesh(
        [[NAN, 0, 0], [1, INF, 0], [0, 1, 0]], [0, 1, 2], new_cloth(), s.solver, "m"),
        ValueError, "positions"),
    "rebuilt cloth positions NaN": (lambda s, t: core.ClothMesh().build_from_mesh(
        [[NAN, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2], s.cloth, s.solver, "m"), ValueError,
        "positions"),
    "frame time whose substep squared underflows": (lambda s, t: s.solver.update(s.world, 1e-300),
                                                    ValueError, "frame time"),
    "frame time whose substep squared is subnormal": (lambda s, t: s.solver.update(s.world,
                                                                                   1e-155),
                                                      ValueError, "frame time"),
    # spatial hash
    "hash table empty": (lambda s, t: core.SpatialHash(0, 0.1), ValueError, "table size"),
    "hash other particle list": (lambda s, t: (
        lambda h: (h.build(s.solver.get_particles()), h.query([], [0, 0, 0], 0.1, []))
    )(core.SpatialHash(11, 0.1)), ValueError, "the one last built"),
    "hash results not a list": (lambda s, t: core.SpatialHash(11, 0.1).query(
        s.solver.get_particles(), [0, 0, 0], 0.1, ()), TypeError, "incompatible"),
    "hash query huge radius": (lambda s, t: (
        lambda h: (h.build(s.solver.get_particles()),
                   h.query(s.solver.get_particles(), [0, 0, 0], 1e300, []))
    )(core.SpatialHash(11, 1e-300)), ValueError, "cells of the grid"),
    # files that are missing, or directories that are missing
    "scene missing": (lambda s, t: core.SceneLoader.load_scene(MISSING, s.solver, s.world),
                      RuntimeError, "Could not open file: " + MISSING),
    "scene is a directory": (lambda s, t: core.SceneLoader.load_scene(str(t), s.solver, s.world),
                             RuntimeError, ""),
    "scene path None": (lambda s, t: core.SceneLoader.load_scene(None, s.solver, s.world),
                        TypeError, "incompatible"),
    "scene solver None": (lambda s, t: core.SceneLoader.load_scene(
        "tests/data/scene_full.json", None, s.world), TypeError, "incompatible"),
    "scene header missing": (lambda s, t: core.SceneLoader.get_scene_header(MISSING),
                             RuntimeError, "Could not open file: "),
    "material missing": (lambda s, t: core.ConfigLoader.load_material(MISSING, s.material),
                         RuntimeError, "Could not open file: "),
    "material is a directory": (lambda s, t: core.ConfigLoader.load_material(str(t), s.material),
                                RuntimeError, ""),
    "material None": (lambda s, t: core.ConfigLoader.load_material(
        "data/configs/materials/silk.json", None), TypeError, "incompatible"),
    "physics missing": (lambda s, t: core.ConfigLoader.load_physics(MISSING, s.solver, s.world),
                        RuntimeError, "Could not open file: "),
    "physics world None": (lambda s, t: core.ConfigLoader.load_physics(
        "data/configs/materials/silk.json", s.solver, None), TypeError, "incompatible"),
    "material into missing directory": (lambda s, t: core.ConfigLoader.save_material(
        MISSING + "/m.json", s.material, "m"), RuntimeError, "Could not open file: "),
    "physics into missing directory": (lambda s, t: core.ConfigLoader.save_physics(
        MISSING + "/p.json", s.solver, s.world, "p"), RuntimeError, "Could not open file: "),
    "scene into missing directory": (lambda s, t: core.SceneExporter.save_scene(
        MISSING + "/s.json", "s", s.solver, s.world), RuntimeError, "Could not open file: "),
    "snapshot missing": (lambda s, t: core.StateSerializer.load(MISSING, s.solver, s.world),
                         RuntimeError, "File not found."),
    "snapshot solver None": (lambda s, t: core.StateSerializer.load(MISSING, None, s.world),
                             TypeError, "incompatible"),
    "snapshot into missing directory": (lambda s, t: core.StateSerializer.save(
        MISSING + "/s.snap", s.solver, s.world), RuntimeError, "Invalid directory."),
    "snapshot summary missing": (lambda s, t: core.StateSerializer.get_state_info(MISSING),
                                 RuntimeError, "File not found."),
    "snapshot summary too small": (lambda s, t: core.StateSerializer.get_state_info(
        small_file(t)), RuntimeError, "File too small"),
    "obj into missing directory": (lambda s, t: core.OBJExporter.export_obj(
        MISSING + "/c.obj", s.cloth, s.solver), RuntimeError, "Could not open file: "),
    "obj of a cloth the solver lacks": (lambda s, t: core.OBJExporter.export_obj(
        str(t / "c.obj"), s.cloth, core.Solver()), IndexError, "outside"),
    "obj cloth None": (lambda s, t: core.OBJExporter.export_obj(str(t / "c.obj"), None,
                                                                s.solver),
                       TypeError, "incompatible"),
    # arrays given to the Alembic exporter
    "alembic lists of different lengths": (lambda s, t: core.AlembicExporter().open(
        str(t / "a.abc"), ["a", "b"], np.zeros((3, 3)), [np.array([0, 1, 2])],
        [np.array([0, 1, 2])]), RuntimeError, "same length"),
    "alembic positions not three wide": (lambda s, t: alembic_open(
        t / "a.abc", positions=np.zeros((3, 2))), RuntimeError, "shape (N, 3)"),
    "alembic positions one-dimensional": (lambda s, t: alembic_open(
        t / "a.abc", positions=np.zeros(9)), ValueError, "dimensions"),
    "alembic positions None": (lambda s, t: alembic_open(t / "a.abc", positions=None),
                               ValueError, "dimensions"),
    "alembic frame shorter than the meshes": (lambda s, t: alembic_short_frame(t), IndexError,
                                              "outside"),
}

# (call, the false result it answers with)
ANSWERED_FALSE = {
    "obj missing": (lambda s, t: core.OBJLoader.load(MISSING), (False, [], [])),
    "obj index past the end": (lambda s, t: core.OBJLoader.load("tests/data/mesh_bad_index.obj"),
                               (False, [], [])),
    "obj is a directory": (lambda s, t: core.OBJLoader.load(str(t)), (False, [], [])),
    "snapshot of another kind of file": (lambda s, t: core.StateSerializer.load(
        "tests/data/scene_full.json", s.solver, s.world), False),
    "snapshot too small": (lambda s, t: core.StateSerializer.load(small_file(t), s.solver,
                                                                  s.world), False),
    "snapshot is a directory": (lambda s, t: core.StateSerializer.load(str(t), s.solver,
                                                                       s.world), False),
    "alembic into missing directory": (lambda s, t: alembic_open(MISSING + "/a.abc"), False),
    "alembic face index past the end": (lambda s, t: alembic_open(t / "a.abc", faces=(0, 1, 5)),
                                        False),
    "alembic face index negative": (lambda s, t: alembic_open(t / "a.abc", faces=(0, 1, -1)),
                                    False),
    "alembic particle index past the end": (lambda s, t: alembic_open(
        t / "a.abc", particles=(0, 1, 7)), False),
}

# Calls that name nothing there is, and so do nothing.
IGNORED = {
    "unpin past the end": lambda s: s.solver.unpin(COUNT),
    "unpin negative": lambda s: s.solver.unpin(-1),
    "remove attachment past the end": lambda s: s.solver.remove_attachment(COUNT),
    "remove attachment negative": lambda s: s.solver.remove_attachment(-1),
    "move collider past the end": lambda s: s.world.move_collider(2, [1, 1, 1], [0, 0, 0, 1]),
}


@pytest.mark.parametrize("call, error, text", REFUSED.values(), ids=REFUSED.keys())
def test_refused_and_nothing_changes(call, error, text, tmp_path):
    scene = Scene()
    with pytest.raises(error) as raised:
        call(scene, tmp_path)
    assert text in str(raised.value)
    assert_untouched(scene, tmp_path)


@pytest.mark.parametrize("call, answer", ANSWERED_FALSE.values(), ids=ANSWERED_FALSE.keys())
def test_answered_false_and_nothing_changes(call, answer, tmp_path):
    scene = Scene()
    assert call(scene, tmp_path) == answer
    assert_untouched(scene, tmp_path)


@pytest.mark.parametrize("call", IGNORED.values(), ids=IGNORED.keys())
def test_ignored_and_nothing_changes(call, tmp_path):
    scene = Scene()
    call(scene)
    assert_untouched(scene, tmp_path)


def test_aerodynamic_face_past_the_end_stops_the_step_before_anything_moves(tmp_path):
    scene = Scene()
    scene.world.add_force(core.AerodynamicForce([core.AeroFace(0, 1, COUNT)], [1, 0, 0], 0.1))
    with pytest.raises(IndexError):
        scene.solver.update(scene.world, 1 / 60)
    scene.world.clear()
    twin = Scene()
    twin.world.clear()
    assert scene.fingerprint(tmp_path / "scene.snap") == twin.fingerprint(tmp_path / "twin.snap")


def test_view_of_a_cleared_solver_raises_and_the_solver_fills_again():
    scene = Scene()
    views = scene.solver.get_particles()
    scene.solver.clear()
    with pytest.raises(IndexError):
        views[0].get_position()
    scene.world.clear()
    core.ClothMesh().init_grid(3, 3, 0.1, core.Cloth("again", scene.material), scene.solver)
    assert np.array_equal(views[0].get_position(), [0, 0, 0])
    assert np.isfinite(scene.step()).all()


def test_snapshot_at_the_largest_frame_steps_on(tmp_path):
    scene = Scene()
    path = tmp_path / "scene.snap"
    core.StateSerializer.save(str(path), scene.solver, scene.world)
    data = bytearray(path.read_bytes())
    data[8:12] = (2**31 - 1).to_bytes(4, "little")
    data[24:28] = bytes(4)
    data[24:28] = zlib.crc32(data).to_bytes(4, "little")
    path.write_bytes(data)
    assert core.StateSerializer.load(str(path), scene.solver, scene.world)
    scene.step()
    assert scene.solver.get_frame() == -(2**31)
    core.StateSerializer.save(str(path), scene.solver, scene.world)
    assert core.StateSerializer.get_state_info(str(path)).frame == 2**31


# Values the engine keeps as given: finite, but zero, negative or out of the usual range. What
# the cloth does with them is the script's affair; the step must stay inside its arrays (the
# sanitizer run checks that) and every object must keep answering.
STORED = {
    "thickness zero": lambda s: s.world.set_thickness(0.0),
    "thickness negative": lambda s: s.world.set_thickness(-1.0),
    "substeps zero": lambda s: s.solver.set_substeps(0),
    "substeps negative": lambda s: s.solver.set_substeps(-3),
    "iterations negative": lambda s: s.solver.set_iterations(-2**31),
    "attachment to a vertex past the mesh": lambda s: s.solver.add_attachment(4, s.mesh, 3),
    "attachment to a vertex of a sphere": lambda s: s.solver.add_attachment(4, s.sphere, 5),
    "grid spacing huge": lambda s: core.ClothMesh().init_grid(2, 2, 1e308, new_cloth(), s.solver),
    "hash query NaN": lambda s: (lambda h: (h.build(s.solver.get_particles()), h.query(
        s.solver.get_particles(), [NAN, 0, 0], INF, [])))(core.SpatialHash(11, 0.1)),
    "hash cell NaN": lambda s: (lambda h: (h.build(s.solver.get_particles()), h.query(
        s.solver.get_particles(), [0, 0, 0], 0.1, [])))(core.SpatialHash(11, NAN)),
}


@pytest.mark.parametrize("call", STORED.values(), ids=STORED.keys())
def test_stored_values_keep_the_step_inside_its_arrays(call, tmp_path):
    scene = Scene()
    call(scene)
    for _ in range(2):
        assert scene.step().shape[1] == 3
    for collider in scene.world.get_colliders():
        collider.get_position()
    scene.fingerprint(tmp_path / "scene.snap")
    core.OBJExporter.export_obj(str(tmp_path / "sheet.obj"), scene.cloth, scene.solver)

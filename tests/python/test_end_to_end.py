"""A script's whole road: build a cloth, pin it, drop it over a sphere, read it back."""
import numpy as np

import _cloth_sdk_core as core

ROWS, COLS, SPACING = 12, 12, 0.1
CENTER, RADIUS = np.array([0.55, 0.5, 0.55]), 0.3
FLAT_ON_XZ = [0.7071068, 0, 0, 0.7071068]  # quarter turn about x: grid rows run along z


def test_pinned_cloth_drapes_over_a_sphere():
    solver, world = core.Solver(), core.World()
    cloth = core.Cloth("sheet", core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    core.ClothMesh().init_grid(ROWS, COLS, SPACING, cloth, solver, translation=[0, 1.0, 0],
                               rotation=FLAT_ON_XZ)
    world.add_cloth(cloth)
    world.add_force(core.GravityForce([0, -9.81, 0]))
    world.add_collider(core.SphereCollider(CENTER.tolist(), RADIUS, 0.3))

    particles = solver.get_particles()
    corners = [cloth.get_particle_id(0, 0), cloth.get_particle_id(0, COLS - 1)]
    pinned = {i: particles[i].get_position() for i in corners}
    for i, target in pinned.items():
        solver.add_pin(i, target)

    for _ in range(60):
        solver.update(world, 1 / 60)

    positions = np.array([p.get_position() for p in particles])
    assert solver.get_frame() == 60
    assert np.isfinite(positions).all()
    distances = np.linalg.norm(positions - CENTER, axis=1)
    assert distances.min() >= RADIUS
    for i, target in pinned.items():
        assert np.allclose(positions[i], target, atol=1e-3)
    # The cloth fell, and what lies over the sphere rests on top of it.
    assert positions[:, 1].min() < 0.8
    over = np.linalg.norm((positions - CENTER)[:, [0, 2]], axis=1) < RADIUS / 2
    assert over.any() and (positions[over, 1] > CENTER[1] + RADIUS * 0.8).all()

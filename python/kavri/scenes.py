"""What a scene loaded by `SceneLoader.load_scene` needs before it runs.

A scene file records the gravity, the wind and each cloth's pin setting, but the solver
only gets forces and pins from the script: `add_what_scenes_do_not_store` adds them, as the
examples and every run of a sweep do.
"""
import numpy as np

import _cloth_sdk_core as core

FRAME_TIME = 1.0 / 60.0


def positions_of(particles):
    """The particles' positions, one row each (float64)."""
    return np.array([p.get_position() for p in particles], dtype=np.float64)


def pinned_particles(cloth, positions):
    """Particles a cloth's pin setting asks for; the scene only records the setting."""
    pin = cloth.get_pin()
    ids = cloth.get_particle_indices()
    if pin.get_pin_mode() == core.PinMode.NONE or not ids:
        return []
    heights = positions[ids, 1]
    top = [i for i, y in zip(ids, heights) if y >= heights.max() - pin.get_threshold()]
    if pin.get_pin_mode() == core.PinMode.BY_HEIGHT:
        return top
    # The two ends of the top edge: the top particles farthest to the left and the right.
    left = min(top, key=lambda i: positions[i, 0])
    right = max(top, key=lambda i: positions[i, 0])
    return [left] if left == right else [left, right]


def add_what_scenes_do_not_store(solver, world, positions):
    """Gravity, each cloth's wind and its pins, from what the loaded scene recorded."""
    world.add_force(core.GravityForce(world.get_gravity()))
    for cloth in world.get_cloths():
        world.add_force(core.AerodynamicForce(cloth.get_aerofaces(), world.get_wind(),
                                              world.get_air_density()))
        pin = cloth.get_pin()
        for particle_id in pinned_particles(cloth, positions):
            solver.add_pin(particle_id, positions[particle_id], pin.get_compliance())

"""What a scene loaded by `SceneLoader.load_scene` needs before it runs.

A scene file records the gravity, the wind and each cloth's pin setting, but the solver
only gets forces and pins from the script: `add_what_scenes_do_not_store` adds them, as the
examples and every run of a sweep do.
"""
import numpy as np

import _cloth_sdk_core as core

from .attachments import attach_particles, collider_named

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
    """Gravity, each cloth's wind and its pins, from what the loaded scene recorded: pins
    held still in the world, or attached to the collider their setting names."""
    cloths = world.get_cloths()
    # Every named collider is found before anything is added.
    targets = [collider_named(world, c.get_pin().get_attach_to(), c.get_name())
               if c.get_pin().get_attach_to() else None for c in cloths]
    world.add_force(core.GravityForce(world.get_gravity()))
    for cloth, target in zip(cloths, targets):
        world.add_force(core.AerodynamicForce(cloth.get_aerofaces(), world.get_wind(),
                                              world.get_air_density()))
        pin = cloth.get_pin()
        pinned = pinned_particles(cloth, positions)
        if target is not None:
            attach_particles(solver, target, pinned, positions, pin.get_compliance())
            continue
        for particle_id in pinned:
            solver.add_pin(particle_id, positions[particle_id], pin.get_compliance())

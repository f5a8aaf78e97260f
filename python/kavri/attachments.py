"""Pinned particles that follow a collider: a pin setting's `attach_to`.

A pinned particle is tied to the collider where it is when the scene is loaded:

- on a mesh, to the three corners of its nearest triangle, each by a vertex attachment
  whose rest length is the particle's distance to that corner then, so that it keeps its
  place over the triangle as the mesh moves, turns and deforms;
- on a plane, sphere or capsule, by a local anchor at its place in the collider's own frame
  (position and whole orientation), so that it moves and turns with the collider.
"""
import numpy as np

import _cloth_sdk_core as core


def collider_named(world, name, cloth_name):
    """The world's one collider called `name`; ValueError naming the colliders otherwise."""
    colliders = world.get_colliders()
    found = [c for c in colliders if c.get_name() == name]
    if len(found) == 1:
        return found[0]
    if found:
        raise ValueError(f'pins of cloth "{cloth_name}" attach to "{name}", which names '
                         f"{len(found)} colliders of the world; give them different names")
    names = ", ".join(f'"{c.get_name()}"' for c in colliders) or "none"
    raise ValueError(f'pins of cloth "{cloth_name}" attach to "{name}", which is not a '
                     f"collider of the world (colliders: {names})")


def segment_distances(point, starts, ends):
    """Distance from `point` to each segment starts[i]-ends[i]."""
    along = ends - starts
    lengths = np.einsum("ij,ij->i", along, along)
    t = np.einsum("ij,ij->i", point - starts, along) / np.where(lengths > 0.0, lengths, 1.0)
    closest = starts + np.clip(t, 0.0, 1.0)[:, None] * along
    return np.linalg.norm(point - closest, axis=1)


def triangle_distances(point, corners):
    """Distance from `point` to each triangle of `corners` (T x 3 x 3)."""
    a, b, c = corners[:, 0], corners[:, 1], corners[:, 2]
    normals = np.cross(b - a, c - a)
    areas = np.linalg.norm(normals, axis=1)
    units = normals / np.where(areas > 0.0, areas, 1.0)[:, None]
    height = np.einsum("ij,ij->i", point - a, units)
    foot = point - height[:, None] * units
    # The foot lies inside when it is on the inner side of all three edges.
    inside = areas > 0.0
    for start, end in ((a, b), (b, c), (c, a)):
        inside &= np.einsum("ij,ij->i", np.cross(end - start, foot - start), normals) >= 0.0
    edges = np.min([segment_distances(point, a, b), segment_distances(point, b, c),
                    segment_distances(point, c, a)], axis=0)
    return np.where(inside, np.abs(height), edges)


def rotation_matrix(orientation):
    """The matrix that the collider's orientation [x, y, z, w] applies to a local anchor
    (Eigen's quaternion times a vector, whose result is linear in the vector)."""
    u, w = np.asarray(orientation[:3], dtype=np.float64), float(orientation[3])

    def turn(v):
        uv = 2.0 * np.cross(u, v)
        return v + w * uv + np.cross(u, uv)

    return np.column_stack([turn(e) for e in np.eye(3)])


def attach_to_mesh(solver, mesh, particle_id, position, compliance):
    vertices = np.array(mesh.get_world_vertices(), dtype=np.float64).reshape(-1, 3)
    triangles = np.array(mesh.get_triangles(), dtype=np.int64).reshape(-1, 3)
    nearest = triangles[np.argmin(triangle_distances(position, vertices[triangles]))]
    for vertex in nearest:
        solver.add_attachment(particle_id, mesh, int(vertex), compliance,
                              float(np.linalg.norm(position - vertices[vertex])))


def attach_to_shape(solver, collider, particle_id, position, compliance):
    offset = position - np.asarray(collider.get_position(), dtype=np.float64)
    local = np.linalg.solve(rotation_matrix(collider.get_orientation()), offset)
    solver.add_attachment_local(particle_id, collider, local, compliance, 0.0)


def attach_particles(solver, collider, particle_ids, positions, compliance):
    """Ties each particle to `collider` where it is in `positions` (the solver's particles)."""
    attach = attach_to_mesh if isinstance(collider, core.MeshCollider) else attach_to_shape
    for particle_id in particle_ids:
        attach(solver, collider, particle_id, np.asarray(positions[particle_id], np.float64),
               compliance)

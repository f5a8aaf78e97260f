"""Signed distances to collider surfaces the slow way, with NumPy: every triangle of a mesh
tried, its side from the winding number. What `Collider.distances` is checked against."""
import numpy as np


def segment_distances(points, start, end):
    """(N, S) distances from N points to S segments (S, 3) x 2."""
    axis = end - start
    length2 = np.maximum((axis * axis).sum(-1), 1e-300)
    t = np.clip(np.einsum("nsk,sk->ns", points[:, None] - start, axis) / length2, 0.0, 1.0)
    return np.linalg.norm(points[:, None] - (start + t[..., None] * axis), axis=-1)


def triangle_distances(points, corners):
    """(N, T) distances from N points to T triangles (T, 3, 3): to the face where the
    point's foot falls inside it, else to the nearest of its three edges."""
    a, b, c = corners[:, 0], corners[:, 1], corners[:, 2]
    normal = np.cross(b - a, c - a)
    unit = normal / np.linalg.norm(normal, axis=-1, keepdims=True)
    height = np.einsum("ntk,tk->nt", points[:, None] - a, unit)
    foot = points[:, None] - height[..., None] * unit
    inside = np.ones(height.shape, dtype=bool)
    for p, q in ((a, b), (b, c), (c, a)):
        inside &= np.einsum("ntk,tk->nt", np.cross(q - p, foot - p), normal) >= 0.0
    edges = np.minimum.reduce([segment_distances(points, p, q) for p, q in ((a, b), (b, c), (c, a))])
    return np.where(inside, np.abs(height), edges)


def winding_numbers(points, corners):
    """How many times a closed surface winds around each point: 1 inside, 0 outside."""
    a, b, c = (corners[:, k] - points[:, None] for k in range(3))
    la, lb, lc = (np.linalg.norm(v, axis=-1) for v in (a, b, c))
    dot = lambda u, v: (u * v).sum(-1)  # noqa: E731
    angles = 2.0 * np.arctan2(dot(a, np.cross(b, c)),
                              la * lb * lc + dot(a, b) * lc + dot(b, c) * la + dot(c, a) * lb)
    return angles.sum(axis=1) / (4.0 * np.pi)


def shape_distances(shape, points):
    """Signed distances of points (N, 3) to a shape of `kavri.pictures.collider_shapes`
    (a mesh taken as closed): negative inside."""
    points = np.asarray(points, dtype=np.float64)
    kind = shape["type"]
    if kind == "plane":
        return (points - shape["origin"]) @ shape["normal"]
    if kind == "sphere":
        return np.linalg.norm(points - shape["center"], axis=1) - shape["radius"]
    if kind == "capsule":
        ends = np.asarray([shape["start"]]), np.asarray([shape["end"]])
        return segment_distances(points, *ends)[:, 0] - shape["radius"]
    corners = shape["vertices"][shape["triangles"]]
    distances = triangle_distances(points, corners).min(axis=1)
    return np.where(winding_numbers(points, corners) > 0.5, -distances, distances)

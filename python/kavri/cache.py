"""Garment caches a 3-D package loads as its own: an Alembic archive of every cloth of a world,
on the shot's clock.

`open_cache` writes faces clockwise (Alembic's front-facing order, so the package shows the
cloth's counter-clockwise front as its front), per-vertex velocities (metres per second) and,
for a cloth built from an OBJ file with texture coordinates, its uv. `cache_times` gives the
time of each sample, exactly as the archive and its readers compute it.

The module's `OBJLoader` ignores texture coordinates, so `garment_uvs` reads the OBJ's `vt` and
`f` records here and gives each cloth triangle the uv of its corners.
"""
from typing import Dict, List, Optional, Sequence, Tuple

import numpy as np
import numpy.typing

import _cloth_sdk_core as core

from .scenes import FRAME_TIME

Uvs = Tuple[numpy.typing.NDArray[np.float64], numpy.typing.NDArray[np.int32]]


class _ObjFaces:
    """The vertex count, the texture coordinates and the faces of an OBJ file: each face as
    its corners' (vertex, texture coordinate) indices from 0, -1 for a corner without one."""

    def __init__(self, path: str):
        self.vertex_count = 0
        self.uvs: List[Tuple[float, float]] = []
        self.faces: List[List[Tuple[int, int]]] = []
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                words = line.split()
                if not words:
                    continue
                if words[0] == "v":
                    self.vertex_count += 1
                elif words[0] == "vt" and len(words) >= 2:
                    self.uvs.append((float(words[1]), float(words[2]) if len(words) > 2 else 0.0))
                elif words[0] == "f":
                    self.faces.append([self._corner(word) for word in words[1:]])

    def _corner(self, word: str) -> Tuple[int, int]:
        # "v", "v/vt", "v//vn" or "v/vt/vn"; negative indices count back from the last record.
        parts = word.split("/")
        vertex = self._index(parts[0], self.vertex_count)
        uv = self._index(parts[1], len(self.uvs)) if len(parts) > 1 and parts[1] else -1
        return vertex, uv

    @staticmethod
    def _index(text: str, count: int) -> int:
        value = int(text)
        return count + value if value < 0 else value - 1


def garment_uvs(cloth: core.Cloth) -> Optional[Uvs]:
    """The texture coordinates of a cloth built from an OBJ file: an (K, 2) float64 array of
    the file's `vt` (u, v) and an int32 array with, for each entry of `cloth.get_triangles()`,
    the row its corner takes. Each triangle is matched to the file's face holding its three
    vertices (faces of four or more corners are split into several triangles). None for a grid,
    a file without `vt`, and a file that no longer matches the cloth (then with a warning)."""
    path = cloth.get_source()
    if not path:
        return None
    obj = _ObjFaces(path)
    if not obj.uvs:
        return None
    particles = cloth.get_particle_indices()
    if obj.vertex_count != len(particles):
        core.Logger.warn(f"{cloth.get_name()}: {path} has {obj.vertex_count} vertices, the "
                         f"cloth {len(particles)}; its cache gets no uv")
        return None
    local = {particle: vertex for vertex, particle in enumerate(particles)}
    faces_of: Dict[int, List[int]] = {}
    for number, face in enumerate(obj.faces):
        for vertex, _ in face:
            faces_of.setdefault(vertex, []).append(number)
    triangles = cloth.get_triangles()
    indices = np.empty(len(triangles), dtype=np.int32)
    for start in range(0, len(triangles) - 2, 3):
        corners = [local[p] for p in triangles[start:start + 3]]
        uvs = _corner_uvs(corners, obj, faces_of.get(corners[0], []))
        if uvs is None:
            core.Logger.warn(f"{cloth.get_name()}: triangle {start // 3} has no texture "
                             f"coordinates in {path}; its cache gets no uv")
            return None
        indices[start:start + 3] = uvs
    return np.array(obj.uvs, dtype=np.float64).reshape(-1, 2), indices


def _corner_uvs(corners: Sequence[int], obj: _ObjFaces,
                candidates: Sequence[int]) -> Optional[List[int]]:
    """The uv of each corner in the first candidate face holding all three vertices; None
    when there is no such face or a corner has no texture coordinate there."""
    for number in candidates:
        uv_of: Dict[int, int] = {}
        for vertex, uv in obj.faces[number]:
            uv_of.setdefault(vertex, uv)
        if all(c in uv_of for c in corners):
            uvs = [uv_of[c] for c in corners]
            return uvs if all(0 <= uv < len(obj.uvs) for uv in uvs) else None
    return None


def open_cache(path: str, world: core.World, positions: numpy.typing.NDArray[np.float64], *,
               start_time: float = 0.0, frame_time: float = FRAME_TIME) -> core.AlembicExporter:
    """An exporter recording every cloth of `world` into the archive at `path`, `positions`
    (all the solver's particles, (N, 3)) as sample 0 at `start_time`, each later
    `write_frame` `frame_time` seconds on; faces clockwise, velocities, and the uv of each
    garment whose OBJ has texture coordinates. Raises ValueError for a frame time or start
    time the archive cannot hold, RuntimeError when the archive cannot be opened (the log
    line says why)."""
    cloths = world.get_cloths()
    exporter = core.AlembicExporter()
    if not exporter.open(path, [c.get_name() for c in cloths], positions,
                         [c.get_triangles() for c in cloths],
                         [c.get_particle_indices() for c in cloths],
                         start_time=start_time, frame_time=frame_time, clockwise=True,
                         velocities=True, uvs=[garment_uvs(c) for c in cloths]):
        exporter.close()
        raise RuntimeError("could not open the cache " + path)
    return exporter


def cache_times(count: int, *, start_time: float = 0.0,
                frame_time: float = FRAME_TIME) -> List[float]:
    """The times of the first `count` samples of a cache opened with these times: sample k
    at start_time + k * frame_time, the very doubles an Alembic reader computes."""
    return [start_time + k * frame_time for k in range(count)]

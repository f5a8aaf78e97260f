"""Pictures and movies of cloth runs for machines without a display.

`collider_shapes(world)` describes a world's colliders as plain values where they are now,
and `save_panels(path, panels, triangles)` draws moments of a run side by side into one PNG,
each with the colliders where they were at that moment: the cloth as shaded triangles, the
colliders with it, all from one camera (`view`: front, side, top or three-quarter).
`Movie` records a run frame by frame and writes it as an H.264 MP4 through ffmpeg.
Figures are made without pyplot and saved by matplotlib's Agg renderer: nothing opens a
window, and the backend a script chose for its own plots stays as it is.
"""
import math
import os
import pickle
import sys
import tempfile
import time

import numpy as np
from matplotlib.animation import FFMpegWriter
from matplotlib.collections import PolyCollection
from matplotlib.figure import Figure
from tqdm import tqdm

import _cloth_sdk_core as core

# Every panel is a square cell of CELL_PX pixels: 4 panels in a row make 1600 x 400 px.
CELL_PX = 400
DPI = 100
TITLE_PX = 30
# Where a panel draws within its cell, below its title.
BOX_W, BOX_H = CELL_PX - 8, CELL_PX - TITLE_PX - 8
# A movie frame is one cell at twice the pictures' resolution: 800 x 800 px.
MOVIE_DPI = 2 * DPI
MOVIE_CODEC = "libx264"
# Where progress is a log, a movie being written tells its frames at most this often.
PROGRESS_SECONDS = 1.0
# The cameras: orthographic, looking down (elevation) degrees from above the horizon, turned
# (azimuth) degrees about the up axis (+y, the scenes' up) from the +z side. "side" looks
# from +x, "top" from +y with -z up the picture.
VIEWS = {
    "three-quarter": (20.0, 15.0),
    "front": (0.0, 0.0),
    "side": (0.0, 90.0),
    "top": (90.0, 0.0),
}
DEFAULT_VIEW = "three-quarter"
UP = np.array([0.0, 1.0, 0.0])
# The light comes from over the viewer's left shoulder, fixed to the camera.
LIGHT_IN_VIEW = np.array([-0.45, 0.65, 0.6])
AMBIENT, DIFFUSE = 0.4, 0.6
CLOTH_FRONT = np.array([0.20, 0.45, 0.80])
CLOTH_BACK = np.array([0.95, 0.62, 0.28])
SOLID = np.array([0.72, 0.72, 0.70])
FLOOR_TONES = (np.array([0.86, 0.86, 0.84]), np.array([0.78, 0.78, 0.76]))
# How finely round shapes are drawn, and how small a mesh collider's triangles are cut so
# that sorting by depth does not put a large face in front of cloth lying on it.
ROUND_SEGMENTS = 40
CUTS_PER_SPAN = 30
MAX_CUTS = 16
FLOOR_SQUARES = 10
# A plane whose normal is this close to square to the view is seen edge on, drawn as a line
# this much darker than its squares.
EDGE_ON = 1e-6
EDGE_TONE = 0.6
MARGIN = 0.12  # a floor patch reaches this fraction of the scene's size beyond it


# --- Shapes -------------------------------------------------------------------------------


def obj_triangles(path, vertex_count):
    ok, vertices, indices = core.OBJLoader.load(path)
    if not ok or len(vertices) != vertex_count:
        return None
    whole = len(indices) // 3 * 3  # the loader drops a trailing incomplete triple too
    return np.array(indices[:whole], dtype=np.int64).reshape(-1, 3)


def archive_triangles(path, vertex_count):
    """The triangles of the archive's mesh that has the collider's vertex count, as the
    scene loader took them; None when no single mesh has it (the collider does not tell
    which object of the archive it follows)."""
    from ._alembic import read_alembic  # only for the pictures that need it

    try:
        meshes = read_alembic(path)
    except (OSError, ValueError):
        return None
    fitting = [m for m in meshes if m.vertex_count == vertex_count]
    return np.asarray(fitting[0].triangles, dtype=np.int64) if len(fitting) == 1 else None


def mesh_triangles(collider, vertex_count):
    path = collider.get_mesh_path()
    read = archive_triangles if path.lower().endswith(".abc") else obj_triangles
    triangles = read(path, vertex_count)
    if triangles is None:
        raise ValueError(f"collider '{collider.get_name()}': its mesh '{path}' can't be read "
                         "back for drawing; give its triangles to collider_shapes")
    return triangles


def describe(collider, triangles):
    """One collider's shape where it is now, read from the collider's own getters."""
    name = collider.get_name()
    if isinstance(collider, core.PlaneCollider):
        return {"type": "plane", "name": name, "normal": np.array(collider.get_normal()),
                "origin": np.array(collider.get_position())}
    if isinstance(collider, core.SphereCollider):
        return {"type": "sphere", "name": name, "radius": float(collider.get_radius()),
                "center": np.array(collider.get_position())}
    if isinstance(collider, core.CapsuleCollider):
        return {"type": "capsule", "name": name, "radius": float(collider.get_radius()),
                "start": np.array(collider.get_start()), "end": np.array(collider.get_end())}
    vertices = np.array(collider.get_world_vertices(), dtype=np.float64).reshape(-1, 3)
    faces = (mesh_triangles(collider, len(vertices)) if triangles is None
             else np.asarray(triangles, dtype=np.int64).reshape(-1, 3))
    return {"type": "mesh", "name": name, "vertices": vertices, "triangles": faces}


def collider_triangles(world, triangles=None):
    """Every mesh collider's triangles, {index in the world: (T, 3) int64 array}, read once
    from its file (or taken from `triangles`, as `collider_shapes` takes them): given to
    `collider_shapes` at every moment of a run, no file is read again."""
    triangles = triangles or {}
    found = {}
    for i, collider in enumerate(world.get_colliders()):
        if isinstance(collider, core.MeshCollider):
            given = triangles.get(i)
            found[i] = (mesh_triangles(collider, len(collider.get_world_vertices()))
                        if given is None else np.asarray(given, dtype=np.int64).reshape(-1, 3))
    return found


def collider_shapes(world, triangles=None):
    """The world's colliders where they are now, as plain, picklable dicts for `save_panels`.

    Every dict has "type" and "name", and by type: "plane" "origin", "normal" (unit);
    "sphere" "center", "radius"; "capsule" "start", "end", "radius"; "mesh" "vertices"
    (V x 3, world positions, after every move and deform) and "triangles" (T x 3 vertex
    indices). Points are float64 arrays, radii floats. A mesh collider's triangles are read
    from its OBJ file, or from its Alembic archive's mesh of its vertex count; for one made
    from lists (or an archive of several such meshes) give them in `triangles`, a dict from
    the collider's index in the world to its triangles (ValueError otherwise).
    """
    triangles = triangles or {}
    return [describe(collider, triangles.get(i))
            for i, collider in enumerate(world.get_colliders())]


# --- Geometry for drawing -----------------------------------------------------------------


def camera(view=DEFAULT_VIEW):
    """Right, up and towards-the-viewer directions of a view's camera."""
    if view not in VIEWS:
        raise ValueError(f"unknown view {view!r}: one of {', '.join(VIEWS)}")
    e, a = (math.radians(angle) for angle in VIEWS[view])
    towards = np.array([math.cos(e) * math.sin(a), math.sin(e), math.cos(e) * math.cos(a)])
    right = np.cross(UP, towards)
    length = np.linalg.norm(right)
    # Looking straight down, the up axis gives no right: the turn does.
    right = right / length if length > 1e-9 else np.array([math.cos(a), 0.0, -math.sin(a)])
    return right, np.cross(towards, right), towards


def unit_rows(v):
    lengths = np.linalg.norm(v, axis=-1, keepdims=True)
    return v / np.where(lengths > 0.0, lengths, 1.0)


def round_surface(start, end, radius):
    """Triangles and outward normals of a capsule; a sphere when start == end."""
    axis = end - start
    length = np.linalg.norm(axis)
    w = axis / length if length > 1e-9 else UP
    helper = np.array([1.0, 0.0, 0.0]) if abs(w[0]) < 0.9 else np.array([0.0, 0.0, 1.0])
    u = np.cross(w, helper)
    u /= np.linalg.norm(u)
    v = np.cross(w, u)
    # Latitudes from the bottom pole to the top; the lower half sits on start, the upper on
    # end, and the band between the two equators is the cylinder.
    half = ROUND_SEGMENTS // 4
    lat = np.concatenate([np.linspace(-np.pi / 2, 0.0, half + 1),
                          np.linspace(0.0, np.pi / 2, half + 1)])
    base = np.concatenate([np.zeros(half + 1), np.ones(half + 1)])
    lon = np.linspace(0.0, 2.0 * np.pi, ROUND_SEGMENTS + 1)
    la, lo = np.meshgrid(lat, lon, indexing="ij")
    normals = (np.cos(la)[..., None] * (np.cos(lo)[..., None] * u + np.sin(lo)[..., None] * v)
               + np.sin(la)[..., None] * w)
    points = start + base[:, None, None] * axis + radius * normals
    a, b = points[:-1, :-1], points[:-1, 1:]
    c, d = points[1:, 1:], points[1:, :-1]
    na, nb = normals[:-1, :-1], normals[:-1, 1:]
    nc, nd = normals[1:, 1:], normals[1:, :-1]
    tris = np.concatenate([np.stack([a, b, c], -2).reshape(-1, 3, 3),
                           np.stack([a, c, d], -2).reshape(-1, 3, 3)])
    face_normals = np.concatenate([(na + nb + nc).reshape(-1, 3), (na + nc + nd).reshape(-1, 3)])
    keep = np.linalg.norm(np.cross(tris[:, 1] - tris[:, 0], tris[:, 2] - tris[:, 0]), axis=1)
    return tris[keep > 1e-12], unit_rows(face_normals[keep > 1e-12])


def cut_triangles(tris, longest):
    """Splits every triangle whose longest edge exceeds `longest` into n x n smaller ones."""
    edges = np.linalg.norm(tris - np.roll(tris, 1, axis=1), axis=2).max(axis=1)
    cuts = np.clip(np.ceil(edges / longest), 1, MAX_CUTS).astype(int)
    pieces = [tris[cuts == 1]]
    for n in np.unique(cuts[cuts > 1]):
        group = tris[cuts == n]
        i, j = np.meshgrid(np.arange(n + 1), np.arange(n + 1), indexing="ij")
        inside = i + j <= n
        i, j = i[inside], j[inside]
        index = -np.ones((n + 1, n + 1), dtype=int)
        index[i, j] = np.arange(len(i))
        small = []
        for p in range(n):
            for q in range(n - p):
                small.append((index[p, q], index[p + 1, q], index[p, q + 1]))
                if p + q < n - 1:
                    small.append((index[p + 1, q], index[p + 1, q + 1], index[p, q + 1]))
        weights = np.stack([(n - i - j) / n, i / n, j / n], axis=1)  # (points, 3)
        points = np.einsum("pk,tkc->tpc", weights, group)  # (tris, points, 3)
        pieces.append(points[:, np.array(small)].reshape(-1, 3, 3))
    return np.concatenate(pieces)


def face_normals(tris):
    return unit_rows(np.cross(tris[:, 1] - tris[:, 0], tris[:, 2] - tris[:, 0]))


def shade(normals, base, towards, light):
    """Lambert shade of two-sided faces: each face is lit on the side the viewer sees."""
    facing = np.sign(normals @ towards)[:, None]
    lit = np.clip((normals * np.where(facing == 0.0, 1.0, facing)) @ light, 0.0, 1.0)
    return np.clip(np.atleast_2d(base) * (AMBIENT + DIFFUSE * lit)[:, None], 0.0, 1.0)


def solid_faces(shapes, span, towards, light):
    """Triangles and colours of every shape but the planes, in world space."""
    tris, colours = [np.zeros((0, 3, 3))], [np.zeros((0, 3))]
    for shape in shapes:
        if shape["type"] in ("sphere", "capsule"):
            start = shape.get("start", shape.get("center"))
            end = shape.get("end", shape.get("center"))
            faces, normals = round_surface(np.asarray(start, dtype=np.float64),
                                           np.asarray(end, dtype=np.float64), shape["radius"])
            front = normals @ towards > 0.0  # a closed round shape shows only its front
            faces, normals = faces[front], normals[front]
        elif shape["type"] == "mesh":
            vertices = np.asarray(shape["vertices"], dtype=np.float64)
            faces = vertices[np.asarray(shape["triangles"], dtype=np.int64).reshape(-1, 3)]
            faces = cut_triangles(faces, span / CUTS_PER_SPAN)
            normals = face_normals(faces)
        else:
            continue
        tris.append(faces)
        colours.append(shade(normals, SOLID, towards, light))
    return np.concatenate(tris), np.concatenate(colours)


def plane_basis(normal):
    helper = np.eye(3)[np.argmin(np.abs(normal))]
    first = np.cross(normal, helper)
    first /= np.linalg.norm(first)
    return first, np.cross(normal, first)


def floor_faces(shape, points, towards, light):
    """A checkered patch of a plane under everything else in the picture."""
    normal = np.asarray(shape["normal"], dtype=np.float64)
    origin = np.asarray(shape["origin"], dtype=np.float64)
    if not np.any(normal):
        return np.zeros((0, 4, 3)), np.zeros((0, 3))
    first, second = plane_basis(normal)
    along = np.stack([(points - origin) @ first, (points - origin) @ second], axis=1)
    low, high = along.min(axis=0), along.max(axis=0)
    reach = MARGIN * max(float(np.max(high - low)), 1e-3)
    low, high = low - reach, high + reach
    size = float(np.max(high - low)) / FLOOR_SQUARES
    counts = np.maximum(np.ceil((high - low) / size).astype(int), 1)
    low = (low + high) / 2.0 - counts * size / 2.0
    i, j = np.meshgrid(np.arange(counts[0]), np.arange(counts[1]), indexing="ij")
    i, j = i.ravel(), j.ravel()
    corners = np.array([[0, 0], [1, 0], [1, 1], [0, 1]])
    a = low[0] + (i[:, None] + corners[:, 0]) * size
    b = low[1] + (j[:, None] + corners[:, 1]) * size
    quads = origin + a[..., None] * first + b[..., None] * second
    lit = shade(normal[None], np.ones(3), towards, light)[0]
    tones = np.where(((i + j) % 2 == 0)[:, None], FLOOR_TONES[0], FLOOR_TONES[1])
    return quads, np.clip(tones * lit, 0.0, 1.0)


def cloth_faces(positions, triangles, towards, light):
    tris = positions[triangles]
    normals = face_normals(tris)
    base = np.where((normals @ towards > 0.0)[:, None], CLOTH_FRONT, CLOTH_BACK)
    return tris, shade(normals, base, towards, light)


def fitted_limits(points_2d, width, height):
    """Bounds around the points, padded and widened to the cell's proportions."""
    low, high = points_2d.min(axis=0), points_2d.max(axis=0)
    centre = (low + high) / 2.0
    span = np.maximum((high - low) * 1.06, 1e-3)
    if span[0] / span[1] < width / height:
        span[0] = span[1] * width / height
    else:
        span[1] = span[0] * height / width
    return (centre - span / 2.0), (centre + span / 2.0)


def grid_shape(count, columns):
    if columns is None:
        columns = count if count <= 4 else math.ceil(math.sqrt(count))
    columns = max(1, min(int(columns), count))
    return columns, math.ceil(count / columns)


def floors_of(shapes, points, towards, light):
    """Quads and colours of the checkered patches of every plane among the shapes."""
    floors = [floor_faces(s, points, towards, light) for s in shapes if s["type"] == "plane"]
    return (np.concatenate([q for q, _ in floors] + [np.zeros((0, 4, 3))]),
            np.concatenate([c for _, c in floors] + [np.zeros((0, 3))]))


def bounding_points(frames, triangles, shapes):
    """Points that bound every panel's cloth and every collider but the planes."""
    used = np.unique(triangles)
    points = [np.zeros((0, 3))] + [f[used] if len(used) else f for f in frames]
    for shape in shapes:
        if shape["type"] == "mesh":
            points.append(np.asarray(shape["vertices"], dtype=np.float64).reshape(-1, 3))
        elif shape["type"] in ("sphere", "capsule"):
            for key in ("center", "start", "end"):
                if key in shape:
                    points.append(np.asarray(shape[key], dtype=np.float64)
                                  + shape["radius"] * np.vstack([np.eye(3), -np.eye(3)]))
    bounds = np.concatenate(points)
    return bounds if len(bounds) else np.zeros((1, 3))  # only planes: a patch at the origin


def cell_rect(k, columns, rows):
    """Where panel k of a grid draws, as a fraction of the figure (its title above it)."""
    row, column = divmod(k, columns)
    width, height = columns * CELL_PX, rows * CELL_PX
    left = column * CELL_PX + 4
    bottom = height - (row + 1) * CELL_PX + 4
    return left / width, bottom / height, BOX_W / width, BOX_H / height


class Stage:
    """What every panel of a picture, or every frame of a movie, shares: a view's camera
    fitted around `points` (bounding every cloth and collider but the planes, at every
    moment drawn) and the patches of the planes of `shape_sets` (one list per moment)."""

    def __init__(self, view, points, shape_sets):
        self.right, self.up, self.towards = camera(view)
        light = LIGHT_IN_VIEW @ np.stack([self.right, self.up, self.towards])
        self.light = light / np.linalg.norm(light)
        self.points = points
        self.span = float(np.max(points.max(axis=0) - points.min(axis=0))) or 1.0
        self.to_screen = np.stack([self.right, self.up], axis=1)
        floors = [self.floors(shapes) for shapes in shape_sets]
        everything = np.concatenate([points] + [q.reshape(-1, 3) for q, _ in floors])
        self.low, self.high = fitted_limits(everything @ self.to_screen, BOX_W, BOX_H)

    def floors(self, shapes):
        return floors_of(shapes, self.points, self.towards, self.light)

    def draw(self, fig, rect, title, positions, triangles, shapes):
        """One moment into the axes at `rect`: the cloth at `positions`, the colliders as
        `shapes` describe them."""
        ax = fig.add_axes(rect)
        ax.set_axis_off()
        ax.set_xlim(self.low[0], self.high[0])
        ax.set_ylim(self.low[1], self.high[1])
        ax.set_aspect("equal")
        ax.set_title(str(title), fontsize=11)
        # Planes first: seen from their front, nothing stands behind them.
        floor_quads, floor_colours = self.floors(shapes)
        if len(floor_quads):
            # A plane seen edge on (the ground in a front or side view) is drawn as a line.
            seen = np.abs(face_normals(floor_quads[:, :3]) @ self.towards) > EDGE_ON
            ax.add_collection(PolyCollection(floor_quads[seen] @ self.to_screen,
                                             facecolors=floor_colours[seen], edgecolors="none"))
            if not seen.all():
                ax.add_collection(PolyCollection(floor_quads[~seen] @ self.to_screen,
                                                 facecolors="none", linewidths=1.5,
                                                 edgecolors=floor_colours[~seen] * EDGE_TONE))
        solid_tris, solid_colours = solid_faces(shapes, self.span, self.towards, self.light)
        cloth_tris, cloth_colours = cloth_faces(positions, triangles, self.towards, self.light)
        tris = np.concatenate([cloth_tris, solid_tris])
        colours = np.concatenate([cloth_colours, solid_colours])
        order = np.argsort((tris @ self.towards).mean(axis=1), kind="stable")
        # Edges in the face colour close the hairline seams antialiasing leaves between faces.
        ax.add_collection(PolyCollection(tris[order] @ self.to_screen, facecolors=colours[order],
                                         edgecolors=colours[order], linewidths=0.3))


def save_panels(path, panels, triangles, shapes=None, columns=None, view=DEFAULT_VIEW):
    """Writes one PNG with a panel per moment of a run, all from one camera.

    panels: (title, positions, shapes) triples, positions an (N, 3) array of all solver
    particles and shapes the colliders at that moment (`collider_shapes` then), or
    (title, positions) pairs drawn with `shapes`. triangles: (M, 3) solver particle indices
    of the cloth triangles (every cloth), or a flat list of them. columns: panels per row;
    None puts up to 4 panels in one row and more in a near-square grid. view: one of VIEWS
    ("three-quarter", "front" from +z, "side" from +x, "top" from +y); ValueError for
    another.

    Every panel is a 400 x 400 px cell (title included), so the PNG is 400 * columns px wide
    and 400 * rows px high: 1600 x 400 px for 4 panels in a row. The camera (angles, limits
    and scale) is the same in every panel and fits every panel's cloth and colliders; a
    plane is drawn as a checkered patch reaching a little beyond what stands on it. The
    cloth's two sides have two colours (blue the side its triangles' winding faces, orange
    the other). Faces are sorted by depth and painted back to front.
    """
    if not panels:
        raise ValueError("save_panels: no panels to draw")
    triangles = np.asarray(triangles, dtype=np.int64).reshape(-1, 3)
    frames = [np.asarray(p[1], dtype=np.float64).reshape(-1, 3) for p in panels]
    panel_shapes = [p[2] if len(p) > 2 else shapes for p in panels]
    if any(s is None for s in panel_shapes):
        raise ValueError("save_panels: a (title, positions) panel needs `shapes`")
    points = bounding_points(frames, triangles, [s for ss in panel_shapes for s in ss])
    stage = Stage(view, points, panel_shapes)
    columns, rows = grid_shape(len(panels), columns)
    fig = Figure(figsize=(columns * CELL_PX / DPI, rows * CELL_PX / DPI), dpi=DPI)
    fig.patch.set_facecolor("white")
    for k, (panel, positions) in enumerate(zip(panels, frames)):
        stage.draw(fig, cell_rect(k, columns, rows), panel[0], positions, triangles,
                   panel_shapes[k])
    fig.savefig(path, dpi=DPI)


# --- Movies -------------------------------------------------------------------------------


class MovieError(RuntimeError):
    """A movie cannot be written here."""


def check_ffmpeg():
    """MovieError unless Matplotlib finds ffmpeg (on PATH, or where its animation.ffmpeg_path
    setting says)."""
    if not FFMpegWriter.isAvailable():
        raise MovieError("writing a movie needs ffmpeg, which is not on PATH: install "
                         "Debian's ffmpeg (apt-get install ffmpeg; scripts/install-deps "
                         "installs it)")


class FrameProgress:
    """Frames drawn of the total, on a stream: a tqdm bar on a terminal, otherwise a line
    (`movie 12/121 frames`) for the first and the last and about once a second between."""

    def __init__(self, total, label, stream):
        self.total, self.label, self.stream = total, label, stream
        self.last = -math.inf
        self.bar = (tqdm(total=total, desc=label, unit="frame", file=stream, leave=False,
                         dynamic_ncols=True) if stream.isatty() else None)

    def update(self, done):
        if self.bar is not None:
            self.bar.update(done - self.bar.n)
            return
        now = time.monotonic()
        if done in (1, self.total) or now - self.last >= PROGRESS_SECONDS:
            self.last = now
            self.stream.write(f"{self.label} {done}/{self.total} frames\n")
            self.stream.flush()

    def close(self):
        if self.bar is not None:
            self.bar.close()


class Movie:
    """A run recorded frame by frame and written as an H.264 MP4 by `write`.

    Movie(path, triangles, fps, view=DEFAULT_VIEW, stream=None) checks first that ffmpeg is
    there (MovieError otherwise) and that the view is known (ValueError), so that a script
    learns it before its run. add_frame(title, positions, shapes) records one frame: the
    title drawn above it, the (N, 3) positions of every particle and the colliders as
    `collider_shapes` gives them at that frame. Frames wait in a temporary file until
    `write()`, one at a time in memory, so that the camera fits the whole run: one camera
    for every frame, as in `save_panels`. write() draws every frame (800 x 800 px) at `fps`
    frames per second into `path` (a file there is replaced once the movie is complete) and
    shows its progress on `stream` (standard error by default).
    """

    def __init__(self, path, triangles, fps, view=DEFAULT_VIEW, stream=None):
        check_ffmpeg()
        camera(view)
        if not fps > 0:
            raise ValueError(f"Movie: fps must be above 0, not {fps!r}")
        self.path, self.fps, self.view = path, fps, view
        self.triangles = np.asarray(triangles, dtype=np.int64).reshape(-1, 3)
        self.stream = stream if stream is not None else sys.stderr
        self.spool = tempfile.TemporaryFile(prefix="kavri-movie-")
        self.count = 0
        self.low = np.full(3, np.inf)
        self.high = np.full(3, -np.inf)
        self.plane_sets = []  # each different set of planes the frames met
        self.mesh_triangles = {}  # a mesh's triangles by its place among the shapes, kept once

    def add_frame(self, title, positions, shapes):
        positions = np.asarray(positions, dtype=np.float64).reshape(-1, 3)
        points = bounding_points([positions], self.triangles, shapes)
        self.low = np.minimum(self.low, points.min(axis=0))
        self.high = np.maximum(self.high, points.max(axis=0))
        planes = [s for s in shapes if s["type"] == "plane"]
        if not self.plane_sets or not same_planes(planes, self.plane_sets[-1]):
            self.plane_sets.append(planes)
        pickle.dump((str(title), positions, self.stored(shapes)), self.spool,
                    protocol=pickle.HIGHEST_PROTOCOL)
        self.count += 1

    def stored(self, shapes):
        """The shapes without the triangles of a mesh that earlier frames hold already."""
        kept = []
        for k, shape in enumerate(shapes):
            if shape["type"] == "mesh":
                known = self.mesh_triangles.setdefault(k, shape["triangles"])
                if np.array_equal(known, shape["triangles"]):
                    shape = dict(shape, triangles=None)
            kept.append(shape)
        return kept

    def restored(self, shapes):
        return [dict(s, triangles=self.mesh_triangles[k])
                if s["type"] == "mesh" and s["triangles"] is None else s
                for k, s in enumerate(shapes)]

    def write(self):
        """Draws the frames recorded into the MP4; the recording is dropped."""
        if not self.count:
            raise ValueError("Movie.write: no frames recorded")
        corners = np.array([[(self.low, self.high)[(k >> axis) & 1][axis] for axis in range(3)]
                            for k in range(8)])
        stage = Stage(self.view, corners, self.plane_sets)
        fig = Figure(figsize=(CELL_PX / DPI, CELL_PX / DPI), dpi=DPI)
        writer = FFMpegWriter(fps=self.fps, codec=MOVIE_CODEC,
                              extra_args=["-pix_fmt", "yuv420p"])
        folder, name = os.path.split(os.path.abspath(self.path))
        partial = os.path.join(folder, f".{name}.partial.mp4")
        progress = FrameProgress(self.count, "movie", self.stream)
        self.spool.seek(0)
        try:
            with writer.saving(fig, partial, MOVIE_DPI):
                for k in range(self.count):
                    title, positions, shapes = pickle.load(self.spool)
                    fig.clear()
                    fig.patch.set_facecolor("white")
                    stage.draw(fig, cell_rect(0, 1, 1), title, positions, self.triangles,
                               self.restored(shapes))
                    writer.grab_frame()
                    progress.update(k + 1)
            os.replace(partial, self.path)
        finally:
            progress.close()
            self.spool.close()
            if os.path.exists(partial):
                os.remove(partial)


def same_planes(a, b):
    return len(a) == len(b) and all(
        np.array_equal(p["origin"], q["origin"]) and np.array_equal(p["normal"], q["normal"])
        for p, q in zip(a, b))

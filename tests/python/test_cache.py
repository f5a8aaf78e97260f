"""kavri.cache: a world's cloths as an Alembic cache on the shot's clock, with the garments'
texture coordinates read from their OBJ files."""
import numpy as np
import pytest

import _cloth_sdk_core as core
from kavri import _alembic
from kavri.cache import cache_times, garment_uvs, open_cache

# Two quads and a triangle, counter-clockwise seen from +z. The right quad does not share the
# left one's texture coordinates (a seam at vertex 2 and 5), and the triangle names its
# corners counting back from the last records.
GARMENT = """\
v 0 0 0
v 1 0 0
v 2 0 0
v 0 1 0
v 1 1 0
v 2 1 0
v 1.5 2 0
vt 0 0
vt 0.5 0
vt 0 1
vt 0.5 1
vt 0.6 0
vt 1 0
vt 0.6 1
vt 1 1
vt 0.8 0.5 0
vn 0 0 1
f 1/1 2/2 5/4 4/3
f 2/5/1 3/6/1 6/8/1 5/7/1
f -3/-3 -2/-2 -1/-1
"""
# The same garment without texture coordinates.
PLAIN = "".join(line for line in GARMENT.splitlines(True) if line.startswith("v ")) + \
    "f 1 2 5 4\nf 2 3 6 5\nf 5 6 7\n"
# Per face, the texture coordinate (u, v) of each of its vertices (from 0).
FACE_UVS = [
    {0: (0, 0), 1: (0.5, 0), 4: (0.5, 1), 3: (0, 1)},
    {1: (0.6, 0), 2: (1, 0), 5: (1, 1), 4: (0.6, 1)},
    {4: (0.6, 1), 5: (1, 1), 6: (0.8, 0.5)},
]


def build_world(tmp_path, obj_text=GARMENT):
    """A grid first (so that the garment's solver indices are not its vertex numbers), then
    the garment from its OBJ file."""
    path = tmp_path / "garment.obj"
    path.write_text(obj_text)
    solver, world = core.Solver(), core.World()
    material = core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01)
    grid = core.Cloth("grid", material)
    core.ClothMesh().init_grid(2, 3, 0.1, grid, solver)
    garment = core.Cloth("garment", material)
    ok, vertices, indices = core.OBJLoader.load(str(path))
    assert ok
    core.ClothMesh().build_from_mesh(vertices, indices, garment, solver, str(path),
                                     translation=[0.0, 1.0, 0.0])
    for cloth in (grid, garment):
        world.add_cloth(cloth)
    positions = np.array([p.get_position() for p in solver.get_particles()])
    return world, garment, positions


def local_triangles(cloth):
    vertex = {p: v for v, p in enumerate(cloth.get_particle_indices())}
    return np.array([vertex[p] for p in cloth.get_triangles()]).reshape(-1, 3)


def assert_corners_take_their_faces_uv(triangles, uvs, uv_indices):
    """Each corner's (u, v) is its vertex's in the face that holds the triangle (compared in
    single precision, as the archive stores them)."""
    for triangle, corner_uvs in zip(triangles, uv_indices):
        (face,) = [f for f in FACE_UVS if all(v in f for v in triangle)]
        np.testing.assert_array_equal(uvs[corner_uvs].astype(np.float32),
                                      np.array([face[v] for v in triangle], np.float32))


def test_each_garment_triangle_takes_the_uv_of_its_faces_corners(tmp_path):
    _, garment, _ = build_world(tmp_path)
    uvs, indices = garment_uvs(garment)
    assert uvs.shape == (9, 2) and indices.dtype == np.int32
    triangles = local_triangles(garment)
    assert len(triangles) == 5  # each quad split in two
    assert_corners_take_their_faces_uv(triangles, uvs, indices.reshape(-1, 3))


def test_the_cache_holds_every_cloth_on_the_shots_clock(tmp_path):
    world, garment, start = build_world(tmp_path)
    fps, first = 24, 1001
    frames = [start + [0.0, -0.002 * k * k, 0.001 * k] for k in range(4)]
    path = tmp_path / "cache.abc"
    exporter = open_cache(str(path), world, frames[0], start_time=first / fps,
                          frame_time=1 / fps)
    for positions in frames[1:]:
        exporter.write_frame(positions, 0.0)
    exporter.close()

    times = cache_times(len(frames), start_time=first / fps, frame_time=1 / fps)
    assert times[0] == first / fps
    grid_mesh, garment_mesh = _alembic.read_alembic(str(path))
    for mesh, cloth in ((grid_mesh, world.get_cloths()[0]), (garment_mesh, garment)):
        assert mesh.times.tolist() == times
        # Stored clockwise, read back in the cloth's own counter-clockwise order.
        np.testing.assert_array_equal(mesh.triangles, local_triangles(cloth))
        particles = cloth.get_particle_indices()
        for k in range(1, len(frames)):
            np.testing.assert_allclose(mesh.velocities(k),
                                       (frames[k][particles] - frames[k - 1][particles]) * fps,
                                       rtol=1e-6, atol=1e-6)
    assert grid_mesh.uvs.shape == (0, 2)  # a grid has no OBJ to take uv from
    assert_corners_take_their_faces_uv(garment_mesh.triangles, garment_mesh.uvs,
                                       garment_mesh.uv_indices)


@pytest.mark.parametrize(
    "obj_text, warning",
    [
        (PLAIN, None),  # nothing to say
        (GARMENT.replace("f 1/1 2/2 5/4 4/3", "f 1 2 5 4"),
         "garment: triangle 0 has no texture coordinates in"),
    ],
    ids=["no vt records", "a face without vt"],
)
def test_a_garment_without_uv_for_every_corner_gets_none(tmp_path, capfd, obj_text, warning):
    _, garment, _ = build_world(tmp_path, obj_text)
    capfd.readouterr()
    assert garment_uvs(garment) is None
    out = capfd.readouterr().out
    assert (warning in out) if warning else out == ""


def test_an_obj_changed_since_the_build_gives_no_uv_and_says_why(tmp_path, capfd):
    _, garment, _ = build_world(tmp_path)
    (tmp_path / "garment.obj").write_text(GARMENT + "v 3 3 3\n")
    capfd.readouterr()
    assert garment_uvs(garment) is None
    assert "garment.obj has 8 vertices, the cloth 7; its cache gets no uv" in capfd.readouterr().out


def test_an_archive_that_cannot_be_opened_raises(tmp_path):
    world, _, start = build_world(tmp_path)
    with pytest.raises(RuntimeError, match="could not open the cache"):
        open_cache(str(tmp_path / "missing" / "cache.abc"), world, start)
    with pytest.raises(ValueError, match="frame time 0 is not"):
        open_cache(str(tmp_path / "cache.abc"), world, start, frame_time=0.0)

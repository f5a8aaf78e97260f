"""The drape example's picture of a run, and the collider shapes it is drawn with."""
import contextlib
import json
import os
import pickle
import runpy
import shutil
import subprocess
import sys

import numpy as np
import pytest

import _cloth_sdk_core as kavri

from kavri import pictures as cloth_pictures
from kavri import read_alembic
from matplotlib import image

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

CELL = cloth_pictures.CELL_PX


@pytest.fixture(scope="module")
def checkout(tmp_path_factory):
    root = tmp_path_factory.mktemp("pictures")
    shutil.copytree(os.path.join(REPO, "data"), root / "data")
    return root


def run_drape(root, *options):
    env = dict(os.environ)
    module_dir = os.path.dirname(os.path.abspath(kavri.__file__))
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")]))
    return subprocess.run(
        [sys.executable, os.path.join(REPO, "examples", "drape.py"), "--frames", "6", *options],
        cwd=root, env=env, capture_output=True, text=True, timeout=300)


@pytest.fixture(scope="module")
def default_run(checkout):
    out = checkout / "default"
    result = run_drape(checkout, "--out", str(out))
    assert result.returncode == 0, result.stderr
    return out, result.stdout.splitlines()


def test_run_writes_four_moments_side_by_side(default_run):
    out, summary = default_run
    assert "            " + str(out / "drape.png") in summary
    pixels = image.imread(str(out / "drape.png"))
    assert pixels.shape[:2] == (CELL, 4 * CELL)
    # Below the titles (which differ anyway), every panel shows something and no two agree.
    drawings = [pixels[cloth_pictures.TITLE_PX:, i * CELL:(i + 1) * CELL, :3]
                for i in range(4)]
    for drawing in drawings:
        assert drawing.min() < 0.5
    for i in range(4):
        for j in range(i + 1, 4):
            assert not np.array_equal(drawings[i], drawings[j]), (i, j)


# --preview into a folder that is not there yet makes it, as --out does.
@pytest.mark.parametrize("options, picture", [
    (["--preview", "new/folder/run.png"], "new/folder/run.png"),
    (["--no-preview"], None),
])
def test_preview_options(checkout, tmp_path, options, picture):
    out = tmp_path / "out"
    result = run_drape(checkout, "--out", str(out), *options)
    assert result.returncode == 0, result.stderr
    assert not any(name.endswith(".png") for name in os.listdir(out))
    if picture is None:
        assert ".png" not in result.stdout
    else:
        assert (checkout / picture).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
        assert "            " + picture in result.stdout.splitlines()


def test_preview_options_exclude_each_other(checkout, tmp_path):
    result = run_drape(checkout, "--out", str(tmp_path), "--preview", "p.png", "--no-preview")
    assert result.returncode == 2 and "not allowed with" in result.stderr


def loaded_shapes(root, scene):
    with contextlib.chdir(root):  # mesh and material paths are relative to it
        solver, world = kavri.Solver(), kavri.World()
        kavri.SceneLoader.load_scene(scene, solver, world)
        return cloth_pictures.collider_shapes(world)


CAPSULE_SCENE = {"type": "scene", "fabrics": [],
                 "colliders": [{"type": "capsule", "start": [0, 0, 0], "end": [1, 0, 0],
                                "radius": 0.1},
                               {"type": "sphere"},
                               {}]}


@pytest.mark.parametrize("scene, expected", [
    ("data/scenes/drape.json",
     [("sphere", {"center": [0.0, 0.7, 0.0], "radius": 0.4}),
      ("plane", {"origin": [0.0, 0.0, 0.0], "normal": [0.0, 1.0, 0.0]})]),
    ("data/scenes/banner_on_table.json",
     [("mesh", {}), ("plane", {"origin": [0.0, 0.0, 0.0], "normal": [0.0, 1.0, 0.0]})]),
    # Keys a scene leaves out take the loader's defaults.
    ("capsule.json",
     [("capsule", {"start": [0.0, 0.0, 0.0], "end": [1.0, 0.0, 0.0], "radius": 0.1}),
      ("sphere", {"center": [0.0, 0.0, 0.0], "radius": 1.0}),
      ("plane", {"origin": [0.0, 0.0, 0.0], "normal": [0.0, 1.0, 0.0]})]),
])
def test_collider_shapes_of_a_scene(checkout, scene, expected):
    (checkout / "capsule.json").write_text(json.dumps(CAPSULE_SCENE))
    shapes = loaded_shapes(checkout, scene)
    assert [s["type"] for s in shapes] == [kind for kind, _ in expected]
    for shape, (_, values) in zip(shapes, expected):
        for key, value in values.items():
            assert np.allclose(shape[key], value), (shape, key)
    # Plain values: they travel to worker processes as they are.
    assert pickle.loads(pickle.dumps(shapes))[0].keys() == shapes[0].keys()


def test_mesh_collider_shape_is_the_table(checkout):
    table = loaded_shapes(checkout, "data/scenes/banner_on_table.json")[0]
    assert table["name"] == "table" and table["vertices"].shape == (8, 3)
    assert table["triangles"].shape == (12, 3)
    assert np.allclose(table["vertices"].min(axis=0), [-0.5, 0.4, -0.35])
    assert np.allclose(table["vertices"].max(axis=0), [0.5, 0.5, 0.35])


def test_an_alembic_mesh_collider_is_drawn_with_the_archives_triangles(checkout):
    (body,) = [s for s in loaded_shapes(checkout, "data/scenes/dress_body.json")
               if s["name"] == "body"]
    (animated,) = read_alembic(str(checkout / "data" / "bodies" / "body.abc"))
    assert body["triangles"].tolist() == animated.triangles.tolist()
    assert np.allclose(body["vertices"], animated.sample(0))


def test_an_archive_of_two_meshes_of_one_size_needs_the_triangles_given(checkout, tmp_path):
    # The collider does not tell which of the two it follows.
    archive = str(tmp_path / "twins.abc")
    exporter = kavri.AlembicExporter()
    corners = np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]] * 2)
    assert exporter.open(archive, ["a", "b"], corners, [[0, 1, 2], [3, 4, 5]],
                         [[0, 1, 2], [3, 4, 5]])
    exporter.close()
    scene = tmp_path / "twins.json"
    scene.write_text(json.dumps({"type": "scene", "fabrics": [], "colliders": [
        {"type": "mesh", "path": archive, "object": "/b_xform/b_mesh"}]}))
    with pytest.raises(ValueError, match="give its triangles"):
        loaded_shapes(checkout, str(scene))


def test_a_mesh_made_from_lists_is_drawn_with_the_triangles_given():
    world = kavri.World()
    vertices = [[0, 0, 0], [1, 0, 0], [0, 1, 0]]
    world.add_collider(kavri.MeshCollider(vertices, [[0, 1, 2]], 0.5))
    world.deform_collider(0, [[0, 0, 0], [2, 0, 0], [0, 1, 0]])
    with pytest.raises(ValueError, match="give its triangles"):
        cloth_pictures.collider_shapes(world)
    (mesh,) = cloth_pictures.collider_shapes(world, {0: [[0, 1, 2]]})
    assert mesh["vertices"].tolist() == [[0, 0, 0], [2, 0, 0], [0, 1, 0]]
    assert mesh["triangles"].tolist() == [[0, 1, 2]]


@pytest.mark.parametrize("count, columns, size", [
    (1, None, (CELL, CELL)),
    (6, None, (2 * CELL, 3 * CELL)),
    (6, 2, (3 * CELL, 2 * CELL)),
])
def test_grid_of_panels(tmp_path, count, columns, size):
    square = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], dtype=np.float64)
    panels = [(f"{i}", square + [0, 0, 0.1 * i]) for i in range(count)]
    shapes = [{"type": "plane", "name": "", "origin": np.zeros(3), "normal": np.eye(3)[1]},
              {"type": "capsule", "name": "", "start": np.zeros(3), "end": np.ones(3),
               "radius": 0.2}]
    path = str(tmp_path / "grid.png")
    cloth_pictures.save_panels(path, panels, [0, 1, 2, 0, 2, 3], shapes, columns)
    assert image.imread(path).shape[:2] == size


# --- Moments, views and movies ------------------------------------------------------------

KEYED_BALL = [{"time": 0.0, "position": [0.0, 0.7, 0.0]},
              {"time": 0.1, "position": [1.5, 0.7, 0.0]}]


@pytest.fixture
def keyed_ball_scene(checkout):
    """drape.json with its ball crossing the picture in six frames."""
    scene = json.loads((checkout / "data" / "scenes" / "drape.json").read_text())
    scene["colliders"][0]["keys"] = KEYED_BALL
    path = checkout / "keyed_ball.json"
    path.write_text(json.dumps(scene))
    return path


def test_each_panel_draws_the_colliders_of_its_moment(checkout, keyed_ball_scene, tmp_path,
                                                      monkeypatch):
    # The example is run here, with the drawing call watched: what it hands the drawing.
    handed = []

    def watched(path, panels, triangles, shapes=None, columns=None, view="three-quarter"):
        handed.append((panels, triangles))
        return drawn(path, panels, triangles, shapes, columns, view)

    drawn = cloth_pictures.save_panels
    monkeypatch.setattr(cloth_pictures, "save_panels", watched)
    monkeypatch.chdir(checkout)
    monkeypatch.syspath_prepend(os.path.join(REPO, "examples"))
    monkeypatch.setattr(sys, "argv", ["drape.py", str(keyed_ball_scene), "--frames", "6",
                                      "--out", str(tmp_path)])
    runpy.run_path(os.path.join(REPO, "examples", "drape.py"), run_name="__main__")

    ((panels, triangles),) = handed
    centres = [[s["center"] for s in shapes if s["type"] == "sphere"][0]
               for _, _, shapes in panels]
    # Frames 0, 2, 4 and 6: the ball where its keys had it at 0, 1/30, 1/15 and 0.1 s.
    assert np.allclose([c[0] for c in centres], [0.0, 0.5, 1.0, 1.5])
    # Drawn with the ball where it was first, every panel would look otherwise.
    still = tmp_path / "still.png"
    drawn(str(still), [(title, p, panels[0][2]) for title, p, _ in panels], triangles)
    moving = image.imread(str(tmp_path / "keyed_ball.png"))
    for k in range(1, 4):
        cell = np.s_[:, k * CELL:(k + 1) * CELL]
        assert not np.array_equal(moving[cell], image.imread(str(still))[cell]), k


def test_each_view_draws_another_picture(tmp_path):
    square = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], dtype=np.float64)
    shapes = [{"type": "plane", "name": "", "origin": np.zeros(3), "normal": np.eye(3)[1]},
              {"type": "sphere", "name": "", "center": np.array([0.5, 0.2, 0.5]),
               "radius": 0.2}]
    pictures = {}
    for view in cloth_pictures.VIEWS:
        path = str(tmp_path / f"{view}.png")
        cloth_pictures.save_panels(path, [("a", square + [0, 0.5, 0], shapes)],
                                   [0, 1, 2, 0, 2, 3], view=view)
        pictures[view] = image.imread(path)
    views = list(pictures)
    for i, a in enumerate(views):
        for b in views[i + 1:]:
            assert not np.array_equal(pictures[a], pictures[b]), (a, b)
    with pytest.raises(ValueError, match="unknown view 'back'"):
        cloth_pictures.save_panels(str(tmp_path / "x.png"), [("a", square, shapes)],
                                   [0, 1, 2], view="back")


def test_drape_view_option(checkout, tmp_path, default_run):
    result = run_drape(checkout, "--out", str(tmp_path), "--view", "top")
    assert result.returncode == 0, result.stderr
    top = image.imread(str(tmp_path / "drape.png"))
    assert top.shape == image.imread(str(default_run[0] / "drape.png")).shape
    assert not np.array_equal(top, image.imread(str(default_run[0] / "drape.png")))


@pytest.mark.skipif(shutil.which("ffmpeg") is None or shutil.which("ffprobe") is None,
                    reason="ffmpeg is not installed (scripts/install-deps installs it)")
def test_movie_has_a_frame_for_every_frame_of_the_run(checkout, keyed_ball_scene, tmp_path):
    movie = tmp_path / "movies" / "run.mp4"
    result = run_drape(checkout, str(keyed_ball_scene), "--out", str(tmp_path), "--movie",
                       str(movie))
    assert result.returncode == 0, result.stderr
    assert "            " + str(movie) in result.stdout.splitlines()
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,width,height,nb_read_frames", "-of", "json", str(movie)],
        capture_output=True, text=True, check=True)
    (stream,) = json.loads(probe.stdout)["streams"]
    # The loaded frame and the six run.
    assert stream == {"codec_name": "h264", "width": 800, "height": 800, "nb_read_frames": "7"}
    # Standard error is not a terminal here: a line now and then, and the last.
    assert "movie 7/7 frames" in result.stderr.splitlines()
    assert os.listdir(movie.parent) == ["run.mp4"]


def test_movie_without_ffmpeg_is_refused_before_the_run(checkout, tmp_path):
    nothing = tmp_path / "bin"
    nothing.mkdir()
    env = dict(os.environ, PATH=str(nothing))
    env["PYTHONPATH"] = os.pathsep.join(
        filter(None, [os.path.dirname(os.path.abspath(kavri.__file__)), env.get("PYTHONPATH")]))
    out = tmp_path / "out"
    result = subprocess.run(
        [sys.executable, os.path.join(REPO, "examples", "drape.py"), "--frames", "6",
         "--out", str(out), "--movie", str(out / "run.mp4")],
        cwd=checkout, env=env, capture_output=True, text=True, timeout=300)
    assert result.returncode == 1
    assert "--movie: writing a movie needs ffmpeg, which is not on PATH" in result.stderr
    assert "frame" not in result.stdout and not out.exists()  # nothing simulated or written

"""The README's examples run as printed and leave files the module reads back."""
import contextlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys

import numpy as np
import pytest

import _cloth_sdk_core as kavri

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# A script's printed lines, in order: `# prints:` and, for the lines after it, `# then:`.
PRINTS = re.compile(r"#\s*(?:prints|then): (.*)$")


def fenced_blocks(language, document="README.md"):
    with open(os.path.join(REPO, document), encoding="utf-8") as f:
        text = f.read()
    return re.findall(r"^```" + language + r"\n(.*?)^```$", text, re.M | re.S)


def scripts(document="README.md"):
    return [block for block in fenced_blocks("python", document)
            if "import _cloth_sdk_core" in block]


def printed_lines(script):
    """What the script's `# prints:` and `# then:` comments say it prints, in order."""
    return [m.group(1).strip() for line in script.splitlines() if (m := PRINTS.search(line))]


def module_env():
    """The environment with the module under test first on the import path."""
    env = dict(os.environ)
    module_dir = os.path.dirname(os.path.abspath(kavri.__file__))
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")]))
    return env


@pytest.fixture(scope="module")
def checkout(tmp_path_factory):
    """A copy of the checkout's shipped data, with every README script run in it in turn."""
    root = tmp_path_factory.mktemp("checkout")
    shutil.copytree(os.path.join(REPO, "data"), root / "data")
    env = module_env()
    runs = []
    for i, script in enumerate(scripts()):
        path = root / f"readme_example_{i}.py"
        path.write_text(script, encoding="utf-8")
        result = subprocess.run([sys.executable, str(path)], cwd=root, env=env,
                                capture_output=True, text=True, timeout=600)
        runs.append((script, result))
    return root, runs


def test_every_script_runs_and_prints_what_it_says(checkout):
    _, runs = checkout
    assert len(runs) >= 4  # the grid example, the scene, the presets and the restore
    for script, result in runs:
        assert result.returncode == 0, script + result.stdout + result.stderr
        assert result.stdout.splitlines() == printed_lines(script), script


def test_reference_scripts_print_what_they_say(checkout):
    root, _ = checkout
    env = module_env()
    for script in scripts("docs/python-api.md"):
        result = subprocess.run([sys.executable, "-c", script], cwd=root, env=env,
                                capture_output=True, text=True, timeout=600)
        assert result.returncode == 0, script + result.stdout + result.stderr
        assert result.stdout.splitlines() == printed_lines(script), script


def test_written_files_read_back(checkout):
    root, _ = checkout
    out = root / "out"
    with contextlib.chdir(root):  # scenes name their presets by paths relative to it
        solver, world = kavri.Solver(), kavri.World()
        kavri.SceneLoader.load_scene("out/drape_final.json", solver, world)
        first = np.array([p.get_position() for p in solver.get_particles()])
        assert kavri.StateSerializer.load("out/drape.kvs", solver, world)
        last = np.array([p.get_position() for p in solver.get_particles()])
        assert solver.get_frame() == 120

        banner_solver, banner_world = kavri.Solver(), kavri.World()
        kavri.SceneLoader.load_scene("out/banner.json", banner_solver, banner_world)
        kavri.ConfigLoader.load_physics("out/physics.json", banner_solver, banner_world)
        material = kavri.ClothMaterial(1, 1, 1, 1)
        kavri.ConfigLoader.load_material("out/silk.json", material)
    assert [c.get_name() for c in banner_world.get_cloths()] == ["banner"]
    assert material.density == 0.07

    ok, vertices, indices = kavri.OBJLoader.load(str(out / "sheet.obj"))
    assert ok and len(vertices) == 40 * 40 and len(indices) == 3 * 2 * 39 * 39

    # The archive is complete and holds the first and the last frame as floats.
    archive = (out / "drape.abc").read_bytes()
    assert archive[:8] == b"Ogawa\xff\x00\x01"
    for positions in (first, last):
        assert struct.pack(f"<{positions.size}f", *positions.ravel()) in archive


def particle_state(solver):
    return np.array([(p.get_position(), p.get_old_position()) for p in solver.get_particles()])


def test_restored_run_continues_the_unbroken_one_exactly(checkout):
    """The first example's 120 frames and the snapshot example's 60, against one run of 180."""
    root, _ = checkout
    with contextlib.chdir(root):
        solver, world = kavri.Solver(), kavri.World()
        kavri.SceneLoader.load_scene("data/scenes/drape.json", solver, world)
        (cloth,) = world.get_cloths()
        particles = solver.get_particles()
        for corner in (cloth.get_particle_id(0, 0), cloth.get_particle_id(0, 39)):
            solver.add_pin(corner, particles[corner].get_position())
        world.add_force(kavri.GravityForce(world.get_gravity()))
        world.add_force(kavri.AerodynamicForce(cloth.get_aerofaces(), world.get_wind(),
                                               world.get_air_density()))
        for _ in range(180):
            solver.update(world, 1.0 / 60)

        restored, restored_world = kavri.Solver(), kavri.World()
        kavri.SceneLoader.load_scene("data/scenes/drape.json", restored, restored_world)
        assert kavri.StateSerializer.load("out/drape_180.kvs", restored, restored_world)
    assert np.array_equal(particle_state(restored), particle_state(solver))


def test_json_layouts_are_the_shipped_files():
    shown = [json.loads(block) for block in fenced_blocks("json")]
    shipped = ["data/scenes/dress_body.json", "data/configs/materials/silk.json",
               "data/configs/physics/default.json", "data/sweeps/drape_materials.json"]
    assert len(shown) == len(shipped)
    for layout, path in zip(shown, shipped):
        with open(os.path.join(REPO, path), encoding="utf-8") as f:
            assert layout == json.load(f), path


def test_shipped_physics_preset_holds_the_module_defaults():
    solver, world = kavri.Solver(), kavri.World()
    solver.set_substeps(3)
    solver.set_iterations(7)
    world.set_gravity([0.0, -1.0, 0.0])
    world.set_thickness(0.5)
    world.set_wind([1.0, 2.0, 3.0])
    world.set_air_density(1.2)
    kavri.ConfigLoader.load_physics(os.path.join(REPO, "data/configs/physics/default.json"),
                                    solver, world)
    fresh_solver, fresh_world = kavri.Solver(), kavri.World()
    assert (solver.get_substeps(), solver.get_iterations()) == (
        fresh_solver.get_substeps(), fresh_solver.get_iterations())
    for getter in ("get_gravity", "get_wind"):
        assert np.array_equal(getattr(world, getter)(), getattr(fresh_world, getter)())
    for getter in ("get_thickness", "get_air_density"):
        assert getattr(world, getter)() == getattr(fresh_world, getter)()

"""What the preset and scene readers refuse and what they warn about, as a script sees it:
whole numbers that no 32-bit int holds are refused by key and value with nothing applied; a
key the reader does not know is named in one WARN line and read as absent."""
import glob
import json
import os

import pytest

import _cloth_sdk_core as core

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WARN = "\x1b[33m[Kavri][WARN] "
RESET = "\x1b[0m"


def write(path, document):
    path.write_text(json.dumps(document) if not isinstance(document, str) else document)
    return str(path)


def physics(**counts):
    return {"type": "physics", "gravity": [0, -1, 0], **counts}


def scene(fabric=None, **physics_counts):
    return {"type": "scene", "physics": {"substeps": 4, **physics_counts},
            "fabrics": [{"rows": 2, "cols": 2, "material": None},
                        {"rows": 2, "cols": 2, "material": None, **(fabric or {})}],
            "colliders": [{"type": "sphere"}]}


def load_physics(path, solver, world):
    core.ConfigLoader.load_physics(path, solver, world)


def load_scene(path, solver, world):
    core.SceneLoader.load_scene(path, solver, world)


def read_header(path, solver, world):
    core.SceneLoader.get_scene_header(path)


# Each whole number the readers take, with values that used to wrap into another count.
@pytest.mark.parametrize("integer", ["1000000000000", "4294967311", "9223372036854775808",
                                     "4294967336", "-2147483649", "18446744073709551615"])
@pytest.mark.parametrize("read, key, document", [
    (load_physics, "substeps", physics(substeps=0, iterations=3)),
    (load_physics, "iterations", physics(substeps=3, iterations=0)),
    (load_scene, "substeps", scene(substeps=0)),
    (load_scene, "iterations", scene(iterations=0)),
    (load_scene, "rows", scene({"rows": 0})),
    (load_scene, "cols", scene({"cols": 0})),
    (read_header, "rows", scene({"rows": 0})),
    (read_header, "cols", scene({"cols": 0})),
])
def test_a_whole_number_no_int_holds_is_refused_and_nothing_applied(tmp_path, read, key,
                                                                   document, integer):
    text = json.dumps(document).replace(f'"{key}": 0', f'"{key}": {integer}')
    path = write(tmp_path / "file.json", text)
    solver, world = core.Solver(), core.World()
    with pytest.raises(IndexError) as raised:
        read(path, solver, world)
    assert str(raised.value) == f'"{key}" is outside the integer range: {integer}'
    assert (solver.get_substeps(), solver.get_iterations()) == (15, 2)
    assert list(world.get_gravity()) == [0.0, -9.81, 0.0]
    assert solver.get_particles() == [] and world.get_cloths() == []
    assert world.get_colliders() == []


def test_the_same_number_as_a_float_is_refused_alike(tmp_path):
    path = write(tmp_path / "p.json", '{"substeps": 1000000000000.0}')
    with pytest.raises(IndexError, match='^"substeps" is outside the integer range: '):
        core.ConfigLoader.load_physics(path, core.Solver(), core.World())


def test_counts_at_the_ends_of_the_int_range_load(tmp_path):
    path = write(tmp_path / "p.json", '{"substeps": -2147483648, "iterations": 2147483647}')
    solver = core.Solver()
    core.ConfigLoader.load_physics(path, solver, core.World())
    assert (solver.get_substeps(), solver.get_iterations()) == (-2147483648, 2147483647)


def warnings_in(out):
    lines = out.splitlines()
    assert all(line.startswith(WARN) and line.endswith(RESET) for line in lines), out
    return [line[len(WARN):-len(RESET)] for line in lines]


def test_a_misspelt_material_key_is_named_once_and_reads_as_absent(tmp_path, capfd):
    path = write(tmp_path / "silk.json", {"densty": 0.3, "compliance": {}})
    material = core.ClothMaterial(0.5, 0.0, 0.0, 0.0)
    core.ConfigLoader.load_material(path, material)
    assert warnings_in(capfd.readouterr().out) == [
        f'unknown key "densty" in {path}, ignored (did you mean "density"?)']
    assert material.density == 0.1


def test_scene_warnings_name_the_place_and_a_far_key_gets_no_guess(tmp_path, capfd):
    path = write(tmp_path / "scene.json", {
        "type": "scene", "fabrics": [{"material": None, "rows": 2, "cols": 2,
                                      "pins": {"mdoe": "by_height"}, "colour": "red"}]})
    world = core.World()
    core.SceneLoader.load_scene(path, core.Solver(), world)
    assert warnings_in(capfd.readouterr().out) == [
        f'unknown key "colour" at fabrics[0] in {path}, ignored',
        f'unknown key "mdoe" at fabrics[0].pins in {path}, ignored (did you mean "mode"?)']
    assert world.get_cloths()[0].get_pin().get_pin_mode() == core.PinMode.NONE


def read_every_way(path):
    """Reads a file with each reader its "type" calls for."""
    with open(path, encoding="utf-8") as f:
        kind = json.load(f).get("type")
    if kind == "material":
        core.ConfigLoader.load_material(path, core.ClothMaterial(0.1, 0.0, 0.0, 0.0))
    elif kind == "physics":
        core.ConfigLoader.load_physics(path, core.Solver(), core.World())
    else:
        core.SceneLoader.load_scene(path, core.Solver(), core.World())
        core.SceneLoader.get_scene_header(path)


def test_shipped_and_written_files_read_back_without_a_warning(tmp_path, capfd, monkeypatch):
    monkeypatch.chdir(REPO)
    shipped = [p for p in glob.glob("data/**/*.json", recursive=True)
               if not p.startswith("data/sweeps")]
    solver, world = core.Solver(), core.World()
    core.SceneLoader.load_scene("tests/data/scene_full.json", solver, world)
    written = [str(tmp_path / name) for name in ("scene.json", "material.json", "physics.json")]
    core.SceneExporter.save_scene(written[0], "s", solver, world)
    core.ConfigLoader.save_material(written[1], world.get_cloths()[0].get_material(), "m")
    core.ConfigLoader.save_physics(written[2], solver, world, "p")

    # The scenes `python -m kavri.sweep` writes for each run of the shipped sweep.
    from kavri.sweep import plan as sweep_plan
    plan = sweep_plan.load_sweep("data/sweeps/drape_materials.json")
    base = sweep_plan.read_json(plan["scene"])
    for run in sweep_plan.plan_runs(plan)[:2]:
        sweep_plan.prepare(run, sweep_plan.scene_text(base, run), str(tmp_path / "sweep"))
        written.append(os.path.join(run.dir, sweep_plan.SCENE_FILE))

    capfd.readouterr()
    for path in shipped + written:
        read_every_way(path)
    assert len(shipped) >= 4
    assert capfd.readouterr().out == ""

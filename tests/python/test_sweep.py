"""`python -m kavri.sweep`: parameter sweeps on Dask clusters give the files of one plain
process."""
import itertools
import json
import os
import re

import pytest
from sweep_support import REPO, dask_cluster, results_of, run_sweep_command, write_sweep

from kavri.sweep import plan as sweep_plan_module

pytestmark = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                reason="clusters of worker processes are not run under the "
                                       "sanitizer")

CORES = len(os.sched_getaffinity(0))


@pytest.fixture(scope="module")
def sweep_plan():
    return sweep_plan_module


def test_local_cluster_files_are_those_of_one_process(tmp_path):
    sweep_file = write_sweep(tmp_path / "sweep.json", scene=os.path.join(REPO, "data", "scenes",
                                                                        "drape.json"),
                             frames=5, density=[0.1, 0.5], wind=[[1.0, 0.0, 0.3], [0.0, 0.0, 2.0]],
                             friction={"ball": [0.1, 0.9]})
    names = ["_".join(parts) for parts in itertools.product(
        ["density0.1", "density0.5"], ["wind1,0,0.3", "wind0,0,2"],
        ["ball-friction0.1", "ball-friction0.9"])]
    cluster, plain = tmp_path / "cluster", tmp_path / "plain"
    # What a killed run left: resuming the sweep runs it again and clears it.
    (plain / names[0]).mkdir(parents=True)
    (plain / names[0] / ".animation.abc.partial").write_bytes(b"half an archive")

    for out, options in ((cluster, ["--workers", "2"]), (plain, ["--workers", "0", "--resume"])):
        result = run_sweep_command(sweep_file, *options, "--out", str(out))
        assert result.returncode == 0, result.stdout + result.stderr
        assert sorted(line.split()[0] for line in result.stdout.splitlines()
                      if " ok " in line) == sorted(names)

    for name in names:
        assert sorted(os.listdir(cluster / name)) == ["animation.abc", "measures.json",
                                                      "scene.json", "snapshot.kvs"]
        assert sorted(os.listdir(plain / name)) == sorted(os.listdir(cluster / name))
        for file in os.listdir(cluster / name):
            assert (cluster / name / file).read_bytes() == (plain / name / file).read_bytes()
    # Each solver on the cluster had its share of the cores: 8 cores over 2 workers, 4.
    cluster_rows, plain_rows = results_of(cluster), results_of(plain)
    assert {row["threads"] for row in cluster_rows.values()} == {str(max(1, CORES // 2))}
    for name in names:
        for figure in ("min_y", "mean_y", "max_stretch", "max_speed", "clearance_ball",
                       "clearance_ground"):
            assert cluster_rows[name][figure] == plain_rows[name][figure]
        assert cluster_rows[name]["error"] == ""
    assert (cluster / "overview.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    # The run's scene holds the collider's friction it ran with; the other collider keeps its.
    colliders = json.loads((cluster / names[-1] / "scene.json").read_text())["colliders"]
    assert [(c["name"], c["friction"]) for c in colliders] == [("ball", 0.9), ("ground", 0.6)]
    assert cluster_rows[names[-1]]["friction.ball"] == "0.9"


@pytest.fixture
def separate_cluster(tmp_path):
    """A scheduler and two one-thread workers started as `dask` commands in a folder of
    their own, with only the module on their import path. Yields the scheduler file."""
    with dask_cluster(tmp_path / "cluster-home", 2) as (scheduler_file, _):
        yield scheduler_file


# Dask's synchronous client starts its event loop the way this tornado release deprecates.
@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_separate_cluster_runs_a_sweep_with_a_failing_run(tmp_path, separate_cluster):
    # Relative paths everywhere (the scene, its preset and meshes), resolved here, in the
    # checkout; the workers run elsewhere. A wind of 1e308 drives the sheet to infinity.
    sweep_file = write_sweep(tmp_path / "sweep.json", scene="data/scenes/banner_on_table.json",
                             frames=5, wind=[[0.0, 0.0, 0.5], [1e308, 0.0, 0.0]],
                             substeps=[10, 15])
    out = tmp_path / "out"
    result = run_sweep_command(sweep_file, "--scheduler", str(separate_cluster),
                               "--out", str(out))
    assert result.returncode == 2, result.stdout + result.stderr

    rows = results_of(out)
    assert sorted(rows) == ["wind0,0,0.5_substeps10", "wind0,0,0.5_substeps15",
                            "wind1e+308,0,0_substeps10", "wind1e+308,0,0_substeps15"]
    for name, row in rows.items():
        files = sorted(os.listdir(out / name))
        if name.startswith("wind1e+308"):
            assert "not finite" in row["error"]
            assert files == ["scene.json"]
        else:
            assert row["error"] == "" and float(row["min_y"]) > 0.0
            assert row["threads"] == str(max(1, CORES // 2))
            assert files == ["animation.abc", "measures.json", "scene.json", "snapshot.kvs"]
    scene = json.loads((out / "wind0,0,0.5_substeps10" / "scene.json").read_text())
    assert scene["fabrics"][0]["path"] == os.path.join(REPO, "data", "meshes", "banner.obj")
    assert scene["colliders"][0]["path"] == os.path.join(REPO, "data", "meshes", "table.obj")
    assert scene["fabrics"][0]["material"]["name"] == "Silk"  # the preset, read in
    assert (scene["physics"]["substeps"], scene["physics"]["environment"]["wind"]) == (
        10, [0.0, 0.0, 0.5])
    assert (out / "overview.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_runs_are_named_by_their_values_and_change_only_those(sweep_plan, tmp_path):
    sweep_file = write_sweep(
        tmp_path / "sweep.json", scene="data/scenes/drape.json", frames=7,
        materials={"silk": {"density": 0.07, "bending": 0.05}, "stiff-2": {"shear": 1e-7}},
        wind=[[-1, 0, 0.25]], thickness=[0.02, 0.015], substeps=[10])
    plan = sweep_plan.load_sweep(str(sweep_file))
    runs = sweep_plan.plan_runs(plan)
    assert [run.name for run in runs] == [
        "silk_wind-1,0,0.25_thickness0.02_substeps10",
        "silk_wind-1,0,0.25_thickness0.015_substeps10",
        "stiff-2_wind-1,0,0.25_thickness0.02_substeps10",
        "stiff-2_wind-1,0,0.25_thickness0.015_substeps10"]
    assert all(re.fullmatch(r"[A-Za-z0-9.,_+-]+", run.name) for run in runs)
    assert runs[1].title == "silk  thickness 0.015"  # only what differs between runs

    base = sweep_plan.read_json(os.path.join(REPO, "data", "scenes", "drape.json"))
    cwd = os.getcwd()
    os.chdir(REPO)  # the scene's default material is found from the working folder
    try:
        scene = sweep_plan.run_scene(base, runs[3].settings)
    finally:
        os.chdir(cwd)
    physics = scene["physics"]
    assert physics["collision"] == {"thickness": 0.015}
    assert physics["environment"] == {"wind": [-1.0, 0.0, 0.25], "air_density": 0.1}
    assert (physics["substeps"], physics["iterations"]) == (10, 2)
    # The silk preset read in, its shear replaced; the rest of the scene as it was.
    assert scene["fabrics"][0]["material"]["density"] == 0.07
    assert scene["fabrics"][0]["material"]["compliance"] == {
        "structural": 2e-06, "shear": 1e-07, "bending": 0.05}
    del scene["physics"], scene["fabrics"][0]["material"], base["physics"]
    assert scene == base


@pytest.mark.parametrize("fields, message", [
    ({"density": 0.1}, "must be a list"),
    ({"density": []}, "must be a list"),
    ({"densities": [0.1]}, "unknown keys ['densities']"),
    ({"thickness": [0.02, 0.02]}, "lists a value twice"),
    ({"wind": [1.0, 0.0, 0.0]}, "is not a wind vector"),
    ({"substeps": [0]}, "not a whole number of at least 1"),
    ({"substeps": [2.5]}, "not a whole number of at least 1"),
    ({"bending": [float("nan")]}, "not a finite number"),
    ({"materials": {"silk": {"density": 0.1}}, "density": [0.2]}, "both by a list"),
    ({"materials": {"silk_2": {}}}, "letters, digits"),
    ({"materials": {"silk": {"stretch": 1.0}}}, "must be an object of"),
    ({"frames": 0}, "\"frames\" must be"),
    ({"friction": [0.1]}, "\"friction\" must map collider names"),
    ({"friction": {"ball": 0.1}}, "friction.ball: must be a list"),
    ({"friction": {"ball": [0.1, 0.1]}}, "lists a value twice"),
    ({"friction": {"a ball": [0.1]}}, "letters, digits"),
])
def test_sweep_files_that_cannot_run_are_refused(sweep_plan, tmp_path, fields, message):
    path = tmp_path / "sweep.json"
    path.write_text(json.dumps(dict({"scene": "data/scenes/drape.json"}, **fields)))
    with pytest.raises(sweep_plan.SweepError) as error:
        sweep_plan.load_sweep(str(path))
    assert message in str(error.value)

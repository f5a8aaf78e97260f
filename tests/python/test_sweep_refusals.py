"""`python -m kavri.sweep` checks everything before it writes: a sweep that cannot start says
what to fix, exits with its own status and leaves a folder holding a finished sweep as it was."""
import json
import os
import shutil
import socket

import pytest
from sweep_support import (REPO, dask_cluster, folder_state, run_sweep_command, write_sweep)

pytestmark = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                reason="clusters of worker processes are not run under the "
                                       "sanitizer")

EXIT_REFUSED, EXIT_FOLDER, EXIT_NO_CLUSTER, EXIT_WORKERS_LACK_MODULE = 101, 102, 103, 104
CONNECT_TIMEOUT = 2
# A refusal comes within the connection timeout and the start of Python and Dask; the old
# sweep waited 30 s for an unreachable scheduler.
REFUSAL_SECONDS = CONNECT_TIMEOUT + 20
BANNER = os.path.join(REPO, "data", "scenes", "banner_on_table.json")


@pytest.fixture(scope="module")
def finished_sweep(tmp_path_factory):
    """A sweep file of two short runs, and a folder holding that sweep finished."""
    folder = tmp_path_factory.mktemp("finished")
    sweep_file = write_sweep(folder / "sweep.json", scene=BANNER, frames=3, substeps=[10, 15])
    result = run_sweep_command(sweep_file, "--workers", "0", "--out", str(folder / "out"))
    assert result.returncode == 0, result.stdout + result.stderr
    return sweep_file, folder / "out"


@pytest.fixture
def earlier_out(finished_sweep, tmp_path):
    """A copy of the finished sweep's folder, and its files as they are."""
    out = tmp_path / "out"
    shutil.copytree(finished_sweep[1], out)
    return out, folder_state(out)


def scene_with(tmp_path, change):
    """The banner scene with absolute paths, then `change` applied, written into tmp_path."""
    scene = json.loads(open(BANNER, encoding="utf-8").read())
    scene["fabrics"][0]["path"] = os.path.join(REPO, scene["fabrics"][0]["path"])
    scene["fabrics"][0]["material"] = os.path.join(REPO, scene["fabrics"][0]["material"])
    scene["colliders"][0]["path"] = os.path.join(REPO, scene["colliders"][0]["path"])
    change(scene)
    (tmp_path / "scene.json").write_text(json.dumps(scene))
    return "scene.json"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# Each case: the sweep's "scene" (None: no sweep file) in a working folder of its own, and the
# message expected, the working folder put in for {cwd}.
def repository_scene_from_elsewhere(cwd):
    return "data/scenes/banner_on_table.json", (
        "scene data/scenes/banner_on_table.json not found (resolved from the working folder "
        "{cwd})")


def missing_collider_mesh(cwd):
    def change(scene):
        scene["colliders"][0]["path"] = "meshes/no_table.obj"
    return scene_with(cwd, change), (
        "the mesh of collider 'table' meshes/no_table.obj not found (resolved from the "
        "working folder {cwd})")


def missing_material_preset(cwd):
    def change(scene):
        scene["fabrics"][0]["material"] = "presets/no_silk.json"
    return scene_with(cwd, change), (
        "the material preset of fabric 'banner' presets/no_silk.json not found (resolved "
        "from the working folder {cwd})")


def missing_sweep_file(cwd):
    return None, "sweep file sweep.json not found (resolved from the working folder {cwd})"


def unreadable_mesh(cwd):
    (cwd / "table.obj").write_text("f 1 2 3\n")

    def change(scene):
        scene["colliders"][0]["path"] = str(cwd / "table.obj")
    return scene_with(cwd, change), "scene scene.json cannot be loaded"


@pytest.mark.parametrize("case", [repository_scene_from_elsewhere, missing_collider_mesh,
                                  missing_material_preset, missing_sweep_file, unreadable_mesh])
def test_missing_inputs_are_refused_by_path_and_working_folder(tmp_path, earlier_out, case):
    out, before = earlier_out
    cwd = tmp_path / "elsewhere"
    cwd.mkdir()
    scene, message = case(cwd)
    if scene is not None:
        write_sweep(cwd / "sweep.json", scene=scene, frames=3, substeps=[10, 15])
    # Even --overwrite touches nothing before everything the runs read is there.
    result = run_sweep_command("sweep.json", "--workers", "0", "--out", str(out),
                               "--overwrite", cwd=cwd)
    assert result.returncode == EXIT_REFUSED, result.stdout + result.stderr
    assert message.format(cwd=cwd) in result.stderr
    assert folder_state(out) == before


def test_friction_of_a_collider_the_scene_lacks_is_refused(tmp_path, earlier_out):
    out, before = earlier_out
    sweep_file = write_sweep(tmp_path / "sweep.json", scene=BANNER, frames=3,
                             friction={"table": [0.1, 0.5], "floor": [0.2]})
    result = run_sweep_command(sweep_file, "--workers", "0", "--out", str(out), "--overwrite")
    assert result.returncode == EXIT_REFUSED, result.stdout + result.stderr
    assert ("\"friction\" names the collider 'floor', which the scene does not have; its "
            "colliders are named ['table', 'ground']") in result.stderr
    assert folder_state(out) == before


def unreachable_scheduler(tmp_path):
    address = f"tcp://127.0.0.1:{free_port()}"
    return ["--scheduler", address, "--overwrite"], EXIT_NO_CLUSTER, (
        f"no scheduler reached at {address}")


def missing_scheduler_file(tmp_path):
    path = tmp_path / "nope.json"
    return ["--scheduler", str(path), "--overwrite"], EXIT_NO_CLUSTER, (
        f"scheduler file {path} not found")


def scheduler_file_without_address(tmp_path):
    (tmp_path / "empty.json").write_text("{}")
    return (["--scheduler", str(tmp_path / "empty.json"), "--overwrite"], EXIT_NO_CLUSTER,
            f"scheduler file {tmp_path / 'empty.json'} holds no scheduler address")


def folder_holding_results(tmp_path):
    return ["--workers", "0"], EXIT_FOLDER, "holds an earlier sweep's results"


@pytest.mark.parametrize("case", [unreachable_scheduler, missing_scheduler_file,
                                  scheduler_file_without_address, folder_holding_results])
def test_a_sweep_that_cannot_start_leaves_a_finished_sweep_as_it_was(
        tmp_path, finished_sweep, earlier_out, case):
    out, before = earlier_out
    options, status, message = case(tmp_path)
    result = run_sweep_command(finished_sweep[0], *options, "--out", str(out),
                               "--connect-timeout", str(CONNECT_TIMEOUT),
                               timeout=REFUSAL_SECONDS)
    assert result.returncode == status, result.stdout + result.stderr
    assert message in result.stderr
    assert "Traceback" not in result.stderr
    assert folder_state(out) == before


def test_overwrite_runs_again_into_a_folder_holding_results(finished_sweep, earlier_out):
    out, before = earlier_out
    result = run_sweep_command(finished_sweep[0], "--workers", "0", "--out", str(out),
                               "--overwrite")
    assert result.returncode == 0, result.stdout + result.stderr
    after = folder_state(out)
    assert sorted(after) == sorted(before)
    # The same runs again: the same files, each written anew.
    assert all(after[name][0] == before[name][0] for name in before if "results" not in name)
    assert all(after[name][1] != before[name][1] for name in before)


# Dask's synchronous client starts its event loop the way this tornado release deprecates.
@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
@pytest.mark.parametrize("workers, status", [(0, EXIT_NO_CLUSTER),
                                             (2, EXIT_WORKERS_LACK_MODULE)])
def test_a_cluster_that_cannot_run_the_sweep_is_named(tmp_path, finished_sweep, earlier_out,
                                                      workers, status):
    out, before = earlier_out
    with dask_cluster(tmp_path / "cluster-home", workers, with_module=False) as (
            scheduler_file, addresses):
        result = run_sweep_command(finished_sweep[0], "--scheduler", str(scheduler_file),
                                   "--out", str(out), "--overwrite",
                                   "--connect-timeout", str(CONNECT_TIMEOUT),
                                   timeout=REFUSAL_SECONDS)
    assert result.returncode == status, result.stdout + result.stderr
    if workers == 0:
        assert f"(from the scheduler file {scheduler_file}) has no workers" in result.stderr
    else:
        # Each worker named, with what it lacks and how to start one that has it.
        for address in addresses:
            assert f"{address}: ModuleNotFoundError: No module named '_cloth_sdk_core'" in (
                result.stderr)
        # ... bound to this machine, its dashboard too.
        assert (f"-m distributed.cli.dask_worker --scheduler-file {scheduler_file} "
                "--nthreads 1 --host 127.0.0.1 --dashboard-address 127.0.0.1:0"
                in result.stderr)
    assert "Traceback" not in result.stderr
    assert folder_state(out) == before

"""Ctrl-C stops a sweep at once and loses nothing: every run on the cluster stops, the table
says which runs are complete, nothing changes after the sweep exits, and --resume finishes
the sweep with the files an uninterrupted one writes."""
import os
import signal
import subprocess
import sys
import time

import pytest
from sweep_support import (REPO, SWEEP, TIMEOUT_SECONDS, dask_cluster, folder_state, results_of,
                           run_sweep_command, sweep_env, write_sweep)

pytestmark = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                reason="clusters of worker processes are not run under the "
                                       "sanitizer")

EXIT_INTERRUPTED = 130
BANNER = os.path.join(REPO, "data", "scenes", "banner_on_table.json")
# Three runs of a few milliseconds and one of some seconds, still going when Ctrl-C comes.
FRAMES = 80
FAST, SLOW = [1, 2, 3], 400
QUIET_SECONDS = 10
COMPLETE = ["animation.abc", "measures.json", "scene.json", "snapshot.kvs"]
# Figures that come from the runs' files; the others time the runs.
SAME_FIGURES = ("substeps", "status", "min_y", "mean_y", "max_stretch", "error", "max_speed",
                "clearance_table", "clearance_ground")

# Runs the sweep with drawing made to wait (after saying so in a file) until Ctrl-C.
DRAWING_WAITS = """
import os, runpy, sys, time
from matplotlib.backends import backend_agg

def drawing_that_waits(self, *args, **kwargs):
    open(os.environ["SWEEP_TEST_DRAWING"], "w").close()
    time.sleep(600)

backend_agg.FigureCanvasAgg.draw = drawing_that_waits
sys.argv = sys.argv[2:]
runpy.run_module(sys.argv[0], run_name="__main__", alter_sys=True)
"""


def wait_until(condition):
    deadline = time.monotonic() + TIMEOUT_SECONDS
    while not condition():
        assert time.monotonic() < deadline, "the sweep did not get there"
        time.sleep(0.02)


def interrupt(command, ready, env=None):
    """Starts the command, sends it Ctrl-C once ready() and returns its exit status and
    standard error."""
    process = subprocess.Popen(command, cwd=REPO, env=env or sweep_env(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        wait_until(lambda: ready() or process.poll() is not None)
        process.send_signal(signal.SIGINT)
        _, stderr = process.communicate(timeout=TIMEOUT_SECONDS)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    return process.returncode, stderr


def assert_one_line_without_traceback(stderr):
    """One line besides the progress lines (standard error is not a terminal here)."""
    assert "Traceback" not in stderr, stderr
    (line,) = [line for line in stderr.strip().splitlines() if not line.startswith("progress ")]
    assert line.startswith("interrupted: "), line
    return line


def assert_rows_match_files(out):
    rows = results_of(out)
    for name, row in rows.items():
        files = sorted(os.listdir(out / name))
        assert files == (COMPLETE if row["status"] == "ok" else ["scene.json"]), (name, row)
    return rows


# Dask's synchronous client starts its event loop the way this tornado release deprecates.
@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_ctrl_c_on_a_cluster_keeps_what_finished_and_resume_completes_it(tmp_path):
    sweep_file = write_sweep(tmp_path / "sweep.json", scene=BANNER, frames=FRAMES,
                             substeps=FAST + [SLOW])
    reference = tmp_path / "reference"
    result = run_sweep_command(sweep_file, "--workers", "0", "--out", str(reference))
    assert result.returncode == 0, result.stdout + result.stderr

    out = tmp_path / "out"
    slow = out / f"substeps{SLOW}"
    with dask_cluster(tmp_path / "cluster-home", 2) as (scheduler_file, _):
        options = ["--scheduler", str(scheduler_file), "--out", str(out)]
        status, stderr = interrupt(
            [sys.executable, *SWEEP, str(sweep_file), *options],
            lambda: (slow / ".animation.abc.partial").exists() and any(
                (out / f"substeps{n}" / "snapshot.kvs").exists() for n in FAST))
        assert status == EXIT_INTERRUPTED, stderr
        assert "cancelled" in assert_one_line_without_traceback(stderr)
        rows = assert_rows_match_files(out)
        assert rows[slow.name]["status"] == "cancelled"  # stopped between two frames
        finished = [name for name, row in rows.items() if row["status"] == "ok"]
        assert finished
        state = folder_state(out)
        time.sleep(QUIET_SECONDS)  # long after any run would have written, had it gone on
        assert folder_state(out) == state

        # A finished run whose snapshot was cut short is not complete: it runs again.
        damaged = out / finished[0] / "snapshot.kvs"
        damaged.write_bytes(damaged.read_bytes()[:1000])
        result = run_sweep_command(sweep_file, *options, "--resume")
        assert result.returncode == 0, result.stdout + result.stderr

    resumed, uninterrupted = folder_state(out), folder_state(reference)
    assert sorted(resumed) == sorted(uninterrupted)
    for name, (content, _) in uninterrupted.items():
        if name != "results.csv":
            assert resumed[name][0] == content, name
    for name in finished[1:]:  # complete: kept as they were
        for file in COMPLETE:
            assert resumed[os.path.join(name, file)] == state[os.path.join(name, file)]
    resumed_rows, uninterrupted_rows = results_of(out), results_of(reference)
    assert list(resumed_rows) == list(uninterrupted_rows)
    for name, row in uninterrupted_rows.items():
        assert {k: resumed_rows[name][k] for k in SAME_FIGURES} == {
            k: row[k] for k in SAME_FIGURES}


def test_ctrl_c_while_the_overview_is_drawn(tmp_path):
    sweep_file = write_sweep(tmp_path / "sweep.json", scene=BANNER, frames=3, substeps=[10, 15])
    out, drawing = tmp_path / "out", tmp_path / "drawing"
    status, stderr = interrupt(
        [sys.executable, "-c", DRAWING_WAITS, *SWEEP, str(sweep_file), "--workers", "1",
         "--out", str(out)],
        drawing.exists, env=dict(sweep_env(), SWEEP_TEST_DRAWING=str(drawing)))
    assert status == EXIT_INTERRUPTED, stderr
    assert "overview.png not drawn" in assert_one_line_without_traceback(stderr)
    rows = assert_rows_match_files(out)
    assert [row["status"] for row in rows.values()] == ["ok", "ok"]
    assert sorted(os.listdir(out)) == ["results.csv", "substeps10", "substeps15"]

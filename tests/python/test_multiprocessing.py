"""A process forked or started by multiprocessing after the parent simulated can build
and simulate scenes of its own."""

import os
import signal
import subprocess
import sys
import textwrap

import pytest

# The parent steps once (starting the engine's threads), then a pool of two builds and
# steps a scene in each child.
POOL_SCRIPT = textwrap.dedent(
    """
    import multiprocessing as mp, sys
    import _cloth_sdk_core as k

    def scene():
        s, w = k.Solver(), k.World()
        c = k.Cloth("c", k.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
        k.ClothMesh().init_grid(40, 40, 0.05, c, s, translation=[0, 1, 0])
        w.add_cloth(c); w.add_force(k.GravityForce([0, -9.81, 0])); return s, w

    def child(i):
        s, w = scene(); [s.update(w, 1 / 60) for _ in range(3)]; return s.get_frame()

    if __name__ == "__main__":
        s, w = scene(); s.update(w, 1 / 60)
        with mp.get_context(sys.argv[1]).Pool(2) as p: print(p.map(child, [0, 1]))
    """
)

# Generous for two children of a 40 x 40 sheet on a busy machine; a child that hangs in a
# thread runtime fails the test instead of hanging the suite.
TIMEOUT_SECONDS = 120


@pytest.mark.parametrize("method", ["fork", "spawn", "forkserver"])
def test_pool_after_update_simulates_in_every_child(tmp_path, method):
    script = tmp_path / "pool.py"
    script.write_text(POOL_SCRIPT)
    process = subprocess.Popen(
        [sys.executable, str(script), method],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        start_new_session=True,
    )
    try:
        out, err = process.communicate(timeout=TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        pytest.fail(f"the {method} pool did not finish within {TIMEOUT_SECONDS} s")
    assert process.returncode == 0, err
    assert out.strip() == "[3, 3]"

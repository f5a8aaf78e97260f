"""Exhausted memory and messages that are not UTF-8. Each memory scenario runs in a child
interpreter under an address-space limit, so this process keeps its own memory; the child
must end normally, whatever it met."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

import _cloth_sdk_core as core

GIB = 2**30

# The child builds a small scene, records it, lowers its own limit, makes the call, and checks
# that the scene is exactly as recorded and that later calls work.
CHILD = textwrap.dedent("""
    import json, resource, sys
    import _cloth_sdk_core as core

    def status(key):
        for line in open("/proc/self/status"):
            if line.startswith(key):
                return int(line.split()[1]) * 1024

    solver, world = core.Solver(), core.World()
    cloth = core.Cloth("sheet", core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    core.ClothMesh().init_grid(3, 3, 0.1, cloth, solver)
    world.add_cloth(cloth)

    def state():
        return (len(solver.get_particles()), cloth.get_particle_indices(), cloth.get_triangles(),
                [p.get_position().tolist() for p in solver.get_particles()],
                len(world.get_cloths()))

    before = state()
    limit = eval(sys.argv[1], {"vm": status("VmSize:"), "GIB": 2**30})
    resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
    try:
        exec(sys.argv[2])
        outcome = "done"
    except (ValueError, MemoryError) as error:
        outcome = type(error).__name__ + ": " + str(error)
    # Later calls, still under the limit, fail cleanly or work.
    for _ in range(20):
        try:
            len(solver.get_particles())
        except MemoryError:
            pass
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    after = state()
    solver.update(world, 1 / 60)
    print(json.dumps({"outcome": outcome, "unchanged": before == after}))
""")


# AddressSanitizer reserves terabytes of address space for its shadow: no limit fits it.
needs_address_space_limit = pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="the sanitizer runtime cannot run under an address-space limit")


def run_child(limit, call, tmp_path):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(core.__file__))
    # The scene's default material is found from the working directory, as in any script.
    done = subprocess.run([sys.executable, "-c", CHILD, limit, call, str(tmp_path / "big.json")],
                          capture_output=True, text=True, timeout=600, env=env)
    assert done.returncode == 0, done.stderr[-2000:]
    return json.loads(done.stdout.strip().splitlines()[-1])


GRID = "core.ClothMesh().init_grid({n}, {n}, 0.01, cloth, solver)"
SCENE = ("open(sys.argv[3], 'w').write('{{\"type\": \"scene\", \"fabrics\": [{{\"name\": \"big\", "
         "\"type\": \"grid\", \"rows\": {n}, \"cols\": {n}, \"spacing\": 0.01}}]}}'); "
         "core.SceneLoader.load_scene(sys.argv[3], solver, world)")

# (address-space limit, call that cannot fit)
TOO_LARGE = {
    "grid of 9 million particles at 3 GB": ("3 * GIB", GRID.format(n=3000)),
    "grid of 9 million particles at 2 GB": ("2 * GIB", GRID.format(n=3000)),
    "scene of a 10000 x 10000 grid at 3 GB": ("3 * GIB", SCENE.format(n=10000)),
    "mesh of 4 million vertices at 3 GB": (
        "3 * GIB", "core.ClothMesh().build_from_mesh([[0.0, 0.0, 0.0]] * 4_000_000, [0, 1, 2], "
                   "cloth, solver, 'm')"),
}


@needs_address_space_limit
@pytest.mark.parametrize("limit, call", TOO_LARGE.values(), ids=TOO_LARGE.keys())
def test_a_build_that_cannot_fit_is_refused_and_changes_nothing(limit, call, tmp_path):
    result = run_child(limit, call, tmp_path)
    assert result["outcome"].startswith("ValueError"), result
    assert "memory" in result["outcome"]
    assert result["unchanged"]


# Views made with almost no memory left: making them fails part-way, again and again; once
# memory is back they work.
VIEWS_CHILD = textwrap.dedent("""
    import resource, sys
    import _cloth_sdk_core as core

    solver = core.Solver()
    cloth = core.Cloth("sheet", core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    core.ClothMesh().init_grid(300, 300, 0.1, cloth, solver)
    for line in open("/proc/self/status"):
        if line.startswith("VmSize:"):
            limit = int(line.split()[1]) * 1024 + int(sys.argv[1]) * 2**20
    resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
    for _ in range(20):
        try:
            len(solver.get_particles())
        except MemoryError:
            pass
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    views = solver.get_particles()
    assert len(views) == 300 * 300
    assert abs(views[-1].get_position() - [29.9, 29.9, 0.0]).max() < 1e-9
""")


@needs_address_space_limit
@pytest.mark.parametrize("headroom_mib", [4, 8, 12, 16])
def test_particle_views_under_exhausted_memory_fail_cleanly(headroom_mib):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(core.__file__))
    done = subprocess.run([sys.executable, "-c", VIEWS_CHILD, str(headroom_mib)],
                          capture_output=True, text=True, timeout=600, env=env)
    assert done.returncode == 0, done.stderr[-2000:]


def test_a_grid_beyond_any_machine_is_refused_before_allocating():
    solver = core.Solver()
    cloth = core.Cloth("huge", core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    with pytest.raises(ValueError, match="memory"):
        core.ClothMesh().init_grid(46000, 46000, 0.01, cloth, solver)
    assert solver.get_particles() == [] and cloth.get_particle_indices() == []


# (call, exception, text the message holds) for messages that carry bytes that are not UTF-8
def latin1_material(tmp):
    path = tmp / "cafe.json"
    path.write_bytes(b'{"type": "material", "name": "Caf\xe9", "density": 0.1,}')
    return str(path)


UNDECODABLE = {
    "material file in Latin-1": (lambda t: core.ConfigLoader.load_material(
        latin1_material(t), core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01)), RuntimeError,
        "Invalid JSON in "),
    "material path as bytes": (lambda t: core.ConfigLoader.load_material(
        bytes(t) + b"/missing-\xff.json", core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01)),
        RuntimeError, "missing-\ufffd.json"),
    "scene path as bytes": (lambda t: core.SceneLoader.get_scene_header(
        bytes(t) + b"/\xe9\xff.json"), RuntimeError, "\ufffd"),
}


@pytest.mark.parametrize("call, error, text", UNDECODABLE.values(), ids=UNDECODABLE.keys())
def test_messages_with_bytes_that_are_not_utf8_arrive_readable(call, error, text, tmp_path):
    with pytest.raises(error) as raised:
        call(tmp_path)
    assert text in str(raised.value)


# Each call again with one Python allocation failing, the first, the second, and so on, until
# it runs through: every attempt must either work or raise MemoryError, and the particle must
# keep a whole value.
ONE_FAILING_ALLOCATION_CHILD = textwrap.dedent("""
    import json, _testcapi
    import numpy as np
    import _cloth_sdk_core as core

    solver = core.Solver()
    solver.add_particle(core.Particle([1, 2, 3]))
    particles = {"view": solver.get_particles()[0], "own": core.Particle([1, 2, 3])}
    calls = {
        "get_position": lambda p: p.get_position(),
        "get_old_position": lambda p: p.get_old_position(),
        "get_velocity": lambda p: p.get_velocity(0.5),
        "set_position array": lambda p: p.set_position(np.array([1.0, 2.0, 3.0])),
        "set_position list": lambda p: p.set_position([1.0, 2, 3.0]),
        "set_old_position tuple": lambda p: p.set_old_position((1.0, 2.0, 3.0)),
        "add_force list": lambda p: p.add_force([0.0, 0.0, 0.0]),
    }

    # What the call raises with allocation number `failing` failing, or None.
    def failure_of(call, failing):
        _testcapi.set_nomemory(failing, failing + 1)
        try:
            call()
            return None
        except BaseException as error:
            return error
        finally:
            _testcapi.remove_mem_hooks()

    wrong = []
    for kind, particle in particles.items():
        for name, call in calls.items():
            for failing in range(64):
                outcome = failure_of(lambda: call(particle), failing)
                if outcome is not None and not isinstance(outcome, MemoryError):
                    wrong.append(f"{kind} {name} #{failing}: {outcome!r}")
                if outcome is None:
                    break
            else:
                wrong.append(f"{kind} {name}: never ran through")
            if particle.get_position().tolist() != [1, 2, 3]:
                wrong.append(f"{kind} {name}: position {particle.get_position()}")

    # Making the list of views, with the view of particle 0 alive and the others made anew.
    solver.add_particle(core.Particle([4, 5, 6]))
    for failing in range(64):
        outcome = failure_of(solver.get_particles, failing)
        if outcome is not None and not isinstance(outcome, MemoryError):
            wrong.append(f"get_particles #{failing}: {outcome!r}")
        views = solver.get_particles()
        if views[0] is not particles["view"] or views[1].get_position().tolist() != [4, 5, 6]:
            wrong.append(f"get_particles #{failing}: views changed")
    print(json.dumps(wrong))
""")


def test_particle_calls_under_a_failing_allocation_raise_memory_error():
    pytest.importorskip("_testcapi")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(core.__file__))
    done = subprocess.run([sys.executable, "-c", ONE_FAILING_ALLOCATION_CHILD],
                          capture_output=True, text=True, timeout=600, env=env)
    assert done.returncode == 0, done.stderr[-2000:]
    assert json.loads(done.stdout.strip().splitlines()[-1]) == []

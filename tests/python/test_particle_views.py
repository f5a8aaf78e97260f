"""Particle views: live, identical per index, safe after the particle array changes."""
import gc
import json
import subprocess
import sys
import weakref

import numpy as np
import pytest

import _cloth_sdk_core as core


def _solver_with(count):
    solver = core.Solver()
    for i in range(count):
        solver.add_particle(core.Particle([i, 0, 0]))
    return solver


def _falling_world():
    world = core.World()
    world.add_force(core.GravityForce([0, -9.81, 0]))
    return world


def test_views_are_live_both_ways():
    solver = _solver_with(2)
    view = solver.get_particles()[0]
    solver.update(_falling_world(), 0.1)
    assert view.get_position()[1] < 0
    view.set_position([5, 5, 5])
    view.set_old_position([5, 5, 5])
    view.set_inverse_mass(0.0)
    solver.update(_falling_world(), 0.1)
    assert solver.get_particles()[0].get_position().tolist() == [5, 5, 5]


def test_same_index_gives_the_same_object_while_alive():
    solver = _solver_with(3)
    first = solver.get_particles()
    second = solver.get_particles()
    assert first is not second
    assert all(a is b for a, b in zip(first, second))
    ref = weakref.ref(first[1])
    del first, second
    gc.collect()
    assert ref() is None
    assert solver.get_particles()[1].get_position().tolist() == [1, 0, 0]


def test_added_particle_stays_independent():
    solver = core.Solver()
    particle = core.Particle([1, 2, 3])
    index = solver.add_particle(particle)
    particle.set_position([9, 9, 9])
    view = solver.get_particles()[index]
    assert view.get_position().tolist() == [1, 2, 3]
    view.set_position([4, 4, 4])
    assert particle.get_position().tolist() == [9, 9, 9]


def test_a_view_passed_back_is_copied():
    solver = _solver_with(1)
    view = solver.get_particles()[0]
    index = solver.add_particle(view)
    solver.get_particles()[index].set_position([7, 7, 7])
    assert view.get_position().tolist() == [0, 0, 0]


def test_view_survives_growth_far_past_capacity():
    solver = _solver_with(2)
    view = solver.get_particles()[1]
    for i in range(20000):
        solver.add_particle(core.Particle([i, 1, 0]))
    assert view.get_position().tolist() == [1, 0, 0]
    view.set_position([3, 3, 3])
    assert solver.get_particles()[1].get_position().tolist() == [3, 3, 3]
    assert view is solver.get_particles()[1]


@pytest.mark.parametrize("use", [
    lambda v: v.get_position(),
    lambda v: v.get_old_position(),
    lambda v: v.get_inverse_mass(),
    lambda v: v.get_velocity(0.1),
    lambda v: v.set_position([0, 0, 0]),
    lambda v: v.set_old_position([0, 0, 0]),
    lambda v: v.set_inverse_mass(1.0),
    lambda v: v.add_force([0, 1, 0]),
    lambda v: v.integrate(0.1),
    lambda v: core.Solver().add_particle(v),
    lambda v: core.SpatialHash(11, 0.1).build([v]),
])
def test_view_whose_index_is_gone_raises(use):
    solver = _solver_with(3)
    view = solver.get_particles()[2]
    solver.clear()
    with pytest.raises(IndexError):
        use(view)


def test_view_re_resolves_after_clear_and_refill():
    solver = _solver_with(3)
    view = solver.get_particles()[0]
    solver.clear()
    solver.add_particle(core.Particle([8, 8, 8]))
    assert view.get_position().tolist() == [8, 8, 8]
    assert solver.get_particles()[0] is view


def test_views_keep_the_solver_alive():
    views = _solver_with(2).get_particles()
    gc.collect()
    views[1].set_position([2, 2, 2])
    assert views[1].get_position().tolist() == [2, 2, 2]


def test_views_follow_a_cloth_build():
    solver = _solver_with(1)
    view = solver.get_particles()[0]
    cloth = core.Cloth("c", core.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    core.ClothMesh().init_grid(30, 30, 0.1, cloth, solver, translation=[0, 5, 0])
    assert view.get_position().tolist() == [0, 0, 0]
    views = solver.get_particles()
    assert len(views) == 901 and views[0] is view
    assert np.allclose(views[cloth.get_particle_id(0, 0)].get_position(), [0, 5, 0])


@pytest.mark.skipif(not hasattr(core, "SceneLoader"), reason="scene files not bound")
def test_views_follow_a_scene_load(tmp_path):
    solver = _solver_with(1)
    view = solver.get_particles()[0]
    scene = {"type": "scene", "fabrics": [{"name": "sheet", "type": "grid", "rows": 20,
                                           "cols": 20, "spacing": 0.1, "material": None}]}
    path = tmp_path / "scene.json"
    path.write_text(json.dumps(scene))
    core.SceneLoader.load_scene(str(path), solver, core.World())
    assert len(solver.get_particles()) == 401
    assert view.get_position().tolist() == [0, 0, 0]


def test_particles_built_in_python_are_values():
    particle = core.Particle([1, 0, 0])
    particle.add_force([0, 1, 0])
    particle.integrate(1.0)
    assert particle.get_position()[1] > 0


@pytest.mark.parametrize("get", [
    lambda p: p.get_position(),
    lambda p: p.get_old_position(),
    lambda p: p.get_velocity(0.5),
])
@pytest.mark.parametrize("kind", ["view", "own"])
def test_vector_results_are_new_arrays_that_own_their_data(get, kind):
    solver = _solver_with(1)
    particle = solver.get_particles()[0] if kind == "view" else core.Particle([0, 0, 0])
    particle.set_position([1, 2, 3])
    first, second = get(particle), get(particle)
    before = first.tobytes()
    for result in (first, second):
        assert result.dtype == np.float64 and result.shape == (3,)
        assert result.flags.owndata and result.flags.writeable and result.flags.c_contiguous
    assert not np.shares_memory(first, second)
    first[:] = 99
    assert get(particle).tobytes() == before == second.tobytes()


# Runs in a child so that a crash shows as a failed run instead of ending the suite. Prints,
# for each kind of particle, what a second __init__ gave and the state afterwards.
SECOND_INIT_CHILD = r"""
import json, sys
import _cloth_sdk_core as core

class Mine(core.Particle):
    pass

args, kwargs = json.loads(sys.argv[1])
solver = core.Solver()
solver.add_particle(core.Particle([1, 2, 3]))
kinds = {"own": core.Particle([1, 2, 3]), "subclass": Mine([1, 2, 3]),
         "view": solver.get_particles()[0]}
seen = {}
for kind, particle in kinds.items():
    try:
        outcome = repr(particle.__init__(*args, **kwargs))
    except Exception as error:
        outcome = type(error).__name__
    particle.set_position([4, 5, 6])
    seen[kind] = [outcome, particle.get_position().tolist()]
view = kinds["view"]
seen["view is the solver's"] = (view is solver.get_particles()[0] and
                                solver.get_particles()[0].get_position().tolist() == [4, 5, 6])
print(json.dumps(seen))
"""


@pytest.mark.parametrize("args, kwargs", [
    (["bad"], {}),
    ([[9, 9, 9]], {}),
    ([], {}),
    ([], {"initial_pos": [9, 9, 9]}),
    ([[float("nan"), 0, 0]], {}),
])
def test_a_second_init_changes_no_particle(args, kwargs):
    done = subprocess.run([sys.executable, "-c", SECOND_INIT_CHILD, json.dumps([args, kwargs])],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    seen = json.loads(done.stdout)
    assert seen.pop("view is the solver's") is True
    # Every kind ignores it, as pybind11 does for any object whose __init__ already ran.
    assert seen == {kind: ["None", [4, 5, 6]] for kind in ("own", "subclass", "view")}


# A weak reference's callback that makes views while a cycle of views is collected; then
# views left alive when the interpreter ends: in a cycle, re-initialised, and stale.
EXIT_CHILD = r"""
import gc, weakref
import _cloth_sdk_core as core

solver = core.Solver()
for i in range(50):
    solver.add_particle(core.Particle([i, 0, 0]))
views = solver.get_particles()
views.append(views)
def remake(_):
    print("remade", len(solver.get_particles()), flush=True)
watch = weakref.ref(views[7], remake)
del views
gc.collect()
kept = solver.get_particles()
kept.append(kept)
orphan = core.Solver()
orphan.add_particle(core.Particle([0, 0, 0]))
orphan = orphan.get_particles()
orphan[0].__init__([1, 1, 1])
cleared = core.Solver()
cleared.add_particle(core.Particle([0, 0, 0]))
stale = cleared.get_particles()
cleared.clear()
print("ok", flush=True)
"""


def test_views_made_during_collection_and_alive_at_exit():
    done = subprocess.run([sys.executable, "-c", EXIT_CHILD], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["remade 50", "ok"]

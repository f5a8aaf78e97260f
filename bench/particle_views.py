#!/usr/bin/env python3
"""Cost of reading and writing particles through the Python views, per particle.

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/particle_views.py [--size N] [--repeats R]
                                                                          [--json PATH | --no-json]

Times each getter and setter of the views of an N x N grid cloth (128 x 128 by default) in
a list comprehension over all the views, beside the Python floor `[a.copy() for p in views]`
(`a` a float64 array of three) timed in the same run, and the whole read-back line
`np.array([p.get_position() for p in views])`, also with views made afresh by
`solver.get_particles()` in the line itself, and what making and dropping the views alone
costs. Each figure is the median of R repetitions, in nanoseconds per particle; ratios are
to the floor. The figures are merged into bench/results/latest.json under "particle_views",
leaving every other key as it is.
"""
import argparse
import json
import os
import statistics
import sys
import time

import numpy as np

from results_file import merge_into

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
KEY = "particle_views"

try:
    import _cloth_sdk_core as kavri
except ImportError:
    sys.path.insert(0, os.path.join(ROOT, "build", "python"))
    import _cloth_sdk_core as kavri


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=128,
                        help="rows and columns of the grid cloth (default: %(default)s)")
    parser.add_argument("--repeats", type=int, default=21,
                        help="repetitions per figure, the median is kept (default: %(default)s)")
    parser.add_argument("--json", default=os.path.join(ROOT, "bench", "results", "latest.json"),
                        help="file to merge the figures into (default: bench/results/latest.json)")
    parser.add_argument("--no-json", action="store_true", help="print the figures only")
    args = parser.parse_args()
    if args.size < 2 or args.repeats < 1:
        parser.error("--size must be at least 2 and --repeats at least 1")
    return args


def grid_solver(size):
    solver, world = kavri.Solver(), kavri.World()
    cloth = kavri.Cloth("sheet", kavri.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    kavri.ClothMesh().init_grid(size, size, 2.0 / (size - 1), cloth, solver,
                                translation=[-1.0, 1.0, -1.0])
    world.add_force(kavri.GravityForce([0, -9.81, 0]))
    solver.update(world, 1.0 / 60.0)  # positions and old positions differ, as in a run
    return solver


def cases(views, own, apart):
    a = np.array([0.25, -0.5, 1.0])
    listed, tupled = a.tolist(), tuple(a.tolist())
    column = a.reshape(3, 1).copy()
    # name -> (statement over the list, list it runs over)
    return {
        "floor_copy": (lambda ps: [a.copy() for p in ps], views),
        "get_position": (lambda ps: [p.get_position() for p in ps], views),
        "get_old_position": (lambda ps: [p.get_old_position() for p in ps], views),
        "get_velocity": (lambda ps: [p.get_velocity(1.0 / 60.0) for p in ps], views),
        "get_inverse_mass": (lambda ps: [p.get_inverse_mass() for p in ps], views),
        "own_get_position": (lambda ps: [p.get_position() for p in ps], own),
        "set_position_array": (lambda ps: [p.set_position(a) for p in ps], views),
        "set_position_array_3x1": (lambda ps: [p.set_position(column) for p in ps], views),
        "set_position_list": (lambda ps: [p.set_position(listed) for p in ps], views),
        "set_position_tuple": (lambda ps: [p.set_position(tupled) for p in ps], views),
        "set_old_position_array": (lambda ps: [p.set_old_position(a) for p in ps], views),
        "add_force_array": (lambda ps: [p.add_force(a) for p in ps], views),
        "own_set_position_array": (lambda ps: [p.set_position(a) for p in ps], own),
        "read_back_line": (lambda ps: np.array([p.get_position() for p in ps]), views),
        # The same line written with get_particles() on a solver whose views nobody keeps: the
        # views are made again every time.
        "read_back_line_new_views": (
            lambda s: np.array([p.get_position() for p in s.get_particles()]), apart),
        # Making the list of views and dropping it again, nothing read.
        "new_views": (lambda s: s.get_particles(), apart),
    }


def measure(cases, count, repeats):
    """Median ns per particle of each case; the cases take turns so load changes hit all."""
    samples = {name: [] for name in cases}
    for _ in range(repeats):
        for name, (run, items) in cases.items():
            start = time.perf_counter_ns()
            result = run(items)
            elapsed = time.perf_counter_ns() - start
            del result
            samples[name].append(elapsed / count)
    return {name: statistics.median(values) for name, values in samples.items()}


def entry_text(figures):
    """Plain numbers on the first line, each table on a line of its own."""
    pairs = [(isinstance(v, dict), f"{json.dumps(k)}: {json.dumps(v)}") for k, v in figures.items()]
    return ",\n  ".join([", ".join(p for table, p in pairs if not table)] +
                         [p for table, p in pairs if table])


def main():
    args = parse_args()
    solver = grid_solver(args.size)
    views = solver.get_particles()
    count = len(views)
    own = [kavri.Particle(p.get_position()) for p in views]
    ns = measure(cases(views, own, grid_solver(args.size)), count, args.repeats)
    floor = ns["floor_copy"]

    print(f"Particle views: {args.size} x {args.size} = {count} particles, median of "
          f"{args.repeats} repetitions, ns per particle (ratio to the a.copy() floor)")
    for name, value in ns.items():
        print(f"  {name:24s} {value:8.1f} ns  {value / floor:5.2f}x")
    for name in ("read_back_line", "read_back_line_new_views"):
        print(f"  {name}: {ns[name] * count / 1e6:.2f} ms per frame")

    figures = {"size": args.size, "particles": count, "repeats": args.repeats,
               "ns_per_particle": {k: round(v, 1) for k, v in ns.items()},
               "over_floor": {k: round(v / floor, 3) for k, v in ns.items() if k != "floor_copy"}}
    if not args.no_json:
        merge_into(args.json, KEY, figures, entry_text(figures))
        print(f"Figures merged into {os.path.relpath(args.json)} under \"{KEY}\"")


if __name__ == "__main__":
    main()

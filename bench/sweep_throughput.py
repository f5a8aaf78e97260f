#!/usr/bin/env python3
"""Runs per minute of a parameter sweep on local Dask clusters of 1, 2, 4 and 8 workers.

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/sweep_throughput.py
           [--sweep FILE] [--frames N] [--copies C] [--workers N ...] [--oversubscribed]
           [--json PATH | --no-json]

Queues the sweep's runs C times over (2 x the 12 runs of data/sweeps/drape_materials.json
at 120 frames by default, so that every cluster size divides them) through
`kavri.sweep` on a LocalCluster of each size, one run at a time per worker and each solver
on its share of the cores, and times the sweep from sending the first run to the last
result (the cluster already up). --oversubscribed adds 8 workers whose solvers
may each use every core. The figures are merged into bench/results/latest.json under
"sweep", leaving every other key as it is.
"""
import argparse
import json
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
KEY = "sweep"

try:
    import kavri  # noqa: F401
except ImportError:
    sys.path.insert(0, os.path.join(ROOT, "build", "python"))
from dask.distributed import Client  # noqa: E402
from kavri.sweep.cluster import local_cluster, run_sweep  # noqa: E402
from kavri.sweep.plan import load_sweep, plan_runs, prepare, read_json, scene_text  # noqa: E402
from kavri.sweep.task import usable_cores  # noqa: E402
from results_file import merge_into  # noqa: E402


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sweep", default=os.path.join(ROOT, "data", "sweeps",
                                                        "drape_materials.json"),
                        help="sweep file (default: data/sweeps/drape_materials.json)")
    parser.add_argument("--frames", type=int, default=120,
                        help="frames per run (default: %(default)s)")
    parser.add_argument("--copies", type=int, default=2,
                        help="times every run of the sweep is queued (default: %(default)s)")
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4, 8],
                        help="cluster sizes (default: 1 2 4 8)")
    parser.add_argument("--oversubscribed", action="store_true",
                        help="also 8 workers whose solvers may each use every core")
    parser.add_argument("--json", default=os.path.join(ROOT, "bench", "results", "latest.json"),
                        help="file to merge the figures into (default: bench/results/latest.json)")
    parser.add_argument("--no-json", action="store_true", help="print the figures only")
    args = parser.parse_args()
    if args.frames < 1 or args.copies < 1 or min(args.workers) < 1:
        parser.error("--frames, --copies and --workers must be at least 1")
    return args


def prepared_runs(plan, copies, out_dir):
    """The sweep's runs, `copies` times over, each with its folder and scene written."""
    base = read_json(plan["scene"])
    runs = []
    for copy in range(copies):
        for run in plan_runs(plan):
            prepare(run, scene_text(base, run), os.path.join(out_dir, f"copy{copy}"))
            run.name = f"copy{copy}/{run.name}"  # results are keyed by name
            runs.append(run)
    return runs


def measure(runs, frames, workers, threads=None):
    with local_cluster(workers) as cluster, Client(cluster) as client:
        start = time.perf_counter()
        results = run_sweep(runs, frames, client, threads)
        seconds = time.perf_counter() - start
    failed = [f"{name}: {r['error']}" for name, r in results.items() if "error" in r]
    if failed:
        raise SystemExit("runs failed:\n  " + "\n  ".join(failed))
    return {"workers": workers,
            "solver_threads": sorted({r["threads"] for r in results.values()}),
            "seconds": round(seconds, 3),
            "runs_per_minute": round(len(runs) * 60.0 / seconds, 1),
            "median_ms_per_frame": round(statistics.median(
                r["ms_per_frame"] for r in results.values()), 3)}


def entry_text(figures):
    """Plain values on the first line, each list of cases a line per case."""
    plain = ", ".join(f"{json.dumps(k)}: {json.dumps(v)}" for k, v in figures.items()
                      if k != "clusters")
    cases = ",\n    ".join(json.dumps(c) for c in figures["clusters"])
    return f'{plain},\n  "clusters": [\n    {cases}]'


def main():
    args = parse_args()
    plan = load_sweep(args.sweep)
    cores = usable_cores()
    cases = [(n, None) for n in args.workers]
    if args.oversubscribed:
        cases.append((8, cores))
    clusters = []
    with tempfile.TemporaryDirectory(prefix="kavri-sweep-bench-") as out_dir:
        runs = prepared_runs(plan, args.copies, out_dir)
        print(f"Sweep throughput: {len(runs)} runs of {os.path.relpath(plan['scene'], ROOT)}"
              f" ({args.copies} x {os.path.relpath(args.sweep, ROOT)}), {args.frames} frames"
              f" each, {cores} cores")
        for workers, threads in cases:
            figures = measure(runs, args.frames, workers, threads)
            figures["oversubscribed"] = threads is not None
            clusters.append(figures)
            print(f"  {workers} workers x {'/'.join(map(str, figures['solver_threads']))} "
                  f"solver threads: {figures['runs_per_minute']:7.1f} runs/min  "
                  f"({figures['seconds']:.2f} s, median {figures['median_ms_per_frame']:.2f} "
                  f"ms/frame){'  oversubscribed' if threads else ''}")
    figures = {"sweep": os.path.relpath(args.sweep, ROOT), "runs": len(runs),
               "frames": args.frames, "cores": cores, "clusters": clusters}
    if not args.no_json:
        merge_into(args.json, KEY, figures, entry_text(figures))
        print(f"Figures merged into {os.path.relpath(args.json)} under \"{KEY}\"")


if __name__ == "__main__":
    main()

"""Reading Alembic archives: the time to read every sample of a body animation written by the
project's own exporter (20,000 vertices, 240 samples), as a ratio to the time to read the
file's bytes, and the memory one sample of a ~190 MB archive adds. Each time is the median of
R repetitions with the file in the page cache. The figures are merged into
bench/results/latest.json under "alembic_read".
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _cloth_sdk_core as core  # noqa: E402
from kavri import _alembic  # noqa: E402
from results_file import merge_into  # noqa: E402

KEY = "alembic_read"


def write_body(path, vertices, samples):
    """A wavy sheet of `vertices` vertices moving over `samples` samples."""
    side = int(np.sqrt(vertices))
    grid = np.stack(np.meshgrid(np.arange(side), np.arange(vertices // side)), -1).reshape(-1, 2)
    base = np.column_stack([grid[:, 0], np.zeros(len(grid)), grid[:, 1]]) * 0.01
    faces = [[a, a + 1, a + side] for a in range(len(grid) - side) if (a + 1) % side]
    exporter = core.AlembicExporter()
    ids = list(range(len(base)))
    assert exporter.open(path, ["body"], base.tolist(), [sum(faces, [])], [ids])
    for k in range(1, samples):
        moved = base.copy()
        moved[:, 1] = 0.05 * np.sin(base[:, 0] * 7 + 0.1 * k)
        exporter.write_frame(moved.tolist(), 0.0)
    exporter.close()


def median_seconds(action, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def read_bytes(path):
    with open(path, "rb") as f:
        f.read()


def read_every_sample(path):
    for mesh in _alembic.read_alembic(path):
        for i in range(len(mesh.times)):
            mesh.sample(i)


def resident_bytes():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--repeats", type=int, default=5,
                        help="repetitions per figure, the median is kept (default: %(default)s)")
    parser.add_argument("--json", default="bench/results/latest.json",
                        help="file to merge the figures into (default: bench/results/latest.json)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        body = os.path.join(folder, "body.abc")
        write_body(body, 20000, 240)
        read_every_sample(body)  # into the page cache
        bytes_seconds = median_seconds(lambda: read_bytes(body), args.repeats)
        samples_seconds = median_seconds(lambda: read_every_sample(body), args.repeats)
        ratio = samples_seconds / bytes_seconds
        size = os.path.getsize(body)
        print(f"Alembic read: {size / 1e6:.1f} MB body archive (20,000 vertices, 240 samples): "
              f"bytes {bytes_seconds * 1e3:.1f} ms, every sample {samples_seconds * 1e3:.1f} ms, "
              f"ratio {ratio:.2f} (at most 3)")

        large = os.path.join(folder, "large.abc")
        write_body(large, 20000, 800)
        before = resident_bytes()
        meshes = _alembic.read_alembic(large)
        meshes[0].sample(len(meshes[0].times) // 2)
        added = resident_bytes() - before
        large_size = os.path.getsize(large)
        print(f"Alembic read: one sample of a {large_size / 1e6:.0f} MB archive adds "
              f"{added / 1e6:.1f} MB of resident memory (at most 60)")
    figures = {"body_megabytes": round(size / 1e6, 1),
               "bytes_ms": round(bytes_seconds * 1e3, 2),
               "every_sample_ms": round(samples_seconds * 1e3, 2),
               "ratio": round(ratio, 3),
               "large_megabytes": round(large_size / 1e6, 1),
               "one_sample_added_megabytes": round(added / 1e6, 2)}
    entry = ", ".join(f'"{k}": {v}' for k, v in figures.items())
    merge_into(args.json, KEY, figures, entry)
    print(f"Figures merged into {os.path.relpath(args.json)} under \"{KEY}\"")


if __name__ == "__main__":
    main()

"""What a sweep leaves in its output folder DIR, and what it finds there from an earlier one.

DIR/<run name>/ holds each run's scene.json, animation.abc, measures.json and snapshot.kvs
(plan.py); DIR/results.csv a row per run and DIR/overview.png every successful run's last
frame, with the colliders where that frame left them.
"""
import csv
import math
import os
import struct

import _cloth_sdk_core as core
from kavri.pictures import save_panels
from kavri.scenes import positions_of
from kavri.shot import run_clock
from kavri.sweep.plan import ARCHIVE, PARAMETERS, SCENE_FILE, SNAPSHOT, remove_if_there
from kavri.sweep.task import LoadedRun, read_measures, triangles_of

RESULTS = "results.csv"
OVERVIEW = "overview.png"
OVERVIEW_PARTIAL = ".overview.partial.png"
FIGURES = ("min_y", "mean_y", "max_stretch", "ms_per_frame", "threads")
# After the error: what the runs measured over all their frames.
MEASURED = ("max_speed",)
CLEARANCE_PREFIX = "clearance_"
# An Alembic (Ogawa) archive begins with this magic; its byte 5 becomes 0xff and bytes 8-15
# hold the root group's offset once the archive is closed.
OGAWA_MAGIC = b"Ogawa"
OGAWA_FROZEN = 0xFF
OGAWA_HEADER = struct.Struct("<5sBHQ")


def status_of(result):
    if result is None or result.get("cancelled"):
        return "cancelled"
    return "failed" if "error" in result else "ok"


# --- What an earlier sweep left -----------------------------------------------------------


def earlier_results(out_dir, runs):
    """What in out_dir a sweep wrote: results.csv, overview.png and folders of these runs
    holding files. Empty for a folder a sweep may write into without asking."""
    found = [name for name in (RESULTS, OVERVIEW) if os.path.isfile(os.path.join(out_dir, name))]
    folders = [run.name for run in runs if os.path.isdir(os.path.join(out_dir, run.name))
               and os.listdir(os.path.join(out_dir, run.name))]
    if folders:
        found.append(f"{len(folders)} run folder{'s' if len(folders) > 1 else ''}")
    return found


def earlier_rows(out_dir):
    """results.csv's rows by run name, or nothing when there is no readable table."""
    try:
        with open(os.path.join(out_dir, RESULTS), newline="", encoding="utf-8") as f:
            return {row["run"]: row for row in csv.DictReader(f) if row.get("run")}
    except (OSError, ValueError, csv.Error, KeyError):
        return {}


def archive_is_whole(path):
    """True for an archive that was closed: its header completed and its root group inside."""
    try:
        size = os.path.getsize(path)
        with open(path, "rb") as f:
            magic, frozen, _, root = OGAWA_HEADER.unpack(f.read(OGAWA_HEADER.size))
            f.seek(root)
            (children,) = struct.unpack("<Q", f.read(8))
    except (OSError, ValueError, struct.error):
        return False
    return (magic == OGAWA_MAGIC and frozen == OGAWA_FROZEN and root >= OGAWA_HEADER.size
            and root + 8 + 8 * children <= size)


def timing_of(row):
    """ms_per_frame and threads of an earlier row that says the run succeeded: what the
    run's files do not hold."""
    if row is None or row.get("status", "ok") != "ok" or row.get("error"):
        return {"ms_per_frame": None, "threads": None}
    try:
        ms = float(row["ms_per_frame"])
        ms_per_frame = ms if math.isfinite(ms) else None
    except (KeyError, ValueError):
        ms_per_frame = None
    try:
        threads = int(row["threads"])
    except (KeyError, ValueError):
        threads = None
    return {"ms_per_frame": ms_per_frame, "threads": threads}


def finished_run(run_dir, text, frames, row=None):
    """The figures of a run whose folder holds a complete run of `frames` updates of the
    scene `text` (scene.json equal to it, the archive whole, its measures, the snapshot
    loading into the scene at the run's last frame), read back from its files; None for
    anything less."""
    try:
        with open(os.path.join(run_dir, SCENE_FILE), encoding="utf-8") as f:
            if f.read() != text:
                return None
    except (OSError, ValueError):
        return None
    snapshot = os.path.join(run_dir, SNAPSHOT)
    measures = read_measures(run_dir)
    if (not archive_is_whole(os.path.join(run_dir, ARCHIVE)) or not os.path.isfile(snapshot)
            or measures is None):
        return None
    try:
        run = LoadedRun(run_dir)
        last = run_clock(run.world, frames).last
        if not core.StateSerializer.load(snapshot, run.solver, run.world):
            return None
    except (RuntimeError, ValueError, OSError):
        return None
    if run.solver.get_frame() != last:
        return None
    return dict(run.figures(positions_of(run.particles), measures), **timing_of(row))


# --- What this sweep writes ---------------------------------------------------------------


def write_results(path, runs, results, clearance_keys):
    """results.csv: per run its name and values, its status (ok, failed, cancelled), its
    figures, its error, then what it measured over its frames: the largest speed and each
    collider's clearance (clearance_<key> for each of `clearance_keys`)."""
    columns = []
    for run in runs:
        columns += [c for c in run.columns if c not in columns]
    # The material first, then the parameters in their order, then the colliders' friction
    # in the sweep file's (a stable sort keeps it).
    columns.sort(key=lambda c: -1 if c == "material" else
                 PARAMETERS.index(c) if c in PARAMETERS else len(PARAMETERS))
    header = ["run"]
    for column in columns:
        header += ["wind_x", "wind_y", "wind_z"] if column == "wind" else [column]
    header += ["status", *FIGURES, "error", *MEASURED]
    header += [CLEARANCE_PREFIX + key for key in clearance_keys]

    def cell(value):
        if value is None:
            return ""
        return repr(value) if isinstance(value, float) else str(value)

    temporary = path + ".partial"
    try:
        with open(temporary, "w", newline="", encoding="utf-8") as f:
            table = csv.writer(f)
            table.writerow(header)
            for run in runs:
                result = results.get(run.name)
                row = [run.name]
                for column in columns:
                    value = run.columns.get(column)
                    if column == "wind":
                        row += [cell(v) for v in value] if value else ["", "", ""]
                    else:
                        row.append(cell(value))
                status = status_of(result)
                figures = result if status == "ok" else {}
                row += [status] + [cell(figures.get(k)) for k in FIGURES]
                row.append(result["error"] if status == "failed" else "")
                row += [cell(figures.get(k)) for k in MEASURED]
                row += [cell(figures.get("clearance", {}).get(k)) for k in clearance_keys]
                table.writerow(row)
        os.replace(temporary, path)
    finally:
        remove_if_there(temporary)


def write_overview(path, runs, results):
    """overview.png: every successful run's last frame with the colliders where they were
    then, titled with its values; False when no run succeeded."""
    done = [run for run in runs if status_of(results.get(run.name)) == "ok"]
    if not done:
        return False
    # Every run has the same cloths: the first run's scene gives their triangles.
    scene = os.path.join(done[0].dir, SCENE_FILE)
    solver, world = core.Solver(), core.World()
    core.SceneLoader.load_scene(scene, solver, world)
    panels = [(run.title, results[run.name]["positions"], results[run.name]["shapes"])
              for run in done]
    temporary = os.path.join(os.path.dirname(path), OVERVIEW_PARTIAL)
    try:
        save_panels(temporary, panels, triangles_of(world.get_cloths()))
        os.replace(temporary, path)
    finally:
        remove_if_there(temporary)
    return True

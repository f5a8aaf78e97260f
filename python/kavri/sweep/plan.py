"""The client's side of a sweep before anything runs: the sweep file read and checked, its
runs planned (names, values) and each run's folder made ready with its scene.

A run's folder DIR/<run name>/ holds scene.json (the scene with the run's values applied and
every path in it made absolute: exactly what runs), then what the run writes beside it:
animation.abc (Alembic), measures.json (what it measured over all its frames) and
snapshot.kvs (the last frame), in this order.
"""
import copy
import itertools
import json
import math
import os

import _cloth_sdk_core as core

SCENE_FILE = "scene.json"
ARCHIVE = "animation.abc"
SNAPSHOT = "snapshot.kvs"
MEASURES = "measures.json"
# The archive is written under this name and renamed when complete; a killed run leaves it.
PARTIAL_ARCHIVE = "." + ARCHIVE + ".partial"
# The frames of a run of a scene without a shot, unless the sweep says otherwise.
DEFAULT_FRAMES = 120
# The scene loader's material for a fabric that names none, relative to the working folder.
DEFAULT_MATERIAL = "data/configs/materials/silk.json"
# What a material the loader cannot read keeps (the module's ClothMaterial of a new cloth).
LOADER_MATERIAL = {"density": 0.1,
                   "compliance": {"structural": 1e-6, "shear": 1e-6, "bending": 0.01}}
MATERIAL_KEYS = ("density", "structural", "shear", "bending")
# Every parameter a sweep may cross, in the order run names and results.csv list them.
PARAMETERS = MATERIAL_KEYS + ("wind", "thickness", "substeps")
# "friction" maps collider names to lists; each named collider is an axis of its own, keyed
# "friction.<name>" and listed after the parameters, in the sweep file's order.
FRICTION = "friction"
FRICTION_PREFIX = FRICTION + "."


class SweepError(ValueError):
    """A sweep file that cannot be run."""


# --- The sweep file -----------------------------------------------------------------------


def number(value, where):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise SweepError(f"{where}: {value!r} is not a finite number")
    return float(value)


def parameter_value(key, value, where):
    if key == "wind":
        if not isinstance(value, list) or len(value) != 3:
            raise SweepError(f"{where}: {value!r} is not a wind vector [x, y, z]")
        return tuple(number(v, where) for v in value)
    if key == "substeps":
        if isinstance(value, bool) or not isinstance(value, int) or value < 1:
            raise SweepError(f"{where}: {value!r} is not a whole number of at least 1")
        return value
    return number(value, where)


def load_sweep(path):
    """The sweep file as {"scene", "frames", "axes"}: frames is None when the file gives
    none; axes is a list of (key, values) to cross, "material" values being
    (name, {key: value}) pairs."""
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except FileNotFoundError:
        raise SweepError(f"sweep file {path} not found{where_from(path)}") from None
    except json.JSONDecodeError as e:
        raise SweepError(f"{path}: not JSON: {e}") from None
    except (OSError, ValueError) as e:
        raise SweepError(f"sweep file {path} cannot be read: {e}") from None
    if not isinstance(data, dict):
        raise SweepError(f"{path}: not a JSON object")
    unknown = set(data) - {"scene", "frames", "materials", FRICTION} - set(PARAMETERS)
    if unknown:
        raise SweepError(f"{path}: unknown keys {sorted(unknown)}; a sweep has \"scene\", "
                         f"\"frames\", \"materials\", lists for {list(PARAMETERS)} and "
                         "\"friction\" lists by collider name")
    if not isinstance(data.get("scene"), str):
        raise SweepError(f"{path}: \"scene\" must be the path of a scene file")
    frames = data.get("frames")  # None: the scene's shot, or DEFAULT_FRAMES without one
    if "frames" in data and (isinstance(frames, bool) or not isinstance(frames, int)
                             or frames < 1):
        raise SweepError(f"{path}: \"frames\" must be a whole number of at least 1")

    axes: list = []
    set_by_materials: set[str] = set()
    if "materials" in data:
        materials = data["materials"]
        if not isinstance(materials, dict) or not materials:
            raise SweepError(f"{path}: \"materials\" must map names to material values")
        sets = []
        for name, values in materials.items():
            where = f"{path}: materials.{name}"
            if not name or not all(c.isalnum() or c in "-." for c in name):
                raise SweepError(f"{where}: a material's name may hold letters, digits, "
                                 "'-' and '.' only")
            if not isinstance(values, dict) or set(values) - set(MATERIAL_KEYS):
                raise SweepError(f"{where}: must be an object of {list(MATERIAL_KEYS)}")
            sets.append((name, {k: number(values[k], f"{where}.{k}")
                                for k in MATERIAL_KEYS if k in values}))
            set_by_materials.update(values)
        axes.append(("material", sets))
    for key in PARAMETERS:
        if key not in data:
            continue
        if key in set_by_materials:
            raise SweepError(f"{path}: \"{key}\" is set both by a list and in \"materials\"")
        axes.append((key, axis_values(key, data[key], f"{path}: {key}")))
    axes += friction_axes(data.get(FRICTION), path)
    return {"scene": data["scene"], "frames": frames, "axes": axes}


def axis_values(key, values, where):
    if not isinstance(values, list) or not values:
        raise SweepError(f"{where}: must be a list of values to cross")
    values = [parameter_value(key, v, f"{where}[{i}]") for i, v in enumerate(values)]
    if len(set(values)) != len(values):
        raise SweepError(f"{where}: lists a value twice")
    return values


def friction_axes(friction, path):
    """("friction.<collider name>", values) for each collider that "friction" names."""
    if friction is None:
        return []
    if not isinstance(friction, dict) or not friction:
        raise SweepError(f"{path}: \"friction\" must map collider names to lists of values")
    for name in friction:
        # The name goes into run folders' names.
        if not name or not all(c.isalnum() or c in "-._" for c in name):
            raise SweepError(f"{path}: friction.{name}: a swept collider's name may hold "
                             "letters, digits, '-', '.' and '_' only")
    return [(FRICTION_PREFIX + name, axis_values(FRICTION, values, f"{path}: friction.{name}"))
            for name, values in friction.items()]


def text_of(value):
    """A number as run names show it: shortest exact form, no trailing '.0'."""
    if isinstance(value, tuple):
        return ",".join(text_of(v) for v in value)
    text = repr(value)
    return text[:-2] if text.endswith(".0") else text


class Run:
    """One combination of a sweep's values."""

    def __init__(self, choice, varying):
        # choice: (axis key, value) pairs; varying: the keys whose axis has several values.
        self.settings = {}  # parameter -> value applied to the scene
        self.columns = {}  # results.csv column -> value
        parts, shown = [], []
        for key, value in choice:
            if key == "material":
                name, values = value
                self.settings.update(values)
                self.columns["material"] = name
                self.columns.update(values)
                part = name
            elif key.startswith(FRICTION_PREFIX):
                self.settings[key] = value
                self.columns[key] = value
                part = f"{key[len(FRICTION_PREFIX):]}-friction{text_of(value)}"
            else:
                self.settings[key] = value
                self.columns[key] = value
                part = key + text_of(value)
            parts.append(part)
            if key in varying:
                shown.append(part if key == "material" else
                             f"{shown_key(key)} {text_of(value)}")
        # Every swept value is in the name, so a run keeps its folder when a list grows.
        self.name = "_".join(parts) or "scene"
        self.title = "  ".join(shown) or self.name
        self.dir = None  # set when prepared


def shown_key(key):
    """A parameter as panel titles name it: "ball friction" for "friction.ball"."""
    if key.startswith(FRICTION_PREFIX):
        return f"{key[len(FRICTION_PREFIX):]} {FRICTION}"
    return key


def plan_runs(sweep):
    """Every combination of the sweep's values, in the order of its lists."""
    varying = {key for key, values in sweep["axes"] if len(values) > 1}
    keys = [key for key, _ in sweep["axes"]]
    runs = [Run(list(zip(keys, combo)), varying)
            for combo in itertools.product(*(values for _, values in sweep["axes"]))]
    assert len({run.name for run in runs}) == len(runs), "run names must differ"
    return runs


# --- Each run's scene ---------------------------------------------------------------------


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def where_from(path):
    """How a relative path was found: the scene loader, and so the sweep, resolves it
    against the working folder."""
    return "" if os.path.isabs(path) else f" (resolved from the working folder {os.getcwd()})"


def read_input(path, what):
    """A JSON file the sweep reads; SweepError naming it (and where it was looked for)."""
    try:
        return read_json(path)
    except FileNotFoundError:
        raise SweepError(f"{what} {path} not found{where_from(path)}") from None
    except (OSError, ValueError) as e:
        raise SweepError(f"{what} {path} cannot be read{where_from(path)}: {e}") from None


def mesh_path(path, what):
    """A mesh's path made absolute; SweepError when no file is there."""
    if not os.path.isfile(path):
        raise SweepError(f"{what} {path} not found{where_from(path)}")
    return os.path.abspath(path)


def module_default_physics():
    """The physics of a new solver and world, which a scene without "physics" keeps."""
    solver, world = core.Solver(), core.World()
    return {"substeps": solver.get_substeps(), "iterations": solver.get_iterations(),
            "gravity": list(world.get_gravity()),
            "collision": {"thickness": world.get_thickness()},
            "environment": {"wind": list(world.get_wind()),
                            "air_density": world.get_air_density()}}


def with_entry(parent, key, field, value):
    """parent[key] with field set, keeping the rest of what it held."""
    entry = parent.get(key)
    entry = dict(entry) if isinstance(entry, dict) else {}
    entry[field] = value
    parent[key] = entry


def run_scene(base, settings):
    """The scene with the run's settings applied, presets read in and paths made absolute.

    Paths are resolved against the working folder, as the scene loader resolves them, so
    that the scene loads the same in any process. Everything a setting does not touch
    keeps its value. A preset or mesh that is not there raises SweepError naming it.
    """
    scene = copy.deepcopy(base)
    physics = scene.get("physics")
    if isinstance(physics, str):
        physics = read_input(physics, "the scene's physics preset")
    if any(k in settings for k in ("substeps", "thickness", "wind")):
        # Without any physics the scene keeps a new solver's; an empty object would not.
        physics = dict(physics) if isinstance(physics, dict) else module_default_physics()
        if "substeps" in settings:
            physics["substeps"] = settings["substeps"]
        if "thickness" in settings:
            with_entry(physics, "collision", "thickness", settings["thickness"])
        if "wind" in settings:
            with_entry(physics, "environment", "wind", list(settings["wind"]))
    if physics is not None:
        scene["physics"] = physics

    for index, fabric in enumerate(scene.get("fabrics") or []):
        if not isinstance(fabric, dict):
            continue
        name = f"fabric {fabric.get('name', index)!r}"
        material = fabric.get("material", DEFAULT_MATERIAL)
        if isinstance(material, str):
            what = (f"the material preset of {name}" if "material" in fabric else
                    f"the default material of {name} (it names none)")
            material = read_input(material, what)
        if any(k in settings for k in MATERIAL_KEYS):
            material = copy.deepcopy(material if isinstance(material, dict)
                                      else LOADER_MATERIAL)
            if "density" in settings:
                material["density"] = settings["density"]
            for key in ("structural", "shear", "bending"):
                if key in settings:
                    with_entry(material, "compliance", key, settings[key])
        fabric["material"] = material
        if fabric.get("type", "grid") == "mesh" and isinstance(fabric.get("path"), str):
            fabric["path"] = mesh_path(fabric["path"], f"the mesh of {name}")
    colliders = scene.get("colliders") or []
    for index, collider in enumerate(colliders):
        if (isinstance(collider, dict) and collider.get("type", "plane") == "mesh"
                and isinstance(collider.get("path"), str)):
            name = f"collider {collider.get('name', index)!r}"
            collider["path"] = mesh_path(collider["path"], f"the mesh of {name}")
    set_friction(colliders, settings)
    return scene


def set_friction(colliders, settings):
    """Each "friction.<name>" setting given to every collider of that name; SweepError,
    listing the scene's collider names, for a name no collider has."""
    entries = [c for c in colliders if isinstance(c, dict)]
    for key, value in settings.items():
        if not key.startswith(FRICTION_PREFIX):
            continue
        name = key[len(FRICTION_PREFIX):]
        named = [c for c in entries if c.get("name") == name]
        if not named:
            names = [c["name"] for c in entries if isinstance(c.get("name"), str) and c["name"]]
            raise SweepError(f"\"friction\" names the collider {name!r}, which the scene does "
                             f"not have; its colliders are named {names}")
        for collider in named:
            collider["friction"] = value


def scene_text(base, run):
    """The run's scene.json as written: the same text for the same scene and values."""
    return json.dumps(run_scene(base, run.settings), indent=4) + "\n"


def write_atomically(path, text):
    temporary = os.path.join(os.path.dirname(path), f".{os.path.basename(path)}.{os.getpid()}.tmp")
    try:
        with open(temporary, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(temporary, path)
    finally:
        remove_if_there(temporary)


def remove_if_there(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def prepare(run, text, out_dir):
    """Writes the run's scene.json (text from scene_text) and clears what an earlier run
    left in its folder."""
    run.dir = os.path.join(out_dir, run.name)
    os.makedirs(run.dir, exist_ok=True)
    for name in (ARCHIVE, MEASURES, SNAPSHOT, PARTIAL_ARCHIVE):
        remove_if_there(os.path.join(run.dir, name))
    write_atomically(os.path.join(run.dir, SCENE_FILE), text)

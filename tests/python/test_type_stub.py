"""The type stub (python/_cloth_sdk_core.pyi) and the reference (docs/python-api.md) say what
the module has.

stubtest cannot read the signatures of pybind11's functions, so besides running it, the tests
here read the stub with `ast` and compare each member with the signature pybind11 wrote into
its docstring: the same kind (method, static method, property, class attribute), the same
parameters (names, keyword or position only, defaults) and matching types. The public names
compared are those without a leading underscore; the enumeration's `name` and `value` are among
them, since scripts read them (`PinMode(7).name`).
"""
import ast
import glob
import os
import re
import subprocess
import sys

import pytest

import _cloth_sdk_core as core
from test_readme_examples import scripts

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
STUB = os.path.join(REPO, "python", "_cloth_sdk_core.pyi")
API_DOC = os.path.join(REPO, "docs", "python-api.md")
MYPY_CONFIG = os.path.join(REPO, "tests", "python", "mypy_examples.ini")

CLASSES = {name: value for name, value in vars(core).items() if isinstance(value, type)}

# mypy reads the stub, not the module's memory: under the sanitizer it would only repeat the
# plain run, slowly.
type_checker = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                  reason="mypy and stubtest are run by the plain suite")


def run_module(args, tmp_path):
    """`python -m <args>` in an empty folder (so no project config is read), with the built
    module importable and the stub found first."""
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(core.__file__)),
               MYPYPATH=os.path.dirname(STUB))
    return subprocess.run([sys.executable, "-m", *args], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=600)


@type_checker
def test_stubtest_finds_nothing(tmp_path):
    result = run_module(["mypy.stubtest", "--concise", "_cloth_sdk_core"], tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


# What the module accepts and the stub must too: NumPy integers for indices, counts and sizes,
# alone or in sequences; a tuple of names; None for a cloth's material, and None back from it;
# anything float() takes but a str (NumPy float32 and integer scalars) as a float, alone or in
# a vector. The test runs it against the module as well as through mypy.
ACCEPTED_CALLS = """\
from typing import Optional

import numpy as np
import _cloth_sdk_core as core

solver = core.Solver()
cloth = core.Cloth("cloth", core.ClothMaterial(0.1, 0.0, 0.0, 0.0))
core.ClothMesh().init_grid(np.int32(3), np.int64(3), 0.1, cloth, solver)
positions = np.array([p.get_position() for p in solver.get_particles()])
top = np.argmax(positions[:, 1])
solver.add_pin(top, positions[top])
solver.add_stitch(top, cloth.get_particle_id(np.int64(0), np.uint8(1)))
solver.set_substeps(np.int64(10))
core.Triangle(top, np.intp(1), 2)
core.ClothMesh().build_from_mesh(positions[:3], [np.int64(0), np.intp(1), 2],
                                 core.Cloth("mesh", cloth.get_material()), solver, "mesh.obj")
core.MeshCollider(positions[:3], [np.array([0, 1, 2])], 0.5)
core.AlembicExporter().open("a.abc", ("cloth",), positions, [np.arange(3)],
                            [[np.int64(0), np.int64(1), top]])
core.AlembicExporter().open("b.abc", ["cloth"], positions, [np.arange(3)], [[0, 1, 2]],
                            start_time=np.float32(41.5), frame_time=1 / 24, clockwise=True,
                            velocities=True, uvs=[(np.zeros((1, 2)), np.zeros(3, np.int64))])
bare = core.Cloth("bare", None)
material: Optional[core.ClothMaterial] = bare.get_material()
assert material is None
bare.set_material(None)
bare.set_material(core.ClothMaterial(np.float32(0.1), 0, np.int64(0), 1e-4))
world = core.World()
world.set_thickness(np.float32(0.02))
world.set_gravity([np.float32(0.0), np.int64(-9), 0.5])
world.set_wind(np.array([1, 0, 0], dtype=np.int32))
world.add_sphere_collider((np.float32(0), 1, 0), np.float64(0.5), np.float32(0.3), "ball")
solver.add_pin(np.int64(0), [0, np.float32(1), 0], compliance=np.float32(0))
solver.update(world, np.float32(1 / 60))
"""

# Real mistakes: each line marked "# refused" raises in the module and must be a mypy error.
REFUSED_CALLS = """\
import numpy as np
import _cloth_sdk_core as core

positions = np.zeros((3, 3))
core.AlembicExporter().open("a.abc", "c", positions, [[0, 1, 2]], [[0, 1, 2]])  # refused
core.AlembicExporter().open("a.abc", ["c"], positions, [[0, 1, 2]], [[0, 1, 2]], 0.5)  # refused
core.Solver().add_pin(1.0, [0.0, 0.0, 0.0])  # refused
core.Solver().set_substeps(np.float64(10))  # refused
core.World().set_thickness("0.02")  # refused
core.World().add_cloth(None)  # refused
core.Cloth("bare", None).get_material().density  # refused
"""

MYPY_ERROR = re.compile(r"^(.+?):(\d+): error:")


@type_checker
def test_examples_readme_scripts_and_stub_cases_type_check(tmp_path):
    """One mypy run (a cold start costs most of the time): the kavri package, the examples, the
    README's scripts and ACCEPTED_CALLS without an error; REFUSED_CALLS with one on each marked
    line."""
    files = sorted(glob.glob(os.path.join(REPO, "python", "kavri", "**", "*.py"), recursive=True))
    files += sorted(glob.glob(os.path.join(REPO, "examples", "*.py")))
    sources = {f"readme_example_{i}.py": script for i, script in enumerate(scripts())}
    sources.update({"accepted_calls.py": ACCEPTED_CALLS, "refused_calls.py": REFUSED_CALLS})
    for name, source in sources.items():
        (tmp_path / name).write_text(source, encoding="utf-8")
        files.append(str(tmp_path / name))
    result = run_module(["mypy", "--config-file", MYPY_CONFIG,
                         "--cache-dir", str(tmp_path / "cache"), *files], tmp_path)
    errors = {(os.path.basename(m[1]), int(m[2]))
              for m in map(MYPY_ERROR.match, result.stdout.splitlines()) if m}
    refused = {("refused_calls.py", number)
               for number, line in enumerate(REFUSED_CALLS.splitlines(), 1) if "# refused" in line}
    assert errors == refused, result.stdout + result.stderr


def test_the_stub_cases_are_true_of_the_module(tmp_path, monkeypatch):
    """ACCEPTED_CALLS runs; each REFUSED_CALLS line marked "# refused" raises on its own."""
    monkeypatch.chdir(tmp_path)
    exec(compile(ACCEPTED_CALLS, "accepted_calls.py", "exec"), {})
    header, marked = [], []
    for line in REFUSED_CALLS.splitlines():
        (marked if "# refused" in line else header).append(line)
    for line in marked:
        with pytest.raises((TypeError, AttributeError)):
            exec("\n".join(header + [line]), {})


# ---- The stub as written

def stub_module():
    with open(STUB, encoding="utf-8") as f:
        return ast.parse(f.read())


def stub_classes():
    """Class name -> (base names, {member name: [its definitions in order]})."""
    classes = {}
    for node in stub_module().body:
        if isinstance(node, ast.ClassDef):
            members = {}
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    members.setdefault(item.name, []).append(item)
                elif isinstance(item, ast.AnnAssign):
                    members.setdefault(item.target.id, []).append(item)
            classes[node.name] = ([ast.unparse(b) for b in node.bases], members)
    return classes


def stub_aliases():
    """Alias name -> what it stands for (a type variable stands for its bound)."""
    aliases = {}
    for node in stub_module().body:
        if isinstance(node, ast.Assign):
            value = node.value
            if isinstance(value, ast.Call):  # TypeVar("_T", bound=...)
                value = next(k.value for k in value.keywords if k.arg == "bound")
            aliases[node.targets[0].id] = ast.unparse(value)
    return aliases


def stub_names(name, classes):
    """Public members of a stub class, with those it inherits from the stub's other classes."""
    bases, members = classes[name]
    names = {m for m in members if not m.startswith("_")}
    for base in bases:
        if base in classes:
            names |= stub_names(base, classes)
    return names


def public(names):
    return {n for n in names if not n.startswith("_")}


def test_stub_names_the_module_types_and_nothing_else():
    defined = set()
    for node in stub_module().body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            defined.add(node.name)
        elif isinstance(node, (ast.Assign, ast.AnnAssign)):
            targets = node.targets if isinstance(node, ast.Assign) else [node.target]
            defined |= {t.id for t in targets}
    assert public(defined) == {n for n in dir(core) if not n.startswith("__")}


@pytest.mark.parametrize("name", CLASSES)
def test_stub_class_has_the_runtime_members_and_bases(name):
    classes = stub_classes()
    assert stub_names(name, classes) == public(dir(CLASSES[name]))
    runtime_bases = [b.__name__ for b in CLASSES[name].__bases__ if b.__module__ == core.__name__]
    assert [b for b in classes[name][0] if b in CLASSES] == runtime_bases


# ---- Members against pybind11's signatures

VECTORS = {"numpy.ndarray[numpy.float64[3, 1]]": ("_Vector3Like", "_Vector3"),
           "numpy.ndarray[numpy.float64[4, 1]]": ("_QuaternionLike", "_Quaternion")}
# A float64 array of any shape that a call returns.
ARRAY_RESULT = ("numpy.ndarray[numpy.float64]", "_FloatArray")
# pybind11 converts an int or anything with __index__ (a NumPy integer) to a C++ integer and
# refuses a float: an integer argument, alone or in a sequence, is typed SupportsIndex.
INDEX = "SupportsIndex"
# It converts anything float() takes but a str (an int, a NumPy float32) to a double: a float
# argument is typed SupportsFloat.
FLOAT = "SupportsFloat"
# Arguments that take None, and results that can be None: a cloth's material, an archive's
# uvs, a world's shot.
OPTIONAL = {"Cloth.__init__(material)", "Cloth.set_material(material)", "Cloth.get_material",
            "AlembicExporter.open(uvs)", "World.get_shot"}
# Lists the call empties and fills with ints: typed List[int] (List is invariant, so a
# List[SupportsIndex] would refuse the caller's List[int]).
FILLED_LISTS = {"SpatialHash.query(out_neighbors)"}
SIGNATURE = re.compile(r"^(?:\d+\. )?\w*\((.*)\) -> (.+)$")


def split_top_level(text):
    """Splits a parameter or type list at the commas outside brackets."""
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(text):
        if ch in "[(":
            depth += 1
        elif ch in "])":
            depth -= 1
        elif ch == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    return [p for p in parts + [text[start:].strip()] if p]


def runtime_forms(function):
    """[(parameters as (name, type text, has default, keyword only), result text)] of each
    form, in order."""
    forms = []
    for line in (function.__doc__ or "").splitlines():
        match = SIGNATURE.match(line)
        if match:
            params, keyword_only = [], False
            for part in split_top_level(match[1]):
                if part == "*":  # the parameters after it are keyword-only
                    keyword_only = True
                    continue
                name, _, rest = part.partition(": ")
                type_text, default, _ = rest.partition(" = ")
                params.append((name, type_text, bool(default), keyword_only))
            forms.append((params, match[2]))
    return forms


def python_names(type_text, argument):
    """pybind11's type text as the stub spells it (registered classes by their Python names)."""
    type_text = re.sub(r"\b_cloth_sdk_core\.|\bKavri::", "", type_text)
    for vector, (accepted, returned) in VECTORS.items():
        type_text = type_text.replace(vector, accepted if argument else returned)
    if argument:
        type_text = re.sub(r"\bfloat\b", FLOAT, re.sub(r"\bint\b", INDEX, type_text))
    else:
        type_text = type_text.replace(*ARRAY_RESULT)
    return type_text


def unwrap_optional(annotation, label):
    """The annotation inside Optional[...] for an OPTIONAL entry; any other entry has none."""
    if label in OPTIONAL:
        assert annotation.startswith("Optional[") and annotation.endswith("]"), label
        return annotation[len("Optional["):-1]
    assert "Optional[" not in annotation, f"{label}: None is refused here"
    return annotation


def all_spellings(annotation, aliases):
    """The annotation with the stub's aliases expanded step by step, every step kept."""
    steps = [annotation]
    while (expanded := re.sub(r"\b_\w+", lambda m: aliases.get(m[0], m[0]), steps[-1])) \
            != steps[-1]:
        steps.append(expanded)
    return " ".join(steps)


def accepts(annotation, type_text, aliases):
    """Whether a stub parameter's annotation fits what pybind11 converts the argument from."""
    expected = python_names(type_text, argument=True)
    if expected == "list":  # a raw list argument: a tuple is refused
        return annotation.startswith("List[")
    if "[" not in expected:  # a scalar, a registered class or a vector
        return annotation == expected
    # A container: a sequence (or the array NumPy would make of it) of what the element is.
    spelled = all_spellings(annotation, aliases)
    if expected.startswith("numpy.ndarray"):
        return "NDArray" in spelled
    elements = re.findall(r"[A-Za-z_]\w*", expected[expected.index("[") + 1:])
    # A str is itself a Sequence[str], yet pybind11 refuses it where it wants a list.
    return (("Sequence[" in spelled or "List[" in spelled) and "Sequence[str]" not in spelled
            and all(e in spelled for e in elements if e != "List"))


def stub_form(definition, static):
    """[(name, annotation, has default, position only, keyword only)] after self, and the
    result."""
    args = definition.args
    positional = args.posonlyargs + args.args
    first_default = len(positional) - len(args.defaults)
    params = [(a.arg, a.annotation and ast.unparse(a.annotation), i >= first_default,
               a in args.posonlyargs, False) for i, a in enumerate(positional)]
    params += [(a.arg, a.annotation and ast.unparse(a.annotation), d is not None, False, True)
               for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    defaults = args.defaults + [d for d in args.kw_defaults if d is not None]
    assert all(isinstance(d, ast.Constant) and d.value is Ellipsis for d in defaults), \
        f"{definition.name}: defaults are written as ..."
    return params if static else params[1:], ast.unparse(definition.returns)


def decorators(definition):
    return [ast.unparse(d) for d in definition.decorator_list]


def check_function(label, runtime, definitions, static, aliases):
    forms = runtime_forms(runtime)
    written = [d for d in definitions if "overload" in decorators(d)] or definitions
    assert len(written) == len(forms), f"{label}: {len(forms)} form(s) at runtime"
    for (runtime_params, runtime_result), definition in zip(forms, written):
        args = definition.args
        assert not (args.vararg or args.kwarg), f"{label}: no *args, **kwargs"
        params, result = stub_form(definition, static)
        runtime_params = runtime_params if static else runtime_params[1:]
        assert len(params) == len(runtime_params), f"{label}: parameter count"
        for (name, annotation, default, position_only, keyword_only), \
                (runtime_name, type_text, runtime_default, runtime_keyword_only) \
                in zip(params, runtime_params):
            assert keyword_only == runtime_keyword_only, f"{label}({name}): keyword only"
            # pybind11 calls a parameter bound without a keyword arg0, arg1, ...
            if re.fullmatch(r"arg\d+", runtime_name):
                assert position_only, f"{label}({name}): by position only"
            else:
                assert (name, position_only) == (runtime_name, False), f"{label}({name})"
            assert default == runtime_default, f"{label}({name}): default"
            annotation = unwrap_optional(annotation, f"{label}({name})")
            if f"{label}({name})" in OPTIONAL and type_text.startswith("Optional["):
                type_text = type_text[len("Optional["):-1]
            if f"{label}({name})" in FILLED_LISTS:
                assert annotation == python_names(type_text, argument=False), f"{label}({name})"
            else:
                assert accepts(annotation, type_text, aliases), \
                    f"{label}({name}): {annotation} for {type_text}"
        assert unwrap_optional(result, label) == python_names(runtime_result, argument=False), \
            f"{label}: result"


def check_property(label, runtime, definitions, aliases):
    getter = definitions[0]
    assert decorators(getter) == ["property"], f"{label}: a property"
    ((_, runtime_result),) = runtime_forms(runtime.fget)
    assert ast.unparse(getter.returns) == python_names(runtime_result, argument=False), label
    setters = definitions[1:]
    assert len(setters) == (runtime.fset is not None), f"{label}: writable exactly as at runtime"
    if setters:
        ((runtime_params, _),) = runtime_forms(runtime.fset)
        annotation = ast.unparse(setters[0].args.args[1].annotation)
        assert accepts(annotation, runtime_params[-1][1], aliases), f"{label} setter"


def no_constructor(definitions):
    args = definitions[0].args
    return args.vararg and args.kwarg and not (args.posonlyargs + args.args)[1:] \
        and not args.kwonlyargs


@pytest.mark.parametrize("name", CLASSES)
def test_stub_members_match_the_bound_signatures(name):
    cls, (_, members) = CLASSES[name], stub_classes()[name]
    aliases = stub_aliases()
    for member, definitions in members.items():
        label = f"{name}.{member}"
        runtime = vars(cls).get(member)
        assert runtime is not None, f"{label} is not the class's own"
        if isinstance(definitions[0], ast.AnnAssign):
            assert not callable(runtime), f"{label}: a class attribute"
            if isinstance(runtime, cls):
                assert ast.unparse(definitions[0].annotation) == f"ClassVar[{name}]", label
        elif isinstance(runtime, property):
            check_property(label, runtime, definitions, aliases)
        elif member == "__init__" and not runtime_forms(runtime):
            assert no_constructor(definitions), f"{label}: takes nothing it could use"
            with pytest.raises(TypeError, match="No constructor defined!"):
                cls()
        else:
            static = isinstance(runtime, staticmethod)
            assert ("staticmethod" in decorators(definitions[0])) == static, \
                f"{label}: a static method exactly as at runtime"
            check_function(label, getattr(cls, member), definitions, static, aliases)


def test_every_stub_entry_has_a_one_line_docstring():
    missing = []
    for node in stub_module().body:
        if not isinstance(node, ast.ClassDef) or node.name.startswith("_"):
            continue
        entries = [(node.name, node)]
        items = node.body
        for i, item in enumerate(items):
            if isinstance(item, ast.FunctionDef) and "setter" not in " ".join(decorators(item)):
                entries.append((f"{node.name}.{item.name}", item))
            elif isinstance(item, ast.AnnAssign):
                # An attribute's docstring is the string right after it.
                follower = items[i + 1] if i + 1 < len(items) else None
                text = (follower.value.value if isinstance(follower, ast.Expr)
                        and isinstance(follower.value, ast.Constant) else None)
                if not text or "\n" in text.strip():
                    missing.append(f"{node.name}.{item.target.id}")
        missing += [label for label, entry in entries
                    if "\n" in (ast.get_docstring(entry) or "\n")]
    assert not missing


# ---- The reference

def reference_headings():
    """The class headings, and (line, class, member, class heading above) of each member."""
    classes, members, current = [], [], None
    with open(API_DOC, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if match := re.match(r"### `(\w+)`", line):
                current = match[1]
                classes.append(current)
            elif match := re.match(r"#### `(\w+)\.(\w+)", line):
                members.append((number, match[1], match[2], current))
    return classes, members


@pytest.fixture(scope="module")
def reference():
    if not os.path.exists(API_DOC):
        pytest.skip("docs/python-api.md is not written yet")
    return reference_headings()


def test_reference_has_every_class_once_and_only_those(reference):
    classes, _ = reference
    assert sorted(classes) == sorted(CLASSES)


def test_reference_members_sit_under_their_class(reference):
    _, members = reference
    assert [m for m in members if m[1] != m[3]] == []


@pytest.mark.parametrize("name", CLASSES)
def test_reference_has_every_member_and_only_real_ones(reference, name):
    _, members = reference
    cls = CLASSES[name]
    written = public(member for _, owner, member, _ in members if owner == name)
    # Inherited members belong under the base; listing them again is not wrong.
    assert written - public(dir(cls)) == set(), "documented but not in the module"
    assert public(vars(cls)) - written == set(), "in the module but not documented"

"""Kavri as a Python package: built from a copy of the checkout, installed into a fresh virtual
environment, used from outside the checkout, type-checked, and uninstalled without a trace."""
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import _cloth_sdk_core

CHECKOUT = Path(__file__).resolve().parents[2]
STUB = CHECKOUT / "python" / "_cloth_sdk_core.pyi"
# Neither the built module nor a developer's stub folder may stand in for the installed ones.
ENV = {key: value for key, value in os.environ.items() if key not in ("PYTHONPATH", "MYPYPATH")}
ENV["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"

builds_packages = pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="building and installing packages is left to the plain build's run")

TYPE_CHECKED = """import _cloth_sdk_core as kavri

world = kavri.World()
world.set_thickness(0.01)
world.set_thickness("thick")
from kavri.pictures import save_panels  # typed: an untyped package would be an error here
"""
# A friction sweep of the drape scene, run by the installed package on 0 and 2 workers.
FRICTION_SWEEP = {"scene": "data/scenes/drape.json", "frames": 3,
                  "friction": {"ball": [0.1, 0.9]}}


def run(command, cwd):
    result = subprocess.run([str(part) for part in command], cwd=cwd, env=ENV,
                            capture_output=True, text=True)
    assert result.returncode == 0, f"{command}\n{result.stdout}\n{result.stderr}"
    return result.stdout


@pytest.fixture(scope="module")
def source_copy(tmp_path_factory):
    """The files a fresh clone would hold, with the new ones not yet committed."""
    listing = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "-z"],
                             cwd=CHECKOUT, capture_output=True)
    if listing.returncode != 0:
        pytest.skip("the source copy takes git's list of files")
    # A space in the path, as users' folders have.
    copy = tmp_path_factory.mktemp("install") / "kavri source"
    for name in filter(None, listing.stdout.decode().split("\0")):
        if (CHECKOUT / name).exists():  # a deletion not yet committed is still listed
            (copy / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(CHECKOUT / name, copy / name)
    return copy


def install_wheel(pip, source, work):
    run([sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", work / "dist"],
        cwd=source)
    (wheel,) = (work / "dist").glob("kavri-*.whl")
    run([pip, "install", "--no-index", "--no-build-isolation", wheel], cwd=work)


def install_source(pip, source, work):
    run([pip, "install", "--no-index", "--no-build-isolation", source], cwd=work)


def files_under(folder):
    return {path.relative_to(folder) for path in folder.rglob("*")}


def check_types(python, work):
    """mypy finds the installed stub: the script's one wrongly typed call is its one error."""
    (work / "typed.py").write_text(TYPE_CHECKED)
    result = subprocess.run([python, "-m", "mypy", "--cache-dir", work / "mypy-cache",
                             "typed.py"], cwd=work, env=ENV, capture_output=True, text=True)
    assert result.returncode == 1, result.stdout + result.stderr
    errors = [line for line in result.stdout.splitlines() if ": error:" in line]
    assert len(errors) == 1 and errors[0].startswith("typed.py:5: "), result.stdout
    assert errors[0].endswith("[arg-type]"), result.stdout


# The first command builds the module; the second reuses the copy's CMake tree.
@builds_packages
@pytest.mark.parametrize("install", [install_wheel, install_source], ids=["wheel", "source"])
def test_installed_package_runs_outside_the_checkout_and_uninstalls(install, source_copy,
                                                                     tmp_path):
    venv = tmp_path / "venv"
    run([sys.executable, "-m", "venv", "--system-site-packages", venv], cwd=tmp_path)
    python, pip = venv / "bin" / "python", venv / "bin" / "pip"
    (site,) = venv.glob("lib/python3*/site-packages")
    before = files_under(site)
    install(pip, source_copy, tmp_path)

    imported = run([python, "-c", "import _cloth_sdk_core, kavri.pictures, kavri.sweep.task; "
                    "print(_cloth_sdk_core.__file__); print(kavri.__file__)"], cwd=tmp_path)
    module, package = imported.split()
    assert Path(module).parent == site and Path(package).parent == site / "kavri"
    assert (site / "kavri" / "py.typed").is_file()
    for stub in ("_cloth_sdk_core.pyi", "_cloth_sdk_core-stubs/__init__.pyi"):
        assert (site / stub).read_text() == STUB.read_text()
    check_types(python, tmp_path)

    example = tmp_path / "example"
    for folder in ("data", "examples"):
        shutil.copytree(CHECKOUT / folder, example / folder)
    run([python, "examples/drape.py", "--frames", "5"], cwd=example)
    assert (example / "out" / "drape.abc").is_file()
    (example / "friction.json").write_text(json.dumps(FRICTION_SWEEP))
    for workers in ("0", "2"):
        run([python, "-m", "kavri.sweep", "friction.json", "--workers", workers,
             "--out", f"out/sweep{workers}"], cwd=example)
    swept = sorted(path.relative_to(example / "out" / "sweep0")
                   for path in (example / "out" / "sweep0").glob("*/*"))
    assert len(swept) == 8  # two runs: scene.json, animation.abc, measures.json, snapshot.kvs
    for path in swept:
        assert ((example / "out" / "sweep0" / path).read_bytes()
                == (example / "out" / "sweep2" / path).read_bytes()), path

    run([pip, "uninstall", "-y", "kavri"], cwd=tmp_path)
    assert files_under(site) == before


def test_build_puts_the_stub_beside_the_module():
    """So that MYPYPATH set to the build's module folder type-checks scripts."""
    beside = Path(_cloth_sdk_core.__file__).with_name("_cloth_sdk_core.pyi")
    assert beside.read_text() == STUB.read_text()

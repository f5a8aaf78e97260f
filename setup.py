"""Builds `_cloth_sdk_core` with the project's CMake and installs it with its type stub, and
the `kavri` package (python/kavri, typed: py.typed) beside it.

The stub goes beside the module, where editors read it, and into the stub-only package
`_cloth_sdk_core-stubs`, the only place mypy reads an installed single-file module's stub from.
"""
import os
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

MODULE = "_cloth_sdk_core"
# Every compiled module: its import name -> its CMake target. CMake builds each into the
# tree's python/ folder, a module of a package in that package's folder.
COMPILED = {MODULE: MODULE, "kavri._alembic": "_alembic"}
SOURCE_DIR = Path(__file__).resolve().parent
# setuptools' folders and the CMake tree of a pip build stay out of `build/`, the tree of `make`.
BUILD_BASE = "build-pip"
# The Makefile's release build, with only what the module needs.
CMAKE_FLAGS = ["-DCMAKE_BUILD_TYPE=Release", "-DKAVRI_WERROR=ON",
               "-DKAVRI_BUILD_TESTS=OFF", "-DKAVRI_BUILD_BENCH=OFF"]


class CMakeExtension(Extension):
    """A module built by CMake: setuptools compiles nothing of it itself."""

    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extensions(self):
        tree = Path(self.build_temp).resolve()
        # The modules must be built for the interpreter that installs them.
        self.spawn(["cmake", "-S", str(SOURCE_DIR), "-B", str(tree), *CMAKE_FLAGS,
                    f"-DPython_EXECUTABLE={sys.executable}"])
        jobs = self.parallel or len(os.sched_getaffinity(0))
        self.spawn(["cmake", "--build", str(tree), "--target", *COMPILED.values(), "-j",
                    str(jobs)])
        for ext in self.extensions:
            self.copy_outputs(ext, tree / "python")

    def copy_outputs(self, ext, built):
        module_path, *stubs = self.module_outputs(ext)
        *package, short = ext.name.split(".")
        self.mkpath(str(Path(module_path).parent))
        self.copy_file(str(built.joinpath(*package, Path(module_path).name)), module_path)
        # The CMake build puts each module's stub beside it.
        for stub_path in stubs:
            self.mkpath(str(Path(stub_path).parent))
            self.copy_file(str(built.joinpath(*package, f"{short}.pyi")), stub_path)

    def module_outputs(self, ext):
        module_path = Path(self.get_ext_fullpath(ext.name))
        folder = module_path.parent
        stub = folder / f"{ext.name.split('.')[-1]}.pyi"
        if ext.name != MODULE:
            return [str(module_path), str(stub)]
        return [str(module_path), str(stub), str(folder / f"{MODULE}-stubs" / "__init__.pyi")]

    def get_outputs(self):
        return [path for ext in self.extensions for path in self.module_outputs(ext)]


# egg_info wants its folder to exist already.
Path(BUILD_BASE).mkdir(exist_ok=True)
setup(
    ext_modules=[CMakeExtension(name) for name in COMPILED],
    cmdclass={"build_ext": CMakeBuild},
    packages=["kavri", "kavri.sweep"],
    package_dir={"": "python"},
    package_data={"kavri": ["py.typed"]},
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
)

"""Builds `_cloth_sdk_core` with the project's CMake and installs it with its type stub.

The stub goes beside the module, where editors read it, and into the stub-only package
`_cloth_sdk_core-stubs`, the only place mypy reads an installed single-file module's stub from.
"""
import os
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

MODULE = "_cloth_sdk_core"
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
    def build_extension(self, ext):
        tree = Path(self.build_temp).resolve()
        # The module must be built for the interpreter that installs it.
        self.spawn(["cmake", "-S", str(SOURCE_DIR), "-B", str(tree), *CMAKE_FLAGS,
                    f"-DPython_EXECUTABLE={sys.executable}"])
        jobs = self.parallel or len(os.sched_getaffinity(0))
        self.spawn(["cmake", "--build", str(tree), "--target", MODULE, "-j", str(jobs)])
        # The CMake build puts the stub beside the module it builds.
        built = tree / "python"
        module_path, stub_path, stub_package_path = self.module_outputs(ext)
        self.mkpath(str(Path(stub_package_path).parent))
        self.copy_file(str(built / Path(module_path).name), module_path)
        self.copy_file(str(built / f"{MODULE}.pyi"), stub_path)
        self.copy_file(str(built / f"{MODULE}.pyi"), stub_package_path)

    def module_outputs(self, ext):
        module_path = Path(self.get_ext_fullpath(ext.name))
        folder = module_path.parent
        return [str(module_path), str(folder / f"{MODULE}.pyi"),
                str(folder / f"{MODULE}-stubs" / "__init__.pyi")]

    def get_outputs(self):
        return [path for ext in self.extensions for path in self.module_outputs(ext)]


# egg_info wants its folder to exist already.
Path(BUILD_BASE).mkdir(exist_ok=True)
setup(
    ext_modules=[CMakeExtension(MODULE)],
    cmdclass={"build_ext": CMakeBuild},
    packages=[],
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
)

"""Builds the extension vqstat._core with CMake (the project's own build, the
Python bindings only) for the interpreter that runs pip, and packages it with
python/vqstat. Options for CMake can be added in VQSTAT_CMAKE_ARGS."""

import os
import shlex
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DVQ_TESTS=OFF", "-DVQ_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}",
                     *shlex.split(os.environ.get("VQSTAT_CMAKE_ARGS", ""))]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "vqstat_python", "-j4"],
                       check=True)
        built = next((build / "python" / "vqstat").glob("_core*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))


setup(
    packages=["vqstat"],
    package_dir={"": "python"},
    ext_modules=[Extension("vqstat._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
)

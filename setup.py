"""Builds the extension vqstat._core with CMake (the project's own build, the
Python bindings only) for the interpreter that runs pip, and packages it with
python/vqstat. The version is the project's, from project() in
CMakeLists.txt. Options for CMake can be added in VQSTAT_CMAKE_ARGS.

Every failure that a missing tool or package causes ends with what to install,
for Debian and for pip."""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
# What the C++ build needs from Debian beside the interpreter's own headers.
DEBIAN_BUILD_PACKAGES = ("g++ cmake libhwy-dev libcli11-dev zlib1g-dev libpng-dev pybind11-dev "
                         "python3-dev")


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(vqstat\s+VERSION\s+([0-9.]+)", text).group(1)


def refuse(text):
    raise SystemExit(f"vqstat: {text}")


def check_wheel_support():
    """setuptools before 70.1 makes wheels and their metadata through the package
    'wheel'; without it the build would end in "invalid command 'bdist_wheel'"."""
    if "bdist_wheel" not in sys.argv and "dist_info" not in sys.argv:
        return
    try:
        import wheel  # noqa: F401
        return
    except ImportError:
        pass
    try:
        from setuptools.command import bdist_wheel  # noqa: F401
    except ImportError:
        refuse(f"building a wheel with setuptools {__import__('setuptools').__version__} "
               f"needs the package 'wheel' for {sys.executable}: install it "
               "(Debian: apt-get install python3-wheel for Debian's python3, or "
               "python3-wheel-whl and pip install /usr/share/python-wheels/wheel-*.whl for any "
               "other; online: pip install wheel), or let pip build in isolation "
               "(pip install . without --no-build-isolation)")


def pybind11_arguments():
    """pybind11's CMake package: the one of the Python package pybind11 when the
    interpreter has it, else CMake looks for Debian's pybind11-dev."""
    try:
        import pybind11
    except ImportError:
        return []
    return [f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"]


def system_has_pybind11():
    prefixes = ["/usr", "/usr/local", *os.environ.get("CMAKE_PREFIX_PATH", "").split(os.pathsep)]
    patterns = [f"{folder}/cmake/pybind11/pybind11Config.cmake"
                for folder in ("share", "lib", "lib/*")]
    return any(any(Path(prefix).glob(pattern)) for prefix in prefixes if prefix
               for pattern in patterns)


def pybind11_requirements():
    """pybind11 as a build requirement when neither the interpreter nor the
    system has it: asked for only by the hook through which pip learns what to
    install into an isolated build (setuptools runs egg_info for it); a build
    without isolation gets CMake's message saying what to install."""
    if "egg_info" not in sys.argv or pybind11_arguments() or system_has_pybind11():
        return []
    return ["pybind11>=2.6"]


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if shutil.which("cmake") is None:
            refuse("CMake 3.20 or later is needed on PATH (Debian: apt-get install "
                   f"{DEBIAN_BUILD_PACKAGES}; or pip install cmake)")
        build = Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DVQ_TESTS=OFF", "-DVQ_PYTHON=ON", "-DVQ_PYTHON_REQUIRED=ON",
                     f"-DPython3_EXECUTABLE={sys.executable}", *pybind11_arguments(),
                     *shlex.split(os.environ.get("VQSTAT_CMAKE_ARGS", ""))]
        if subprocess.run(configure).returncode != 0:
            refuse("CMake could not configure the build (its messages above say what is "
                   f"missing); on Debian: apt-get install {DEBIAN_BUILD_PACKAGES}")
        built = subprocess.run(["cmake", "--build", str(build), "--target", "vqstat_python",
                                "-j4"])
        if built.returncode != 0:
            refuse("the build of the extension failed (messages above)")
        library = next((build / "python" / "vqstat").glob("_core*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(library), str(target))


check_wheel_support()
setup(
    version=project_version(),
    setup_requires=pybind11_requirements(),
    packages=["vqstat"],
    package_dir={"": "python"},
    ext_modules=[Extension("vqstat._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
)

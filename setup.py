"""The build of the package ccmodel: the project's CMake builds the
extension ccmodel._core (the target ccmodel of python/CMakeLists.txt), and
setuptools packages it with the Python files and the types of
python/ccmodel. The version is the project() line's of the top
CMakeLists.txt.

The CMake build folder is build-pip/ in the source (CCMODEL_BUILD_BASE
moves it), kept between installs; CMAKE_ARGS adds options to its configure
and CMAKE_BUILD_PARALLEL_LEVEL sets its jobs (default: the cores).
"""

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
BUILD_BASE = Path(os.environ.get("CCMODEL_BUILD_BASE") or ROOT / "build-pip").resolve()

# The one line that sets the version (tests/version_test.cpp reads it so too).
PROJECT_LINE = re.compile(r"project\(cc_model VERSION ([0-9]+(\.[0-9]+)*) LANGUAGES CXX\)\s*")


def project_version() -> str:
    lines = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8").splitlines()
    versions = [m.group(1) for m in map(PROJECT_LINE.fullmatch, lines) if m]
    if len(versions) != 1:
        raise SystemExit("setup.py: %d project() lines with a version in %s, not one"
                         % (len(versions), ROOT / "CMakeLists.txt"))
    return versions[0]


def run(command: list) -> str:
    print("setup.py:", " ".join(shlex.quote(str(c)) for c in command), flush=True)
    r = subprocess.run([str(c) for c in command], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True)
    sys.stdout.write(r.stdout)
    if r.returncode != 0:
        raise SystemExit("setup.py: %s failed (status %d)" % (command[0], r.returncode))
    return r.stdout


class CMakeBuild(build_ext):
    """Builds the extension with the project's CMake for this interpreter."""

    def build_extension(self, ext: Extension) -> None:
        if shutil.which("cmake") is None:
            raise SystemExit("setup.py: cmake is not installed (Debian: tools/deps install "
                             "build exact python)")
        build = Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        configure = run(["cmake", "-S", ROOT, "-B", build,
                         "-DPython3_EXECUTABLE=" + sys.executable,
                         "-DCC_MODEL_BUILD_TESTS=OFF", "-DCC_MODEL_BUILD_BENCH=OFF",
                         *shlex.split(os.environ.get("CMAKE_ARGS", ""))])
        if "The Python module ccmodel is built for" not in configure:
            why = [line for line in configure.splitlines()
                   if "is not built" in line or "without" in line]
            raise SystemExit("setup.py: the project's CMake does not build the module: " +
                             ("; ".join(why) or "see its output above"))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(len(os.sched_getaffinity(0)))
        run(["cmake", "--build", build, "--target", "ccmodel", "-j", jobs])
        built = sorted((build / "python" / "ccmodel").glob("_core.*"))
        built = [b for b in built if b.suffix in (".so", ".pyd")]
        if len(built) != 1:
            raise SystemExit("setup.py: not one extension in %s: %s" % (build, built))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


BUILD_BASE.mkdir(parents=True, exist_ok=True)
setup(
    version=project_version(),
    packages=["ccmodel"],
    package_dir={"": "python"},
    package_data={"ccmodel": ["py.typed", "__init__.pyi"]},
    ext_modules=[Extension("ccmodel._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": str(BUILD_BASE)}, "egg_info": {"egg_base": str(BUILD_BASE)}},
    zip_safe=False,
)

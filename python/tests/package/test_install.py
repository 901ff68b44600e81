"""pip installs the package from the source, offline, as docs/python.md says:
into a new venv that sees the system's packages, and into a user's site;
it then imports from any folder, at the project's version, with its types."""

import glob
import os
import sys

from conftest import BUILD, EXAMPLES, SOURCE, project_version, require, run, without_build_path

CHECK = "\n".join([
    "import importlib.metadata, sys, ccmodel",
    "sol = ccmodel.solve(digits=10)",
    "lo, hi = sol.bounds(0.0)",
    "assert lo <= 85.00705924784435 <= hi, (lo, hi)",  # u*(0) = 85.007059247844354026...
    "print(ccmodel.__version__, importlib.metadata.version('ccmodel'), ccmodel.__file__)",
])


def pip_environment(tmp_path):
    env = without_build_path()
    env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
               # The CMake build of the package, kept between runs of the test.
               CCMODEL_BUILD_BASE=os.path.join(BUILD, "python", "pip-build"),
               HOME=str(tmp_path / "home"))
    return env


def test_pip_installs_into_a_new_venv(tmp_path):
    require("ensurepip", "python3-venv")
    require("setuptools", "python3-setuptools")
    require("wheel", "python3-wheel")
    venv = tmp_path / "V"
    env = pip_environment(tmp_path)
    run([sys.executable, "-m", "venv", "--system-site-packages", venv], env=env, cwd=tmp_path)
    run([venv / "bin" / "pip", "install", "--no-build-isolation", SOURCE], env=env, cwd=tmp_path)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    r = run([venv / "bin" / "python", "-c", CHECK], env=env, cwd=elsewhere)
    version, distribution, where = r.stdout.split()
    assert version == distribution == project_version()
    site = venv / "lib" / ("python%d.%d" % sys.version_info[:2]) / "site-packages"
    assert where == str(site / "ccmodel" / "__init__.py")
    assert (site / "ccmodel" / "py.typed").exists() and (site / "ccmodel" / "__init__.pyi").exists()
    # The source holds no build of it: that went to CCMODEL_BUILD_BASE.
    assert not glob.glob(os.path.join(SOURCE, "*.egg-info"))
    assert not glob.glob(os.path.join(SOURCE, "python", "*.egg-info"))
    # The installed types serve mypy without any path to the build.
    require("mypy", "python3-mypy")
    r = run([venv / "bin" / "python", "-m", "mypy", "--config-file",
             os.path.join(SOURCE, "pyproject.toml"), "--cache-dir", tmp_path / "cache",
             os.path.join(EXAMPLES, "sweep_dask.py")], env=env, cwd=elsewhere)
    assert "Success: no issues found in 1 source file" in r.stdout


def test_pip_installs_for_a_user(tmp_path):
    require("pip", "python3-pip")
    require("setuptools", "python3-setuptools")
    require("wheel", "python3-wheel")
    env = pip_environment(tmp_path)
    env["PYTHONUSERBASE"] = str(tmp_path / "user")
    run([sys.executable, "-m", "pip", "install", "--user", "--break-system-packages",
         "--no-build-isolation", SOURCE], env=env, cwd=tmp_path)
    r = run([sys.executable, "-c", CHECK], env=env, cwd=tmp_path)
    version, distribution, where = r.stdout.split()
    assert version == distribution == project_version()
    assert where.startswith(str(tmp_path / "user"))

"""What the tests of the package as a user meets it share: the tools they
need, which tools/deps installs (group python). Where one is missing the
test says SKIPPED and why; in CI (CI=true) that is a failure."""

import importlib.util
import os
import re
import subprocess

import pytest

SOURCE = os.environ["CC_MODEL_SOURCE_DIR"]
EXAMPLES = os.environ["CC_MODEL_EXAMPLES"]
BUILD = os.environ["CC_MODEL_BUILD_DIR"]


def require(module, package):
    """Skips (fails in CI) unless `module` imports here."""
    if importlib.util.find_spec(module) is None:
        why = "%s is not installed (Debian: apt-get install %s)" % (module, package)
        if os.environ.get("CI") == "true":
            pytest.fail(why + "; in CI tools/deps installs it")
        pytest.skip(why)


def project_version():
    """The version of the project() line of the top CMakeLists.txt."""
    line = re.compile(r"project\(cc_model VERSION ([0-9]+(\.[0-9]+)*) LANGUAGES CXX\)\s*")
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        versions = [m.group(1) for m in map(line.fullmatch, f.read().splitlines()) if m]
    assert len(versions) == 1
    return versions[0]


def without_build_path():
    """The environment without PYTHONPATH, so that only an installed
    ccmodel imports."""
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    return env


def run(command, **kwargs):
    r = subprocess.run([str(c) for c in command], capture_output=True, text=True, **kwargs)
    assert r.returncode == 0, "%s\n%s\n%s" % (command, r.stdout[-4000:], r.stderr[-4000:])
    return r


def notebook_code(path):
    """The code cells of a notebook, as one script."""
    import json
    with open(path) as f:
        cells = json.load(f)["cells"]
    return "\n\n".join("".join(c["source"]) for c in cells if c["cell_type"] == "code") + "\n"


"""The package's types: the examples (the Dask script and the notebook's
code) pass mypy in its strict mode against them, a misuse does not, and they
describe the module that runs (mypy's stubtest)."""

import os
import subprocess
import sys

from conftest import EXAMPLES, SOURCE, notebook_code, require, run

ALLOWLIST = os.path.join(os.path.dirname(__file__), "stubtest_allowlist.txt")


def mypy(*args, cwd):
    return subprocess.run([sys.executable, "-m", "mypy", "--config-file",
                           os.path.join(SOURCE, "pyproject.toml"), "--cache-dir",
                           str(cwd / "cache"), *map(str, args)],
                          capture_output=True, text=True, cwd=cwd,
                          env=dict(os.environ, MYPYPATH=os.environ["PYTHONPATH"]))


def test_the_examples_pass_mypy(tmp_path):
    require("mypy", "python3-mypy")
    notebook = tmp_path / "explore.py"
    notebook.write_text(notebook_code(os.path.join(EXAMPLES, "explore.ipynb")))
    r = mypy(os.path.join(EXAMPLES, "sweep_dask.py"), notebook, cwd=tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "Success: no issues found in 2 source files" in r.stdout


def test_a_misuse_does_not(tmp_path):
    require("mypy", "python3-mypy")
    wrong = tmp_path / "wrong.py"
    wrong.write_text("\n".join([
        "import numpy as np",
        "import ccmodel",
        "sol = ccmodel.solve(digits='20')",
        "lo: float = ccmodel.solve().bounds(np.zeros(3))[0]",
        "ccmodel.Model(gam=[3])",
        "ccmodel.sweep(None, {'gam': [1]}, route='series')",
        "ccmodel.truncated(order=2).values.append('1')",
        "",
    ]))
    r = mypy(wrong, cwd=tmp_path)
    assert r.returncode == 1
    errors = [line for line in r.stdout.splitlines() if ": error:" in line]
    assert [int(line.split(":")[1]) for line in errors] == [3, 4, 5, 6, 7], r.stdout


def test_the_types_describe_the_module(tmp_path):
    require("mypy", "python3-mypy")
    run([sys.executable, "-m", "mypy.stubtest", "ccmodel", "--allowlist", ALLOWLIST],
        cwd=tmp_path, env=dict(os.environ, MYPYPATH=os.environ["PYTHONPATH"]))

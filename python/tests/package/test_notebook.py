"""python/examples/explore.ipynb, stored without outputs, runs from the
first cell to the last and draws its figures."""

import os
import re

from conftest import EXAMPLES, require

NOTEBOOK = os.path.join(EXAMPLES, "explore.ipynb")


def test_the_notebook_is_stored_without_outputs():
    require("nbformat", "python3-nbformat")
    import nbformat
    nb = nbformat.read(NOTEBOOK, as_version=4)
    nbformat.validate(nb)
    code = [c for c in nb.cells if c.cell_type == "code"]
    assert len(code) >= 5
    assert all(c.outputs == [] and c.execution_count is None for c in code)


def test_the_notebook_runs_and_draws(tmp_path, monkeypatch):
    for module, package in (("nbclient", "python3-nbclient"), ("ipykernel", "python3-ipykernel"),
                            ("matplotlib", "python3-matplotlib")):
        require(module, package)
    import nbformat
    from nbclient import NotebookClient
    # The kernel's and matplotlib's own files go here, not into the home.
    for name in ("IPYTHONDIR", "JUPYTER_RUNTIME_DIR", "JUPYTER_DATA_DIR", "MPLCONFIGDIR"):
        monkeypatch.setenv(name, str(tmp_path / name.lower()))
    nb = nbformat.read(NOTEBOOK, as_version=4)
    NotebookClient(nb, timeout=600, kernel_name="python3",
                   resources={"metadata": {"path": str(tmp_path)}}).execute()
    outputs = [o for c in nb.cells if c.cell_type == "code" for o in c.outputs]
    assert not [o for o in outputs if o.output_type == "error"]
    figures = [o for o in outputs if "image/png" in o.get("data", {})]
    assert len(figures) == 3
    text = "".join(o.get("text", "") for o in outputs if o.output_type == "stream")
    # u*(0) to its 20 proven digits at least, as the notebook prints it.
    assert re.search(r"u\*\(0\) = 8\.50070592478443540\d*e\+01", text), text

"""examples/sweep_dask.py on a LocalCluster against the serial sweep and
cc_model_exact --sweep: the same rows, string for string."""

import os
import subprocess
import sys

import pytest

# The Tornado of Debian's Dask warns about its own event loop.
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")

EXACT = os.environ["CC_MODEL_EXACT"]
SCRIPT = os.path.join(os.environ["CC_MODEL_EXAMPLES"], "sweep_dask.py")

# 12 sets: gam = 0 is outside the domain, and S_bar = 0.8 makes lambda
# negative (a reason with a comma, quoted in the CSV); S_bar = 0.28666...
# has no finite decimal, so the workers get it as a fraction.
SWEEP = ["--sweep", "gam=0:2:3", "--sweep", "S_bar=0.03:0.8:4", "--order", "6", "--terms", "6",
         "--digits", "12", "--quantity", "U2"]


def without_seconds(csv_text):
    """The rows with the column seconds (the third from the end) left out."""
    out = []
    for line in csv_text.splitlines():
        head, _, rest = line.partition(",6,6,")  # order and terms, then seconds
        out.append(head + ",6,6," + rest.partition(",")[2] if rest else line)
    return out


def script(*args):
    r = subprocess.run([sys.executable, SCRIPT, *SWEEP, *args], capture_output=True, text=True,
                       timeout=300)
    return r


@pytest.fixture(scope="module")
def serial():
    r = script("--serial")
    assert r.returncode == 4, r.stderr
    return r.stdout


def test_serial_is_the_program_s_sweep(serial):
    c = subprocess.run([EXACT, *SWEEP, "--jobs", "1"], capture_output=True, text=True)
    assert c.returncode == 4
    rows = without_seconds(serial)
    assert len(rows) == 13
    assert rows == without_seconds(c.stdout)
    assert sum(",ok," in row for row in rows) == 6
    assert sum(',outside_domain,"lambda(x) = c sqrt(1 - 2x) - sig' in row for row in rows) == 2
    assert sum(',outside_domain,"gam must be positive' in row for row in rows) == 4
    assert rows[2].startswith("0,2.86666666666666666666666666667e-01,U2,")


def test_local_cluster_of_two_workers_gives_the_serial_rows(serial):
    r = script("--workers", "2")
    assert r.returncode == 4, r.stderr
    assert "12 sets on 2 workers" in r.stderr
    assert without_seconds(r.stdout) == without_seconds(serial)


def test_running_scheduler_gives_the_serial_rows(serial, tmp_path):
    from dask.distributed import LocalCluster
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=":0") as cluster:
        out = tmp_path / "rows.csv"
        r = script("--scheduler", cluster.scheduler_address, "--csv", str(out))
    assert r.returncode == 4, r.stderr
    assert r.stdout == ""
    assert without_seconds(out.read_text()) == without_seconds(serial)


@pytest.mark.parametrize("args, message", [
    (["--sweep", "gam=1:2"], "--sweep: expected NAME=FROM:TO:COUNT: gam=1:2"),
    (["--sweep", "gam=1:2:2", "--quantity", "U9", "--order", "6"],
     "--quantity: must be u0, U1 to U7, phi, c, K0, K1, K2 or K3: U9"),
])
def test_bad_requests(args, message):
    r = subprocess.run([sys.executable, SCRIPT, *args, "--serial"], capture_output=True,
                       text=True)
    assert r.returncode == 2
    assert message in r.stderr


# The equation: sig = 0 is outside the domain, bet = 1.02 not a contraction.
EQUATION = ["--equation", "--sweep", "bet=0.96:1.02:4", "--sweep", "sig=0:0.004:2", "--digits",
            "8", "--quantity", "sup_bound"]


def test_equation_on_a_local_cluster_is_the_program_s_sweep():
    c = subprocess.run([EXACT, *EQUATION, "--jobs", "1"], capture_output=True, text=True)
    assert c.returncode == 4
    r = subprocess.run([sys.executable, SCRIPT, *EQUATION, "--workers", "2"], capture_output=True,
                       text=True, timeout=300)
    assert r.returncode == 4, r.stderr
    rows = equation_rows_without_seconds(r.stdout)
    assert rows == equation_rows_without_seconds(c.stdout)
    assert rows[0] == "bet,sig,quantity,value,radius,prec,degree,status,reason"
    assert sum(",ok," in row for row in rows) == 3
    assert sum(",not_contraction," in row for row in rows) == 1
    # The degrees agree as well.
    assert [line.split(",")[6] for line in r.stdout.splitlines()] == \
        [line.split(",")[6] for line in c.stdout.splitlines()]


def equation_rows_without_seconds(csv_text):
    """The rows of an --equation sweep without their seconds (column 8 of 2 axes)."""
    out = []
    for line in csv_text.splitlines():
        fields = line.split(",")
        out.append(",".join(fields[:7] + fields[8:]))
    return out

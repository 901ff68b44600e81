"""examples/sweep_dask.py on a LocalCluster and on a running scheduler
against its serial run, ccmodel.sweep and cc_model_exact --sweep; its
checks of the request and of --csv before any set is solved; its --csv
written whole or not at all."""

import csv
import io
import os
import re
import resource
import signal
import subprocess
import sys

import pytest

import ccmodel

# The Tornado of Debian's Dask warns about its own event loop.
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")

EXACT = os.environ["CC_MODEL_EXACT"]
SCRIPT = os.path.join(os.environ["CC_MODEL_EXAMPLES"], "sweep_dask.py")

# 12 sets: gam = 0 is outside the domain, and S_bar = 0.8 makes lambda
# negative (a reason with a comma, quoted in the CSV); S_bar = 0.28666...
# has no finite decimal.
AXES = ["gam=0:2:3", "S_bar=0.03:0.8:4"]
SWEEP = ["--sweep", AXES[0], "--sweep", AXES[1], "--route", "truncated", "--order", "6",
         "--terms", "6", "--digits", "12", "--quantity", "U2"]


def script(*args, **kwargs):
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True,
                          timeout=300, **kwargs)


def rows_of(text):
    return list(csv.DictReader(io.StringIO(text)))


@pytest.fixture(scope="module")
def serial():
    r = script(*SWEEP, "--serial")
    assert r.returncode == 4, r.stderr
    assert "12 sets in this process" in r.stderr and "6 failed" in r.stderr
    return r.stdout


def test_serial_is_the_module_s_sweep_and_the_program_s(serial):
    rows = rows_of(serial)
    module = ccmodel.sweep(None, AXES, "U2", route="truncated", order=6, terms=6, digits=12)
    assert len(rows) == len(module) == 12
    assert list(rows[0]) == list(module.dtype.names)
    for row, m in zip(rows, module):
        for name in module.dtype.names:
            expected = repr(float(m[name])) if module.dtype[name].kind == "f" else str(m[name])
            assert row[name] == expected, name
    c = subprocess.run([EXACT, "--sweep", AXES[0], "--sweep", AXES[1], "--order", "6", "--terms",
                        "6", "--digits", "12", "--quantity", "U2", "--jobs", "1"],
                       capture_output=True, text=True)
    assert c.returncode == 4
    program = rows_of(c.stdout)
    for row, line in zip(rows, program):
        for name in ("value", "radius", "status", "reason"):
            assert row[name] == line[name], name
        assert float(row["gam"]) == float(line["gam"]) and float(row["S_bar"]) == float(line["S_bar"])
    assert sum(row["status"] == "ok" for row in rows) == 6
    assert rows[1]["S_bar"] == "0.2866666666666667"


@pytest.mark.parametrize("args", [["--workers", "2"], ["--workers", "3", "--chunk", "5"]])
def test_local_cluster_gives_the_serial_rows(serial, args):
    r = script(*SWEEP, *args)
    assert r.returncode == 4, r.stderr
    assert "12 sets on %s workers" % args[1] in r.stderr
    assert r.stdout == serial


def test_running_scheduler_gives_the_serial_rows(serial, tmp_path):
    from dask.distributed import LocalCluster
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=":0") as cluster:
        out = tmp_path / "rows.csv"
        r = script(*SWEEP, "--scheduler", cluster.scheduler_address, "--csv", str(out))
    assert r.returncode == 4, r.stderr
    assert r.stdout == ""
    assert out.read_text() == serial
    assert sorted(p.name for p in tmp_path.iterdir()) == ["rows.csv"]


@pytest.mark.parametrize("args, message", [
    (["--sweep", "gam=1:2"], "--sweep: expected NAME=FROM:TO:COUNT: gam=1:2"),
    (["--sweep", "gam=1:2:2", "--quantity", "U9", "--route", "truncated", "--order", "6"],
     "--quantity: with the truncated system must be uN0, U1 to U7, phi, c, K0, K1, K2 or K3: U9"),
    (["--sweep", "gam=1:2:2", "--quantity", "u0"], "--quantity: u0 is ambiguous: ustar0 is u*(0)"),
    (["--sweep", "gam=1:2:2", "--sweep", "gam=3:4:2"], "--sweep: gam twice"),
    (["--sweep", "gam=1:2:100000", "--sweep", "sig=0.001:0.01:100000"],
     "--sweep: at most 1000000 parameter sets, not 10000000000"),
    (["--sweep", "gam=1:2:2", "--order", "6"], "--order: only with route='truncated'"),
    (["--sweep", "gam=1:2:2", "--digits", "0"], "--digits: must be from 1 to 2000: 0"),
    (["--sweep", "gam=1:2:2", "--chunk", "0"], "--chunk: must be at least 1"),
    # 1000 sets of 20 digits: were the folder looked at only after the
    # sweep, this would take minutes.
    (["--sweep", "gam=1:4:1000", "--csv", "/nonexistent/grid.csv"],
     "--csv: no folder /nonexistent"),
])
def test_bad_requests_fail_before_any_set(args, message):
    r = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True,
                       timeout=120)
    assert r.returncode == 2, r.stderr
    assert message in r.stderr
    assert not re.search(r"^\d+ sets (in|on) ", r.stderr, re.M)  # no sweep ran


def test_csv_into_a_folder_of_that_name(tmp_path):
    r = script("--sweep", "gam=1:2:2", "--serial", "--csv", str(tmp_path))
    assert r.returncode == 2
    assert "--csv: %s is a folder" % tmp_path in r.stderr


def test_a_full_disk_leaves_the_old_file_whole(tmp_path):
    # A file size limit of 300 bytes stands for a disk that fills while the
    # table is written: the table is larger, so writing it fails.
    old = tmp_path / "grid.csv"
    old.write_text("the rows of an earlier sweep\n")

    def small_files():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (300, 300))

    r = script("--sweep", "gam=1:2:3", "--digits", "8", "--serial", "--csv", str(old),
               preexec_fn=small_files)
    assert r.returncode == 3, r.stderr
    assert "--csv: %s:" % old in r.stderr
    assert old.read_text() == "the rows of an earlier sweep\n"
    assert [p.name for p in tmp_path.iterdir()] == ["grid.csv"]


# The equation: sig = 0 is outside the domain, bet = 1.02 does not contract.
EQUATION = ["--sweep", "bet=0.96:1.02:4", "--sweep", "sig=0:0.004:2", "--digits", "8",
            "--quantity", "sup_bound"]


def test_equation_on_a_local_cluster_is_the_program_s_sweep():
    c = subprocess.run([EXACT, "--equation", *EQUATION, "--jobs", "1"], capture_output=True,
                       text=True)
    assert c.returncode == 4
    r = script(*EQUATION, "--workers", "2")
    assert r.returncode == 4, r.stderr
    rows, program = rows_of(r.stdout), rows_of(c.stdout)
    assert len(rows) == len(program) == 8
    for row, line in zip(rows, program):
        for name in ("value", "radius", "status", "reason", "prec", "degree"):
            assert row[name] == (line[name] or ("0" if name in ("prec", "degree") else "")), name
    assert sum(row["status"] == "ok" for row in rows) == 3
    assert sum(row["status"] == "not_contraction" for row in rows) == 1
    assert r.stdout == script(*EQUATION, "--serial").stdout

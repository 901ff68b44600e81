"""ccmodel.sweep against cc_model_exact --sweep, against u* proven to more
digits, and against itself on other threads and in pieces."""

import csv
import io
import os
import subprocess
from fractions import Fraction

import numpy as np
import pytest

import ccmodel

EXACT = os.environ["CC_MODEL_EXACT"]

FIELDS = ("bet", "G", "gam", "S_bar", "sig", "pi", "model", "lo", "hi", "value", "radius",
          "status", "reason", "prec", "degree")


def exact_sweep(*args):
    """The rows of cc_model_exact --sweep ... --jobs 1."""
    r = subprocess.run([EXACT, *args, "--jobs", "1"], capture_output=True, text=True)
    assert r.returncode in (0, 4), r.stderr
    return list(csv.DictReader(io.StringIO(r.stdout)))


def digits_interval(text):
    mantissa, exponent = text.split("e")
    digits = len(mantissa.replace("-", "").replace(".", ""))
    unit = Fraction(10) ** (int(exponent) - digits + 1)
    return Fraction(text) - unit * Fraction(6, 10), Fraction(text) + unit * Fraction(6, 10)


@pytest.fixture(scope="module")
def gam_line():
    return ccmodel.sweep(ccmodel.Model(sig="0.01"), {"gam": np.linspace(2, 4, 9)})


def test_a_line_of_gam(gam_line):
    rows = gam_line
    assert rows.dtype.names == FIELDS and rows.shape == (9,)
    assert np.array_equal(rows["gam"], np.linspace(2, 4, 9))
    assert np.all(rows["sig"] == 0.01) and np.all(rows["pi"] == "single")
    assert np.all(rows["model"] == "single")
    builtin = ccmodel.Model()
    for name in ("bet", "G", "S_bar"):
        assert np.all(rows[name] == float(getattr(builtin, name))), name
    assert np.all(rows["status"] == "ok") and np.all(rows["reason"] == "")
    assert np.all(rows["lo"] <= rows["hi"])
    # At gam = 3 the bounds hold u*(0) proven to 45 digits.
    fine = ccmodel.solve(ccmodel.Model(gam=3, sig="0.01"), digits=45).decimal(0.0)
    low, high = digits_interval(fine)
    (three,) = np.flatnonzero(rows["gam"] == 3)
    assert Fraction(rows["lo"][three]) <= low and high <= Fraction(rows["hi"][three])
    # Each set's u*(0) is the one that solve() proves for the same model.
    for row in rows[::4]:
        sol = ccmodel.solve(ccmodel.Model(gam=row["gam"], sig="0.01"))
        assert sol.bounds(0.0) == (row["lo"], row["hi"])
        assert sol.decimal(0.0) == row["value"] and sol.degree == row["degree"]


@pytest.mark.parametrize("jobs", [1, 4, 9, 64])
def test_rows_do_not_depend_on_the_threads(gam_line, jobs):
    rows = ccmodel.sweep(ccmodel.Model(sig="0.01"), {"gam": np.linspace(2, 4, 9)}, jobs=jobs)
    assert rows.dtype == gam_line.dtype
    assert rows.tobytes() == gam_line.tobytes()


# gam = 0 is outside the domain, S_bar = 0.8 makes lambda negative (a reason
# with a comma), S_bar = 0.28666... has no finite decimal.
TRUNCATED = (["gam=0:2:3", "S_bar=0.03:0.8:4"], "U2", dict(route="truncated", order=6, terms=6,
                                                            digits=12),
             ["--order", "6", "--terms", "6", "--digits", "12"])
# sig = 0 is outside the domain, bet = 1.02 does not contract.
EQUATION = (["bet=0.96:1.02:4", "sig=0:0.004:2"], "sup_bound", dict(digits=8),
            ["--equation", "--digits", "8"])
# The default of both: u*(0), named ustar0, without --equation; and the
# truncated system's u_N(0) asked by its name alone, without route.
USTAR0 = (["gam=0:3:4"], "ustar0", dict(digits=15), ["--digits", "15"])
UN0 = (["gam=0:3:4"], "uN0", dict(order=6, terms=6, digits=15),
       ["--order", "6", "--terms", "6", "--digits", "15"])


@pytest.mark.parametrize("axes, quantity, kwargs, args", [TRUNCATED, EQUATION, USTAR0, UN0],
                         ids=["truncated", "equation", "ustar0", "uN0"])
def test_rows_are_the_program_s(axes, quantity, kwargs, args):
    rows = ccmodel.sweep(None, axes, quantity, **kwargs)
    sweep = [a for axis in axes for a in ("--sweep", axis)]
    program = exact_sweep(*sweep, "--quantity", quantity, *args)
    assert len(rows) == len(program)
    for row, line in zip(rows, program):
        # Each row carries its whole model, the fixed parameters too.
        for name in ("bet", "G", "gam", "S_bar", "sig"):
            assert row[name] == float(line[name]), name
        assert row["pi"] == line["pi"] and row["model"] == line["model"]
        for name in ("value", "radius", "status", "reason", "prec"):
            assert str(row[name]) == (line[name] if line[name] or name != "prec" else "0"), name
        if "degree" in line:
            assert str(row["degree"]) == (line["degree"] or "0")
    statuses = set(rows["status"])
    assert "ok" in statuses and len(statuses) > 1


def test_rows_say_the_preset_and_pi():
    rows = ccmodel.sweep(ccmodel.Model(model="decimal"), {"gam": [2, 3]}, "U1", order=2, terms=2,
                         digits=5)
    assert rows["model"].tolist() == ["decimal"] * 2 and rows["pi"].tolist() == ["exact"] * 2
    assert rows["bet"].tolist() == [0.99] * 2 and rows["gam"].tolist() == [2, 3]


def test_bounds_hold_the_digits_written(gam_line):
    rows = ccmodel.sweep(None, TRUNCATED[0], "U2", **TRUNCATED[2])
    for row in rows:
        if row["status"] != "ok":
            assert np.isnan(row["lo"]) and np.isnan(row["hi"]) and row["value"] == ""
            continue
        value, radius = Fraction(str(row["value"])), Fraction(str(row["radius"]))
        assert Fraction(row["lo"]) <= value + radius and value - radius <= Fraction(row["hi"])
    bounds = ccmodel.sweep(None, EQUATION[0], "sup_bound", **EQUATION[2])
    ok = bounds[bounds["status"] == "ok"]
    # A bound is an exact number: lo and hi are its doubles on either side,
    # and the two digits written are above it.
    assert np.all(ok["hi"] - ok["lo"] <= ok["hi"] * 2.0 ** -52)
    assert all(float(v) >= hi for v, hi in zip(ok["value"], ok["hi"]))


def test_the_forms_of_an_axis_are_the_same_sets():
    model = ccmodel.Model(sig="0.01")
    kwargs = dict(quantity="uN0", order=4, terms=4, digits=8)
    first = ccmodel.sweep(model, ["gam=1:2:3"], **kwargs)
    for axes in ({"gam": "1:2:3"}, {"gam": [1, 1.5, 2]}, {"gam": ["1", "1.5", "2"]},
                 {"gam": np.array([1.0, 1.5, 2.0])}, {"gam": (Fraction(1), Fraction(3, 2), 2)},
                 {"gam": np.array([1, 1.5, 2], dtype=np.float32)}):
        assert ccmodel.sweep(model, axes, **kwargs).tobytes() == first.tobytes(), axes


def test_a_grid_runs_the_last_axis_fastest():
    rows = ccmodel.sweep(None, {"gam": [1, 2], "sig": ["0.004", "0.005", "0.006"]}, "K3",
                         route="truncated", order=2, terms=2, digits=5)
    assert rows["gam"].tolist() == [1, 1, 1, 2, 2, 2]
    assert rows["sig"].tolist() == [0.004, 0.005, 0.006] * 2
    assert ccmodel.sweep_size({"gam": [1, 2], "sig": [1, 2, 3]}) == 6


def test_values_in_any_order_and_inexact_ones():
    # A float is its binary value: 0.1 is not 1/10, and the rows say so.
    rows = ccmodel.sweep(None, {"gam": [3, 0.1, Fraction(1, 10)]}, "U1", route="truncated",
                         order=3, terms=3, digits=25)
    assert rows["gam"].tolist() == [3, 0.1, 0.1]
    assert rows["value"][1] != rows["value"][2]
    assert rows["value"][2] == ccmodel.truncated(ccmodel.Model(gam="0.1"), order=3, terms=3,
                                                 digits=25).values[0]


def test_pieces_make_the_whole():
    axes = {"gam": [1, 2, 3], "sig": ["0.004", "0.006"]}
    kwargs = dict(quantity="uN0", route="truncated", order=3, terms=3, digits=6)
    whole = ccmodel.sweep(None, axes, **kwargs)
    pieces = [ccmodel.sweep(None, axes, sets=range(i, min(i + 4, 6)), **kwargs)
              for i in range(0, 6, 4)]
    assert np.concatenate(pieces).tobytes() == whole.tobytes()
    assert ccmodel.sweep(None, axes, sets=range(5, 0, -2), **kwargs).tobytes() == \
        whole[5:0:-2].tobytes()
    empty = ccmodel.sweep(None, axes, sets=range(0), **kwargs)
    assert empty.shape == (0,) and empty.dtype.names == FIELDS


@pytest.mark.parametrize("axes, kwargs, error, message", [
    ({"rho": [1]}, {}, ValueError, "axes: not a parameter (bet, G, gam, S_bar or sig): 'rho'"),
    (["gam=1:2:2", "gam=3:4:2"], {}, ValueError, "axes: gam twice"),
    (["gam=1:2:2", "sig=1:2:2", "bet=1:2:2"], {}, ValueError, "axes: at most two parameters"),
    ({"gam": [1], "sig": [1], "bet": [1]}, {}, ValueError, "axes: at most two parameters"),
    (["gam=1:2"], {}, ValueError, "axes: expected NAME=FROM:TO:COUNT: gam=1:2"),
    ({"gam": "1:2"}, {}, ValueError, "axes['gam']: expected FROM:TO:COUNT or an array of values"),
    (["gam=1:2:100000", "sig=1:2:100000"], {}, ValueError,
     "axes: at most 1000000 parameter sets, not 10000000000"),
    ({"gam": []}, {}, ValueError, "axes: gam: no values"),
    ({"gam": [[1, 2]]}, {}, ValueError, "axes['gam']: must be one-dimensional"),
    ({"gam": [1, float("nan")]}, {}, ValueError, "axes['gam'][1]: not a finite number: nan"),
    ({"gam": ["1", "x"]}, {}, ValueError, "axes['gam'][1]: not a decimal number: x"),
    ({"gam": [None]}, {}, TypeError, "axes['gam'][0]: must be a str, int, float or Fraction"),
    ({}, {}, ValueError, "axes: at least one parameter to sweep"),
    ("gam=1:2:3", {}, TypeError, "axes: must be a mapping {name: values} or a sequence"),
    ({1: [1]}, {}, TypeError, "axes: a parameter's name must be a str, not int"),
    ({"gam": [1]}, dict(quantity="U3", route="equation"), ValueError,
     "quantity: with --equation must be ustar0, sup_bound, phi, c, K0, K1, K2, K3, dustar0_dbet, dustar0_dG, dustar0_dgam, dustar0_dS_bar or dustar0_dsig: U3"),
    ({"gam": [1]}, dict(quantity="U9", route="truncated", order=6), ValueError,
     "quantity: with the truncated system must be uN0, U1 to U7, phi, c, K0, K1, K2 or K3: U9"),
    ({"gam": [1]}, dict(quantity="U9", order=6), ValueError,
     "quantity: must be ustar0, sup_bound, uN0, U1 to U7, phi, c, K0, K1, K2, K3, dustar0_dbet, dustar0_dG, dustar0_dgam, dustar0_dS_bar or dustar0_dsig: U9"),
    ({"gam": [1]}, dict(quantity="ustar0", route="truncated"), ValueError,
     "quantity: with the truncated system must be uN0, "),
    ({"gam": [1]}, dict(quantity="u0"), ValueError,
     "quantity: u0 is ambiguous: ustar0 is u*(0), the solution of the equation at 0 (the "
     "default), uN0 is u_N(0), the truncated system's polynomial of order N at 0"),
    ({"gam": [1]}, dict(quantity="u0", route="truncated"), ValueError, "quantity: u0 is ambiguous"),
    ({"gam": [1]}, dict(route="series"), ValueError,
     "route: must be 'equation', 'truncated' or None: 'series'"),
    ({"gam": [1]}, dict(order=6), ValueError, "order: only with route='truncated'"),
    ({"gam": [1]}, dict(quantity="uN0", max_degree=6), ValueError,
     "max_degree: only with route='equation'"),
    ({"gam": [1]}, dict(quantity="U2", order=501), ValueError,
     "order: must be from 0 to 500: 501"),
    ({"gam": [1]}, dict(jobs=0), ValueError, "jobs: must be from 1 to 1024: 0"),
    ({"gam": [1]}, dict(jobs=1.5), TypeError, "jobs: must be an int, not float"),
    ({"gam": [1]}, dict(sets=range(1, 2)), ValueError,
     "sets: range(1, 2) is not within range(0, 1)"),
    ({"gam": [1]}, dict(sets=[0]), TypeError, "sets: must be a range of set indices or None"),
    ({"gam": [1]}, dict(max_seconds=-2), ValueError, "max_seconds: must be from 0 to 1e9"),
])
def test_bad_sweeps_name_the_argument(axes, kwargs, error, message):
    with pytest.raises(error) as e:
        ccmodel.sweep(None, axes, **kwargs)
    assert str(e.value).startswith(message)


def test_the_default_is_u_star_at_0():
    """A sweep's default quantity is u*(0) of the equation (ustar0); the
    truncated system's u_N(0) is asked by its name, uN0."""
    ustar = ccmodel.sweep(None, {"gam": [2]})
    assert ustar["value"][0].startswith("8.5007059247844354026") and ustar["degree"][0] > 0
    assert (ustar["lo"][0], ustar["hi"][0]) == ccmodel.solve().bounds(0.0)
    un = ccmodel.sweep(None, {"gam": [2]}, "uN0")
    assert un["value"][0].startswith("8.50070040515362792247") and un["degree"][0] == 0
    assert un["value"][0] == ccmodel.truncated().values[0]
    # The decimal model's u*(0), the same as solve() gives for it.
    decimal = ccmodel.sweep(ccmodel.Model(model="decimal"), {"gam": [2]}, digits=10)
    assert (decimal["lo"][0], decimal["hi"][0]) == \
        ccmodel.solve(ccmodel.Model(model="decimal"), digits=10).bounds(0.0)
    assert decimal["pi"][0] == "exact"


def test_a_set_that_fails_is_a_row():
    rows = ccmodel.sweep(None, {"bet": ["0.99", "1.2"]}, digits=8)
    assert rows["status"].tolist() == ["ok", "not_contraction"]
    assert rows["reason"][1].startswith("--equation needs |K3| < 1")
    timed = ccmodel.sweep(None, {"gam": [2]}, digits=100, max_seconds=0.1)
    assert timed["status"].tolist() == ["not_certified"]
    assert timed["reason"][0].startswith("the time limit of 0.1 s")

"""The module ccmodel against the programs cc_model and cc_model_exact."""

import csv
import doctest
import math
import os
import subprocess
import sys
from decimal import ROUND_HALF_EVEN, Decimal
from fractions import Fraction

import mpmath
import numpy as np
import pytest

import ccmodel

EXACT = os.environ["CC_MODEL_EXACT"]
GOLDEN = os.environ["CC_MODEL_GOLDEN"]


def printed_fields():
    """The 51 coefficient fields of cc_model's console table."""
    fields = []
    with open(GOLDEN, "rb") as f:
        for line in f.read().decode("ascii").split("\r\n"):
            parts = line.split()
            if len(parts) == 2 and parts[0].isdigit() and "E" in parts[1]:
                fields.append(parts[1])
    assert len(fields) == 51
    return fields


def field(x):
    """x as cc_model prints it: 0.dddddddddd E+XX, correctly rounded."""
    d = Decimal(x)  # exact
    e = d.adjusted() + 1
    m = (abs(d) / Decimal(10) ** e).quantize(Decimal("1e-10"), rounding=ROUND_HALF_EVEN)
    if m == 1:
        m, e = Decimal("0.1000000000"), e + 1
    text = str(m)[1:]  # ".dddddddddd"
    return ("-" if d < 0 else "0") + text + "E" + ("-" if e < 0 else "+") + "%02d" % abs(e)


def exact_csv(*args):
    """cc_model_exact with --csv, the rows of the file."""
    out = os.path.join(os.environ.get("TMPDIR", "/tmp"), "ccmodel_test_%d.csv" % os.getpid())
    subprocess.run([EXACT, *args, "--csv", out], check=True, stdout=subprocess.DEVNULL)
    with open(out, newline="") as f:
        rows = list(csv.DictReader(f))
    os.remove(out)
    return rows


def test_docstrings_show_true_calls():
    result = doctest.testmod(ccmodel, optionflags=doctest.ELLIPSIS,
                             extraglobs={"ccmodel": ccmodel})
    assert result.attempted >= 7
    assert result.failed == 0


def test_faithful_is_the_table_that_cc_model_prints():
    u = ccmodel.faithful()
    assert u.dtype == np.float64 and u.shape == (51,)
    assert [field(float(x)) for x in u] == printed_fields()
    # A second computation in the same process gives the same bits.
    assert ccmodel.faithful().tobytes() == u.tobytes()


def test_truncated_is_the_program_s_table():
    cases = [
        dict(order=6, terms=6, digits=10, gam="2.5"),
        dict(order=12, terms=20, digits=25, sig="0.005", pi="exact"),
        dict(order=0, terms=0, digits=5),
    ]
    for case in cases:
        r = ccmodel.truncated(**case)
        args = []
        for name in ("order", "terms", "digits", "pi", "gam", "sig"):
            if name in case:
                args += ["--" + name, str(case[name])]
        rows = exact_csv(*args)
        assert r["values"] == [row["value"] for row in rows], case
        assert r["radii"] == [row["radius"] for row in rows], case
        assert r["order"] == case["order"] and r["digits"] == case["digits"]
        # The float arrays hold the same numbers.
        assert len(r["mid"]) == case["order"] + 1
        for v, m, rad, rad_text in zip(r["values"], r["mid"], r["rad"], r["radii"]):
            assert math.isclose(float(v), m, rel_tol=1e-15)
            assert 0 <= rad <= float(rad_text)


def test_truncated_scalars_and_precision():
    r = ccmodel.truncated(order=4, terms=4, digits=8)
    assert set(r["scalars"]) == {"phi", "c", "K0", "K1", "K2", "K3"}
    value, radius = r["scalars"]["K3"]
    assert value.startswith("9.884455971104")
    assert float(radius) < 1e-30
    assert r["prec"] == 128


def test_parameters_are_exact_whatever_their_type():
    small = dict(order=3, terms=3, digits=8)
    two = ccmodel.truncated(gam="2", **small)["values"]
    for same in (2, Fraction(2), 2.0, "2.0", "20e-1"):
        assert ccmodel.truncated(gam=same, **small)["values"] == two, same
    # A str is the decimal it writes, a float its binary value.
    assert ccmodel.truncated(gam=0.5, **small)["values"] == \
        ccmodel.truncated(gam="0.5", **small)["values"]
    assert ccmodel.truncated(gam=0.1, **small)["values"] != \
        ccmodel.truncated(gam="0.1", **small)["values"]
    assert ccmodel.truncated(gam=Fraction(1, 10), **small)["values"] == \
        ccmodel.truncated(gam="0.1", **small)["values"]


def test_mpmath_values_hold_every_digit():
    saved = mpmath.mp.prec
    r = ccmodel.truncated(order=3, terms=3, digits=30)
    m = ccmodel.truncated(order=3, terms=3, digits=30, mpmath=True)
    assert mpmath.mp.prec == saved
    assert all(isinstance(v, mpmath.mpf) for v in m["values"] + m["radii"])
    # Each holds its decimal to well below the last digit written.
    with mpmath.workdps(120):
        for text, v in zip(r["values"] + r["radii"], m["values"] + m["radii"]):
            digits = len(text.split("e")[0].replace("-", "").replace(".", ""))
            assert abs(v / mpmath.mpf(text) - 1) < mpmath.mpf(10) ** -(digits + 3), text


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(sig="0"), ccmodel.DomainError, "sig must not be zero"),
    (dict(S_bar=0), ccmodel.DomainError, "S_bar must not be zero"),
    (dict(gam="-1"), ccmodel.DomainError,
     "gam must be positive, so that 1 - phi = gam sig^2/S_bar^2 > 0"),
    (dict(S_bar="1.5"), ccmodel.DomainError,
     "lambda(x) = c sqrt(1 - 2x) - sig must be positive on [-0.25, 0.25]; lambda(0.25) = ["),
    (dict(order=501), ValueError, "--order: must be from 0 to 500: 501"),
    (dict(digits=0), ValueError, "--digits: must be from 1 to 2000: 0"),
    (dict(pi="double"), ValueError, "--pi: must be single or exact: double"),
    (dict(rho="1"), ValueError, "unknown option: --rho"),
    (dict(gam="two"), ValueError, "--gam: not a decimal number: two"),
])
def test_errors_carry_the_program_s_message(kwargs, error, message):
    with pytest.raises(error) as e:
        ccmodel.truncated(**{**dict(order=3, terms=3, digits=5), **kwargs})
    assert str(e.value).startswith(message)


def test_error_classes():
    assert issubclass(ccmodel.DomainError, ValueError)
    assert issubclass(ccmodel.NotContractionError, ccmodel.DomainError)
    assert issubclass(ccmodel.NotCertifiedError, ArithmeticError)
    # A model outside the domain is not reported as a failed contraction.
    with pytest.raises(ccmodel.DomainError) as e:
        ccmodel.equation(sig="0")
    assert type(e.value) is ccmodel.DomainError


def test_residual_is_the_check_of_cc_model_exact():
    # cc_model_exact --check evaluates the printed polynomial from the
    # printed fields; at x = 0 (point 10 of 21) the points agree exactly.
    out = os.path.join(os.environ.get("TMPDIR", "/tmp"), "ccmodel_check_%d.csv" % os.getpid())
    subprocess.run([EXACT, "--check", out], check=True, stdout=subprocess.DEVNULL)
    with open(out, newline="") as f:
        rows = list(csv.DictReader(f))
    os.remove(out)
    at0 = [row for row in rows if float(row["x"]) == 0]
    assert len(at0) == 1
    printed = [float(s) for s in printed_fields()]
    r = ccmodel.residual(printed, [0.0])
    assert r["residual"] == [at0[0]["residual_printed"]]
    assert r["u"] == [at0[0]["u_printed"]]
    assert r["prec"] == 192


def test_residual_of_any_polynomial():
    x = np.linspace(-0.24, 0.24, 7)
    u = ccmodel.faithful()
    r = ccmodel.residual(u, x)
    assert list(r["x"]) == list(x)
    assert len(r["residual"]) == 7 and r["residual_bound"].shape == (7,)
    # The printed polynomial is off by about 1e-12 near the centre and 1e-3
    # toward the ends.
    assert 1e-13 < r["residual_bound"][3] < 1e-10
    assert 1e-4 < r["residual_bound"][0] < 1e-2
    assert all(r["known"])
    for text, bound in zip(r["residual"], r["residual_bound"]):
        assert abs(float(text)) <= bound * (1 + 1e-5)
    # The certified coefficients satisfy it far better.
    c = ccmodel.truncated(digits=20)
    rc = ccmodel.residual(c["values"], x)
    assert max(rc["residual_bound"]) < 1e-7
    assert rc["residual_bound"][3] < 1e-30
    # Decimal strings and floats that are the same number agree.
    assert ccmodel.residual(["1", "0.5"], [0.1])["residual"] == \
        ccmodel.residual(np.array([1.0, 0.5]), [0.1])["residual"]


def test_residual_known_only_as_a_bound_has_no_value():
    # The truncated system's decimals at x = 0 miss the equation by about
    # 3e-39; at 20 digits that is known, while the rounding of those
    # decimals at the few bits of digits=1 hides it: only a bound remains,
    # and it is no value.
    v = ccmodel.truncated(digits=20)["values"]
    fine = ccmodel.residual(v, [0.0, 0.24])
    coarse = ccmodel.residual(v, [0.0, 0.24], digits=1)
    assert fine["known"].tolist() == [True, True]
    assert 1e-40 < abs(float(fine["residual"][0])) < 1e-37
    assert coarse["known"].tolist() == [False, True]
    assert coarse["residual"][0] is None
    assert abs(float(fine["residual"][0])) <= coarse["residual_bound"][0] < 1e-36
    # Where the value is known at both, it is the same.
    assert coarse["residual"][1] == fine["residual"][1]


@pytest.mark.parametrize("coefficients, x, kwargs, error, message", [
    ([], [0.0], {}, ValueError, "no coefficients to check"),
    ([1.0], [0.25], {}, ValueError, "x must lie in (-0.25, 0.25)"),
    ([1.0], [float("nan")], {}, ValueError, "x must lie in (-0.25, 0.25)"),
    (["1x"], [0.0], {}, ValueError, "not a decimal number: 1x"),
    ([float("inf")], [0.0], {}, ValueError, "a coefficient is not finite"),
    ([1.0], [0.0], dict(sig=0), ccmodel.DomainError, "sig must not be zero"),
    ([1.0], [0.0], dict(digits=3000), ValueError, "--digits: must be from 1 to 2000: 3000"),
])
def test_residual_errors(coefficients, x, kwargs, error, message):
    with pytest.raises(error) as e:
        ccmodel.residual(coefficients, x, **kwargs)
    assert str(e.value).startswith(message)


def test_sweep_values_are_the_sweep_s():
    values = ccmodel.sweep_values("gam=1:4:31")
    assert len(values) == 31
    assert values[5] == ("1.5", Fraction(3, 2))
    assert values[-1] == ("4", Fraction(4))
    with pytest.raises(ValueError) as e:
        ccmodel.sweep_values("gam=1:4")
    assert str(e.value) == "--sweep: expected NAME=FROM:TO:COUNT: gam=1:4"


def test_equation_proves_its_digits_everywhere():
    x = np.linspace(-0.25, 0.25, 9)
    r = ccmodel.equation(digits=20, x=x)
    assert list(r["x"]) == list(x)
    assert r["values"][4].startswith("8.500705924784435402")
    for text, radius in zip(r["values"], r["radii"]):
        mantissa = text.split("e")[0].replace("-", "").replace(".", "")
        assert len(mantissa) >= 20, text
        # value +- radius encloses u*(x): the radius holds the proven bound
        # and the rounding of value to the digits shown (half a unit of the
        # last one).
        exponent = int(text.split("e")[1])
        half_unit = 0.5 * 10.0 ** (exponent - len(mantissa) + 1)
        assert float(radius) <= float(r["sup_bound"]) + 1.01 * half_unit
    assert float(r["sup_bound"]) < 1e-20 * 75  # 20 digits of u* >= 75 on the interval
    assert float(r["residual_bound"]) < float(r["sup_bound"])
    # Fewer digits: a ball of its own that holds the same u*.
    low = ccmodel.equation(digits=8, x=x)
    assert low["degree"] < r["degree"]
    for m, rad, m8, rad8 in zip(r["mid"], r["rad"], low["mid"], low["rad"]):
        assert abs(m - m8) <= rad + rad8 + 1e-13 * abs(m)
    assert set(r["scalars"]) == {"phi", "c", "K0", "K1", "K2", "K3"}
    # The truncated system and the equation differ by about 1e-4 at 0.
    assert abs(float(ccmodel.truncated()["values"][0]) - r["mid"][4]) < 1e-3


def test_equation_mpmath_values():
    saved = mpmath.mp.prec
    r = ccmodel.equation(digits=25, mpmath=True)
    assert mpmath.mp.prec == saved
    assert isinstance(r["values"][0], mpmath.mpf)
    with mpmath.workdps(40):
        assert abs(r["values"][0] - mpmath.mpf("85.0070592478443540")) < 1e-15


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(bet="1.2"), ccmodel.NotContractionError,
     "--equation needs |K3| < 1, so that the equation contracts; K3 = [1.19811"),
    (dict(digits=30, max_degree=20), ccmodel.NotCertifiedError,
     "30 digits need a degree above 20"),
    (dict(max_degree=0), ValueError, "--max-degree: must be from 1 to 2000: 0"),
    (dict(sig="0"), ccmodel.DomainError, "sig must not be zero"),
    (dict(digits=2000), ccmodel.NotCertifiedError, "2000 digits need a degree above 400"),
    (dict(x=[0.3]), ValueError, "x must lie in [-0.25, 0.25]: 0.3"),
    (dict(pi="half"), ValueError, "--pi: must be single or exact: half"),
])
def test_equation_errors(kwargs, error, message):
    with pytest.raises(error) as e:
        ccmodel.equation(**kwargs)
    assert str(e.value).startswith(message)


def test_cmake_install_puts_the_module_under_the_prefix(tmp_path):
    subprocess.run(["cmake", "--install", os.environ["CC_MODEL_BUILD_DIR"], "--prefix",
                    str(tmp_path)], check=True, stdout=subprocess.DEVNULL)
    site = tmp_path / os.environ["CC_MODEL_PYTHON_DIR"]
    env = dict(os.environ, PYTHONPATH=str(site))
    r = subprocess.run([sys.executable, "-c",
                        "import ccmodel; print(ccmodel.__file__); print(ccmodel.faithful()[0])"],
                       env=env, cwd=tmp_path, capture_output=True, text=True, check=True)
    where, first = r.stdout.split()
    assert where.startswith(str(site))
    assert float(first) == ccmodel.faithful()[0]
    assert (tmp_path / "bin" / "cc_model_exact").exists()

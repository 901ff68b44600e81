"""The package ccmodel against the programs cc_model and cc_model_exact, and
its enclosures against u* proven to many more digits and against v summed
from its exact Chebyshev coefficients with mpmath."""

import csv
import doctest
import os
import pickle
import re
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
SOURCE = os.environ["CC_MODEL_SOURCE_DIR"]

POINTS = np.array([-0.24, -0.12, 0.0, 0.12, 0.24])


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


def exact_csv(tmp_path, *args):
    """cc_model_exact with --csv, the rows of the file."""
    out = tmp_path / "exact.csv"
    subprocess.run([EXACT, *args, "--csv", str(out)], stdout=subprocess.DEVNULL)
    with open(out, newline="") as f:
        return list(csv.DictReader(f))


def digits_interval(text):
    """The numbers that a decimal of D proven digits may stand for: within
    0.6 units of its last digit."""
    mantissa, exponent = text.split("e")
    digits = len(mantissa.replace("-", "").replace(".", ""))
    unit = Fraction(10) ** (int(exponent) - digits + 1)
    value = Fraction(text)
    return value - unit * Fraction(6, 10), value + unit * Fraction(6, 10)


# ------------------------------------------------------------------ the package

def test_version_is_the_project_s():
    line = re.compile(r"project\(cc_model VERSION ([0-9]+(\.[0-9]+)*) LANGUAGES CXX\)\s*")
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        versions = [m.group(1) for m in map(line.fullmatch, f.read().splitlines()) if m]
    assert versions == [ccmodel.__version__]


def test_docstrings_show_true_calls():
    finder = doctest.DocTestFinder()
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    examples = 0
    for name in ccmodel.__all__:
        if name == "__version__":
            continue
        for test in finder.find(getattr(ccmodel, name), "ccmodel." + name, module=False,
                                globs={"ccmodel": ccmodel, "np": np}):
            runner.run(test)
            examples += len(test.examples)
    result = runner.summarize(verbose=False)
    assert examples >= 25
    assert result.failed == 0


def test_the_examples_of_docs_python_md_are_true():
    result = doctest.testfile(os.path.join(SOURCE, "docs", "python.md"), module_relative=False,
                              optionflags=doctest.ELLIPSIS)
    assert result.attempted >= 5 and result.failed == 0


def test_no_midpoint_radius_pair_anywhere():
    # A midpoint and a radius that do not enclose the value were a trap; the
    # package gives enclosures (lo, hi) or proven digits.
    names = set(dir(ccmodel))
    for cls in (ccmodel.Model, ccmodel.Solution, ccmodel.Truncated):
        names |= set(dir(cls))
    assert not names & {"mid", "rad", "mid_rad"}
    r = ccmodel.residual([1.0], [0.0])
    assert not set(r) & {"mid", "rad"}


def test_the_names_are_the_package_s():
    assert ccmodel.Model.__module__ == "ccmodel"
    assert ccmodel.solve.__module__ == "ccmodel"
    assert repr(ccmodel.DomainError) == "<class 'ccmodel.DomainError'>"


# ------------------------------------------------------------------ cc_model

def test_faithful_is_the_table_that_cc_model_prints():
    u = ccmodel.faithful()
    assert u.dtype == np.float64 and u.shape == (51,)
    assert [field(float(x)) for x in u] == printed_fields()
    # A second computation in the same process gives the same bits.
    assert ccmodel.faithful().tobytes() == u.tobytes()


# ------------------------------------------------------------------ models

@pytest.mark.parametrize("value", [
    2, "2", "2.0", "20e-1", Fraction(2), 2.0, Decimal("2.00"), np.float64(2), np.float32(2),
    np.float16(2), np.int64(2), np.uint8(2),
])
def test_a_parameter_is_the_exact_number_it_is(value):
    m = ccmodel.Model(gam=value)
    assert m.gam == 2 and isinstance(m.gam, Fraction)
    assert m == ccmodel.Model(gam=2)


@pytest.mark.parametrize("value, exact", [
    ("0.1", Fraction(1, 10)),
    (0.1, Fraction(0.1)),  # the binary number, not 1/10
    (np.float32(0.1), Fraction(float(np.float32(0.1)))),
    (Fraction(1, 3), Fraction(1, 3)),
    (Decimal("0.1"), Fraction(1, 10)),
    ("-2.5e-3", Fraction(-1, 400)),
    (10**40 + 1, Fraction(10**40 + 1)),
])
def test_parameters_keep_every_bit(value, exact):
    assert ccmodel.Model(sig=value).sig == exact


def test_the_built_in_parameters_are_the_single_precision_values():
    m = ccmodel.Model()
    assert m.bet == Fraction(float(np.float32(0.99)))
    assert m.bet == Fraction("0.9900000095367431640625")
    assert m.pi == "single" and ccmodel.Model(pi="exact").pi == "exact"
    # The same model solved from explicit values gives the same digits.
    same = ccmodel.Model(bet=m.bet, G=m.G, gam=m.gam, S_bar=m.S_bar, sig=m.sig)
    assert ccmodel.truncated(same, order=4, terms=4, digits=8).values == \
        ccmodel.truncated(None, order=4, terms=4, digits=8).values


def test_the_decimal_model_is_the_model_as_written(tmp_path):
    m = ccmodel.Model(model="decimal")
    assert (m.bet, m.G, m.gam, m.S_bar, m.sig) == (
        Fraction("0.99"), Fraction("1.001575"), 2, Fraction("0.057"), Fraction("0.004330127"))
    assert m.pi == "exact" and m.model == "decimal" and ccmodel.Model().model == "single"
    # Parameters and a pi given replace the preset's, and it stays the preset.
    g = ccmodel.Model(model="decimal", gam=3, pi="single")
    assert (g.gam, g.bet, g.pi, g.model) == (3, Fraction("0.99"), "single", "decimal")
    assert repr(g).startswith("ccmodel.Model(model='decimal', bet='0.99', ")
    assert eval(repr(g), {"ccmodel": ccmodel}) == g
    assert pickle.loads(pickle.dumps(g)) == g
    # The same numbers with the built-in constants of K2 are another model.
    assert ccmodel.Model(bet=m.bet, G=m.G, gam=m.gam, S_bar=m.S_bar, sig=m.sig, pi="exact") != m
    # K2 = 0.0224 / (sqrt(12) sig), against mpmath; the built-in one differs.
    t = ccmodel.truncated(m, order=4, terms=4, digits=20)
    value, radius = t.scalars["K2"]
    with mpmath.workdps(40):
        k2 = mpmath.mpf("0.0224") / (mpmath.sqrt(12) * mpmath.mpf("0.004330127"))
        assert abs(mpmath.mpf(value) - k2) <= mpmath.mpf(radius)
        single = ccmodel.truncated(order=4, terms=4, digits=20).scalars["K2"][0]
        assert abs(mpmath.mpf(single) - k2) > 1e-9
    # The program's table of --model decimal.
    rows = exact_csv(tmp_path, "--model", "decimal", "--order", "4", "--terms", "4", "--digits",
                     "20")
    assert t.values == tuple(row["uN_coefficient"] for row in rows)
    # u*(0) of the model as written lies about 1.2e-4 below the built-in one.
    below = ccmodel.solve(digits=10)(0.0) - ccmodel.solve(m, digits=10)(0.0)
    assert 1.1e-4 < below < 1.3e-4


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(model="double"), ValueError, "model: must be 'single' or 'decimal': 'double'"),
    (dict(model=None), TypeError, "model: must be 'single' or 'decimal', not NoneType"),
    (dict(model="decimal", pi="double"), ValueError, "pi: must be 'single' or 'exact'"),
])
def test_bad_presets_name_themselves(kwargs, error, message):
    with pytest.raises(error) as e:
        ccmodel.Model(**kwargs)
    assert str(e.value).startswith(message)


@pytest.mark.parametrize("model", [
    ccmodel.Model(),
    ccmodel.Model(gam=Fraction(1, 3), sig="0.01", pi="exact"),
    ccmodel.Model(bet=0.1, G=10**30, S_bar="-0.5"),
])
def test_a_model_s_repr_is_exact_and_reads_back(model):
    text = repr(model)
    assert text.startswith("ccmodel.Model(bet=")
    assert eval(text, {"ccmodel": ccmodel, "Fraction": Fraction}) == model
    assert pickle.loads(pickle.dumps(model)) == model
    assert hash(pickle.loads(pickle.dumps(model))) == hash(model)
    assert model != ccmodel.Model(gam=7)


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(gam="two"), ValueError, "gam: not a decimal number: two"),
    (dict(gam="2\0junk"), ValueError, "gam: not a decimal number: it holds a NUL character"),
    (dict(sig="0.01\0"), ValueError, "sig: not a decimal number: it holds a NUL character"),
    (dict(gam="\udc80"), ValueError, "gam: not a valid str (it has no UTF-8 form)"),
    (dict(gam=float("nan")), ValueError, "gam: not a finite number: nan"),
    (dict(G=float("inf")), ValueError, "G: not a finite number: inf"),
    (dict(G=np.float32("inf")), ValueError, "G: not a finite number: inf"),
    (dict(bet=Decimal("NaN")), ValueError, "bet: not a finite number"),
    (dict(gam=True), TypeError, "gam: must be a number, not bool"),
    (dict(gam=np.bool_(True)), TypeError, "gam: must be a number, not bool"),
    (dict(gam=[1]), TypeError, "gam: must be a str, int, float or Fraction, not list"),
    (dict(gam=1j), TypeError, "gam: must be a str, int, float or Fraction, not complex"),
    (dict(pi="double"), ValueError, "pi: must be 'single' or 'exact': 'double'"),
    (dict(pi="single\0x"), ValueError, "pi: must be 'single' or 'exact': 'single\\x00x'"),
    (dict(pi=1), TypeError, "pi: must be 'single' or 'exact', not int"),
])
def test_bad_parameters_name_themselves(kwargs, error, message):
    with pytest.raises(error) as e:
        ccmodel.Model(**kwargs)
    assert str(e.value).startswith(message)


@pytest.mark.parametrize("call, keyword", [
    (lambda: ccmodel.Model(rho=1), "rho"),
    (lambda: ccmodel.Model(**{"max-seconds": 5}), "max-seconds"),
    (lambda: ccmodel.Model(csv=1), "csv"),
    (lambda: ccmodel.Model(sweep="gam=1:2:3"), "sweep"),
    (lambda: ccmodel.solve(gam=3), "gam"),
    (lambda: ccmodel.solve(csv="x.csv"), "csv"),
    (lambda: ccmodel.truncated(sig=1), "sig"),
    (lambda: ccmodel.truncated(**{"max-seconds": 5}), "max-seconds"),
    (lambda: ccmodel.residual([1.0], [0.0], sig=1), "sig"),
    (lambda: ccmodel.sweep(None, {"gam": [1]}, csv="x.csv"), "csv"),
])
def test_only_documented_keywords_are_taken(call, keyword):
    with pytest.raises(TypeError) as e:
        call()
    assert keyword in str(e.value)


def test_a_model_is_given_positionally_only_as_the_model():
    with pytest.raises(TypeError):
        ccmodel.Model(2)  # keywords only
    with pytest.raises(TypeError) as e:
        ccmodel.solve("gam=2")
    assert str(e.value).startswith("model: must be a ccmodel.Model or None, not str")


# ------------------------------------------------------------------ u*

@pytest.fixture(scope="module", params=[{}, dict(gam=3, sig="0.01")], ids=["builtin", "gam3"])
def pair(request):
    """A model's u* at 20 digits, and the same model proven to 45."""
    model = ccmodel.Model(**request.param)
    return ccmodel.solve(model), ccmodel.solve(model, digits=45)


def chebyshev_sum(sol, x):
    """v(x) from v's exact Chebyshev coefficients, summed by mpmath at 400 bits."""
    with mpmath.workprec(400):
        t = mpmath.mpf(Fraction(x).numerator) / Fraction(x).denominator / mpmath.mpf("0.25")
        return sum(mpmath.mpf(Fraction(a).numerator) / Fraction(a).denominator *
                   mpmath.chebyt(k, t) for k, a in enumerate(sol.chebyshev))


def test_bounds_hold_u_star_proven_to_more_digits(pair):
    sol, fine = pair
    lo, hi = sol.bounds(POINTS)
    assert lo.dtype == hi.dtype == np.float64 and lo.shape == POINTS.shape
    for x, a, b, text in zip(POINTS, lo, hi, fine.decimal(POINTS)):
        low, high = digits_interval(str(text))
        assert len(str(text).split("e")[0]) >= 46  # 45 digits and the point
        assert Fraction(a) <= low and high <= Fraction(b), x
        assert (b - a) <= 1e-15 * abs(a), x


def test_bounds_hold_v_within_the_bound_summed_by_mpmath(pair):
    sol, _ = pair
    lo, hi = sol.bounds(POINTS)
    bound = Fraction(sol.sup_bound_text)
    assert bound <= Fraction(sol.sup_bound) and sol.sup_bound < 1e-20 * 75
    with mpmath.workprec(400):
        for x, a, b in zip(POINTS, lo, hi):
            v = chebyshev_sum(sol, float(x))
            assert mpmath.mpf(a) <= v - mpmath.mpf(bound.numerator) / bound.denominator
            assert v + mpmath.mpf(bound.numerator) / bound.denominator <= mpmath.mpf(b)
            # sol(x) is v(x), the nearest double.
            assert abs(sol(float(x)) - v) <= abs(v) * 2.0 ** -53


def test_the_point_value_and_the_digits_lie_in_the_bounds(pair):
    sol, _ = pair
    lo, hi = sol.bounds(POINTS)
    values = sol(POINTS)
    texts = sol.decimal(POINTS)
    assert values.shape == texts.shape == POINTS.shape
    for a, b, v, text in zip(lo, hi, values, texts):
        assert a <= v <= b
        low, high = digits_interval(str(text))
        assert low <= Fraction(b) and Fraction(a) <= high
        assert len(str(text).split("e")[0].replace(".", "")) >= 20


@pytest.mark.parametrize("x, kind", [
    (0.0, float), (0, float), (np.float64(0.1), float), (np.float32(-0.2), float),
    (np.array(0.1), np.ndarray), ([0.1], np.ndarray), ((0.1, 0.2), np.ndarray),
    (np.linspace(-0.25, 0.25, 6).reshape(2, 3), np.ndarray), (range(0, 1), np.ndarray),
])
def test_a_scalar_gives_scalars_and_an_array_its_shape(x, kind):
    sol = ccmodel.solve(digits=8)
    lo, hi = sol.bounds(x)
    assert type(lo) is kind and type(hi) is kind
    assert np.shape(lo) == np.shape(x)
    assert np.all(lo <= hi)
    assert type(sol(x)) is kind
    assert type(sol.decimal(x)) is (str if kind is float else np.ndarray)
    # Evaluated from the held coefficients: the same points give the same bits.
    assert np.array_equal(sol.bounds(x), sol.bounds(np.asarray(x, dtype=float)))


@pytest.mark.parametrize("x, error, message", [
    (0.3, ValueError, "x: must lie in [-0.25, 0.25]: 0.3"),
    ([0.0, -0.2500001], ValueError, "x: must lie in [-0.25, 0.25]: -0.2500001"),
    (float("nan"), ValueError, "x: must lie in [-0.25, 0.25]: nan"),
    (np.inf, ValueError, "x: must lie in [-0.25, 0.25]: inf"),
    ("0.1", TypeError, "x: must be real numbers, not <U3 (str)"),
    ([None], TypeError, "x: must be real numbers, not object (list)"),
    (1j, TypeError, "x: must be real numbers, not complex128 (complex)"),
    ([True], TypeError, "x: must be real numbers, not bool (list)"),
])
def test_bad_points_name_themselves(x, error, message):
    sol = ccmodel.solve(digits=5)
    for f in (sol.bounds, sol, sol.decimal):
        with pytest.raises(error) as e:
            f(x)
        assert str(e.value) == message


def test_the_ends_of_the_interval_are_inside():
    sol = ccmodel.solve(digits=8)
    lo, hi = sol.bounds([-0.25, 0.25])
    assert np.all(np.isfinite(lo)) and np.all(lo <= hi)


def test_taylor_coefficients_hold_those_of_a_finer_v_summed_by_mpmath():
    sol = ccmodel.solve()
    lo, hi = sol.taylor(8)
    assert lo.shape == hi.shape == (8,)
    # The Taylor coefficients of the 30-digit solution's v, from its Chebyshev
    # form (T_k(x / r) expanded), are u*'s far within the 20-digit balls
    # (v's of the 20-digit solution itself are not, from order 6 on).
    finer = ccmodel.solve(digits=30)
    with mpmath.workprec(400):
        coefficients = [mpmath.mpf(0)] * 8
        for k, a in enumerate(finer.chebyshev):
            q = Fraction(a)
            t = mpmath.taylor(lambda x: mpmath.chebyt(k, x / mpmath.mpf("0.25")), 0, 7)
            for j in range(8):
                coefficients[j] += mpmath.mpf(q.numerator) / q.denominator * t[j]
        for j in range(8):
            assert mpmath.mpf(lo[j]) <= coefficients[j] <= mpmath.mpf(hi[j]), j
    # Coefficient 0 is u*(0), held as tightly as bounds(0) holds it.
    a, b = sol.bounds(0.0)
    assert a <= lo[0] <= hi[0] <= b
    # The balls widen with the order.
    assert (hi[7] - lo[7]) >= (hi[1] - lo[1])


@pytest.mark.parametrize("n, error, message", [
    (0, ValueError, "n: must be from 1 to 501: 0"),
    (502, ValueError, "n: must be from 1 to 501: 502"),
    (2.0, TypeError, "n: must be an int, not float"),
    ("3", TypeError, "n: must be an int, not str"),
])
def test_bad_taylor_lengths(n, error, message):
    with pytest.raises(error) as e:
        ccmodel.solve(digits=5).taylor(n)
    assert str(e.value) == message


def test_a_solution_keeps_what_it_proved():
    model = ccmodel.Model(gam=3, sig="0.01")
    sol = ccmodel.solve(model, digits=12)
    assert sol.model == model
    assert sol.digits == 12 and sol.precision >= 128
    assert len(sol.chebyshev) == sol.degree + 1
    # The coefficients are exact: their decimals are the binary numbers.
    for a in sol.chebyshev:
        q = Fraction(a)
        assert q.denominator & (q.denominator - 1) == 0
    assert 0 < sol.residual_bound and 0 < sol.sup_bound < 1e-12 * 75
    assert set(sol.scalars) == {"phi", "c", "K0", "K1", "K2", "K3"}
    assert repr(sol).startswith("ccmodel.Solution(digits=12, degree=%d" % sol.degree)
    # Fewer digits: a proof of its own that holds the same u*.
    low = ccmodel.solve(model, digits=8)
    assert low.degree < sol.degree
    a, b = sol.bounds(POINTS)
    c, d = low.bounds(POINTS)
    assert np.all(c <= b) and np.all(a <= d)


def test_gam_as_a_numpy_float():
    a = ccmodel.solve(ccmodel.Model(gam=np.float64(3.0), sig="0.01"), digits=10)
    b = ccmodel.solve(ccmodel.Model(gam=3, sig="0.01"), digits=10)
    assert np.array_equal(a.bounds(POINTS), b.bounds(POINTS))


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(model=ccmodel.Model(bet="1.2")), ccmodel.NotContractionError,
     "--equation needs |K3| < 1, so that the equation contracts; K3 = [1.19811"),
    (dict(digits=30, max_degree=20), ccmodel.NotCertifiedError,
     "30 digits need a degree above 20"),
    (dict(max_degree=0), ValueError, "max_degree: must be from 1 to 2000: 0"),
    (dict(digits=0), ValueError, "digits: must be from 1 to 2000: 0"),
    (dict(digits="20"), TypeError, "digits: must be an int, not str"),
    (dict(digits=True), TypeError, "digits: must be an int, not bool"),
    (dict(digits=10**30), ValueError, "digits: out of range"),
    (dict(model=ccmodel.Model(sig="0")), ccmodel.DomainError, "sig must not be zero"),
    (dict(model=ccmodel.Model(gam="-1")), ccmodel.DomainError,
     "gam must be positive, so that 1 - phi = gam sig^2/S_bar^2 > 0"),
    (dict(digits=2000), ccmodel.NotCertifiedError, "2000 digits need a degree above 400"),
    (dict(max_seconds=-1), ValueError, "max_seconds: must be from 0 to 1e9 seconds: -1"),
    (dict(max_seconds=float("nan")), ValueError, "max_seconds: must be from 0 to 1e9 seconds"),
    (dict(max_seconds="1"), TypeError, "max_seconds: must be a number of seconds or None"),
    (dict(digits=100, max_seconds=0.2), ccmodel.NotCertifiedError,
     "the time limit of 0.2 s (--max-seconds) was reached"),
])
def test_solve_errors(kwargs, error, message):
    with pytest.raises(error) as e:
        ccmodel.solve(**kwargs)
    assert str(e.value).startswith(message)
    # A model outside the domain is not reported as a failed contraction.
    assert (type(e.value) is ccmodel.NotContractionError) == (error is ccmodel.NotContractionError)


def test_error_classes():
    assert issubclass(ccmodel.DomainError, ValueError)
    assert issubclass(ccmodel.NotContractionError, ccmodel.DomainError)
    assert issubclass(ccmodel.NotCertifiedError, ArithmeticError)


# ------------------------------------------------------------------ the truncated system

@pytest.mark.parametrize("case, model", [
    (dict(order=6, terms=6, digits=10), dict(gam="2.5")),
    (dict(order=12, terms=20, digits=25), dict(sig="0.005", pi="exact")),
    (dict(order=0, terms=0, digits=5), {}),
])
def test_truncated_is_the_program_s_table(tmp_path, case, model):
    t = ccmodel.truncated(ccmodel.Model(**model), **case)
    args = []
    for name, value in {**case, **model}.items():
        args += ["--" + name, str(value)]
    rows = exact_csv(tmp_path, *args)
    assert t.values == tuple(row["uN_coefficient"] for row in rows)
    assert t.radii == tuple(row["radius"] for row in rows)
    assert t.order == case["order"] and t.digits == case["digits"] and t.terms == case["terms"]
    # The bounds hold value +- radius, and the point values lie in them.
    lo, hi = t.bounds()
    assert len(lo) == case["order"] + 1
    for v, r, a, b, c in zip(t.values, t.radii, lo, hi, t.coefficients):
        assert Fraction(a) <= Fraction(v) + Fraction(r) and Fraction(v) - Fraction(r) <= Fraction(b)
        assert a <= c <= b


def test_truncated_scalars_and_precision():
    t = ccmodel.truncated(order=4, terms=4, digits=8)
    assert set(t.scalars) == {"phi", "c", "K0", "K1", "K2", "K3"}
    value, radius = t.scalars["K3"]
    assert value.startswith("9.884455971104")
    assert float(radius) < 1e-30
    assert t.precision == 128
    assert t.model == ccmodel.Model()


def test_a_float_parameter_is_its_binary_value():
    small = dict(order=3, terms=3, digits=8)
    assert ccmodel.truncated(ccmodel.Model(gam=0.5), **small).values == \
        ccmodel.truncated(ccmodel.Model(gam="0.5"), **small).values
    assert ccmodel.truncated(ccmodel.Model(gam=0.1), **small).values != \
        ccmodel.truncated(ccmodel.Model(gam="0.1"), **small).values
    assert ccmodel.truncated(ccmodel.Model(gam=Fraction(1, 10)), **small).values == \
        ccmodel.truncated(ccmodel.Model(gam="0.1"), **small).values


def test_values_hold_every_digit_as_mpmath_reads_them():
    t = ccmodel.truncated(order=3, terms=3, digits=30)
    with mpmath.workdps(120):
        for text in t.values:
            assert mpmath.mpf(text) == mpmath.mpf(Fraction(text).numerator) / \
                Fraction(text).denominator


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(model=ccmodel.Model(sig="0")), ccmodel.DomainError, "sig must not be zero"),
    (dict(model=ccmodel.Model(S_bar=0)), ccmodel.DomainError, "S_bar must not be zero"),
    (dict(model=ccmodel.Model(S_bar="1.5")), ccmodel.DomainError,
     "lambda(x) = c sqrt(1 - 2x) - sig must be positive on [-0.25, 0.25]; lambda(0.25) = ["),
    (dict(order=501), ValueError, "order: must be from 0 to 500: 501"),
    (dict(terms=-2), ValueError, "terms: must be from 0 to 500: -2"),
    (dict(digits=0), ValueError, "digits: must be from 1 to 2000: 0"),
    (dict(order=3.0), TypeError, "order: must be an int, not float"),
    (dict(order=50, terms=-1, digits=1000, max_seconds=0.2), ccmodel.NotCertifiedError,
     "the time limit of 0.2 s (--max-seconds) was reached"),
])
def test_truncated_errors(kwargs, error, message):
    with pytest.raises(error) as e:
        ccmodel.truncated(**{**dict(order=3, terms=3, digits=5), **kwargs})
    assert str(e.value).startswith(message)


# ------------------------------------------------------------------ the check

def test_residual_is_the_check_of_cc_model_exact(tmp_path):
    # cc_model_exact --check evaluates the printed polynomial from the
    # printed fields; at x = 0 (point 10 of 21) the points agree exactly.
    out = tmp_path / "check.csv"
    subprocess.run([EXACT, "--check", str(out)], check=True, stdout=subprocess.DEVNULL)
    with open(out, newline="") as f:
        rows = list(csv.DictReader(f))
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
    rc = ccmodel.residual(ccmodel.truncated(digits=20).values, x)
    assert max(rc["residual_bound"]) < 1e-7
    assert rc["residual_bound"][3] < 1e-30
    # Decimal strings, ints, Fractions and floats that are the same number agree.
    same = [["1", "0.5"], [1, Fraction(1, 2)], np.array([1.0, 0.5]), [np.float32(1), 0.5]]
    results = [ccmodel.residual(c, [0.1])["residual"] for c in same]
    assert all(r == results[0] for r in results)
    # A scalar x is one point.
    assert ccmodel.residual(u, 0.0)["residual"] == ccmodel.residual(u, [0.0])["residual"]


def test_residual_known_only_as_a_bound_has_no_value():
    # The truncated system's decimals at x = 0 miss the equation by about
    # 3e-39; at 20 digits that is known, while the rounding of those
    # decimals at the few bits of digits=1 hides it: only a bound remains,
    # and it is no value.
    v = ccmodel.truncated(digits=20).values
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
    ([], [0.0], {}, ValueError, "coefficients: none to check"),
    ([1.0], [0.25], {}, ValueError, "x: must lie in (-0.25, 0.25): 0.25"),
    ([1.0], [float("nan")], {}, ValueError, "x: must lie in (-0.25, 0.25): nan"),
    ([1.0], [[0.0]], {}, ValueError, "x: must be a number or one-dimensional"),
    (["1x"], [0.0], {}, ValueError, "coefficients[0]: not a decimal number: 1x"),
    ([1.0, "1\0"], [0.0], {}, ValueError, "coefficients[1]: not a decimal number: it holds a NUL"),
    ([float("inf")], [0.0], {}, ValueError, "coefficients[0]: not a finite number: inf"),
    ([None], [0.0], {}, TypeError, "coefficients[0]: must be a str, int, float or Fraction, "
     "not NoneType"),
    (["\udc80"], [0.0], {}, ValueError, "coefficients[0]: not a valid str"),
    ("1.0", [0.0], {}, TypeError, "coefficients: must be a sequence of numbers, not str"),
    (1.0, [0.0], {}, TypeError, "coefficients: must be a sequence of numbers, not float"),
    ([1.0], ["0"], {}, TypeError, "x: must be real numbers"),
    ([1.0], [0.0], dict(model=ccmodel.Model(sig=0)), ccmodel.DomainError,
     "sig must not be zero"),
    ([1.0], [0.0], dict(digits=3000), ValueError, "digits: must be from 1 to 2000: 3000"),
])
def test_residual_errors(coefficients, x, kwargs, error, message):
    with pytest.raises(error) as e:
        ccmodel.residual(coefficients, x, **kwargs)
    assert str(e.value).startswith(message)


# ------------------------------------------------------------------ installed by CMake

def test_cmake_install_puts_the_package_under_the_prefix(tmp_path):
    subprocess.run(["cmake", "--install", os.environ["CC_MODEL_BUILD_DIR"], "--prefix",
                    str(tmp_path)], check=True, stdout=subprocess.DEVNULL)
    site = tmp_path / os.environ["CC_MODEL_PYTHON_DIR"]
    assert sorted(p.name for p in (site / "ccmodel").iterdir() if p.suffix != ".so") == \
        ["__init__.py", "__init__.pyi", "py.typed"]
    env = dict(os.environ, PYTHONPATH=str(site))
    r = subprocess.run([sys.executable, "-c",
                        "import ccmodel; print(ccmodel.__file__); print(ccmodel.faithful()[0]); "
                        "print(ccmodel.__version__)"],
                       env=env, cwd=tmp_path, capture_output=True, text=True, check=True)
    where, first, version = r.stdout.split()
    assert where.startswith(str(site))
    assert float(first) == ccmodel.faithful()[0]
    assert version == ccmodel.__version__
    assert (tmp_path / "bin" / "cc_model_exact").exists()

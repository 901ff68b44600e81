"""du*/dp (Solution.derivative), u* over a box of one parameter (a Model with
an interval) and a sweep of boxes, against point solutions."""

import pickle
from decimal import Decimal, getcontext
from fractions import Fraction

import pytest

import ccmodel

getcontext().prec = 50


def value_at(model, x, digits=30):
    """u*(x) to `digits` digits, as a Decimal."""
    return Decimal(ccmodel.solve(model, digits=digits).decimal(x))


@pytest.mark.parametrize(
    "parameter, given",
    [("gam", {}), ("sig", {"sig": "0.005"}), ("bet", {})],
)
def test_derivative_holds_the_difference_of_point_solutions(parameter, given):
    model = ccmodel.Model(**given)
    w = ccmodel.solve(model, digits=10).derivative(parameter)
    assert w.parameter == parameter and w.digits == 10
    p = Fraction(getattr(model, parameter))
    delta = p * Fraction(1, 10**12)
    for x in (-0.25, 0.0, 0.2):
        up = value_at(ccmodel.Model(**{**given, parameter: p + delta}), x)
        down = value_at(ccmodel.Model(**{**given, parameter: p - delta}), x)
        fd = (up - down) / (2 * Decimal(delta.numerator) / Decimal(delta.denominator))
        lo, hi = w.bounds(x)
        slack = abs(fd) * Decimal("1e-15")
        assert Decimal(lo) - slack <= fd <= Decimal(hi) + slack, (x, lo, hi, fd)
        assert hi - lo <= abs(float(fd)) * 3e-10


def test_box_holds_the_point_solutions_and_is_narrow():
    box = ccmodel.solve_box(ccmodel.Model(gam=("2.99", "3.01"), sig="0.01"), digits=6)
    assert box.parameter == "gam" and box.interval == (Fraction(299, 100), Fraction(301, 100))
    lo, hi = box.bounds(0.0)
    points = [value_at(ccmodel.Model(gam=g, sig="0.01"), 0.0, 12) for g in ("2.99", "3", "3.01")]
    for u in points:
        assert Decimal(lo) <= u <= Decimal(hi)
    spread = max(points) - min(points)
    assert Decimal(hi) - Decimal(lo) <= 3 * spread + Decimal("1e-6")


def test_sweep_of_boxes_tiles_the_values_and_holds_a_point():
    rows = ccmodel.sweep(ccmodel.Model(), {"gam": ["2", "2.5", "3"]}, digits=6, intervals=True)
    assert rows["box_lo"].tolist() == [2.0, 2.5] and rows["box_hi"].tolist() == [2.5, 3.0]
    assert rows["status"].tolist() == ["ok", "ok"]
    u = value_at(ccmodel.Model(gam="2.6"), 0.0, 12)
    assert Decimal(rows["lo"][1]) <= u <= Decimal(rows["hi"][1])


def test_a_model_with_an_interval_is_held_and_kept():
    m = ccmodel.Model(gam=("2.99", "3.01"))
    assert m.gam == (Fraction(299, 100), Fraction(301, 100))
    assert pickle.loads(pickle.dumps(m)) == m
    assert "gam=('2.99', '3.01')" in repr(m)
    assert m != ccmodel.Model(gam="3")


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: ccmodel.Model(gam=("1", "2", "3")), "two values"),
        (lambda: ccmodel.Model(gam=("3", "2")), "lo < hi"),
        (lambda: ccmodel.Model(gam=("2", "3"), sig=("0.004", "0.005")), "only one parameter"),
        (lambda: ccmodel.sweep(ccmodel.Model(gam=("2", "3")), {"sig": ["0.004"]}), "solve_box()"),
        (lambda: ccmodel.truncated(ccmodel.Model(gam=("2", "3"))), "solve_box()"),
        (lambda: ccmodel.solve(ccmodel.Model(gam=("2", "3"))), "solve_box()"),
        (lambda: ccmodel.solve_box(ccmodel.Model()), "needs a Model with one parameter"),
        (lambda: ccmodel.solve(digits=6).derivative("x"), "not a parameter"),
        (lambda: ccmodel.sweep(None, {"gam": ["3", "2"]}, intervals=True), "must increase"),
        (lambda: ccmodel.sweep(None, {"gam": ["2", "3"]}, "K3", intervals=True), "ustar0"),
    ],
)
def test_bad_requests_are_refused(call, error):
    with pytest.raises(ValueError, match=error.replace("(", r"\(").replace(")", r"\)")):
        call()


def test_a_box_where_the_contraction_fails_is_refused():
    with pytest.raises(ccmodel.NotContractionError, match="K3"):
        ccmodel.solve_box(ccmodel.Model(bet=("1.0015", "1.002")), digits=6)

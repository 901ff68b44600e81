# The types of the package ccmodel (its extension ccmodel._core).
from decimal import Decimal
from fractions import Fraction
from typing import Any, Literal, Mapping, Sequence, TypedDict, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str
__all__ = [
    "BoxSolution",
    "Derivative",
    "DomainError",
    "Model",
    "NotCertifiedError",
    "NotContractionError",
    "Solution",
    "Truncated",
    "__version__",
    "faithful",
    "residual",
    "solve",
    "solve_box",
    "sweep",
    "sweep_size",
    "sweep_values",
    "truncated",
]

# A parameter's value: a str is the decimal it writes, any other number the
# exact rational it is.
_ParameterValue = Union[str, int, float, Fraction, Decimal, np.integer[Any], np.floating[Any]]
# A parameter given to a Model: a value, or an interval (lo, hi) of values
# (one parameter at most), solved over the whole box.
_ParameterGiven = Union[_ParameterValue, tuple[_ParameterValue, _ParameterValue]]
_ParameterHeld = Union[Fraction, tuple[Fraction, Fraction]]
# A point: a real number taken as the exact double it is.
_Scalar = Union[float, int, np.floating[Any], np.integer[Any]]
_Points = Union[npt.NDArray[Any], Sequence[Any]]
_FloatArray = npt.NDArray[np.float64]
# One swept parameter's values: numbers or decimal str, or "FROM:TO:COUNT".
_AxisValues = Union[str, npt.NDArray[Any], Sequence[_ParameterValue]]
_Axes = Union[Mapping[str, _AxisValues], Sequence[str]]

class DomainError(ValueError): ...
class NotContractionError(DomainError): ...
class NotCertifiedError(ArithmeticError): ...

class Model:
    def __init__(
        self,
        *,
        bet: _ParameterGiven | None = None,
        G: _ParameterGiven | None = None,
        gam: _ParameterGiven | None = None,
        S_bar: _ParameterGiven | None = None,
        sig: _ParameterGiven | None = None,
        pi: Literal["single", "exact"] | None = None,
        model: Literal["single", "decimal"] = "single",
    ) -> None: ...
    @property
    def bet(self) -> _ParameterHeld: ...
    @property
    def G(self) -> _ParameterHeld: ...
    @property
    def gam(self) -> _ParameterHeld: ...
    @property
    def S_bar(self) -> _ParameterHeld: ...
    @property
    def sig(self) -> _ParameterHeld: ...
    @property
    def pi(self) -> Literal["single", "exact"]: ...
    @property
    def model(self) -> Literal["single", "decimal"]: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class Solution:
    @overload
    def bounds(self, x: _Scalar) -> tuple[float, float]: ...
    @overload
    def bounds(self, x: _Points) -> tuple[_FloatArray, _FloatArray]: ...
    @overload
    def __call__(self, x: _Scalar) -> float: ...
    @overload
    def __call__(self, x: _Points) -> _FloatArray: ...
    @overload
    def decimal(self, x: _Scalar) -> str: ...
    @overload
    def decimal(self, x: _Points) -> npt.NDArray[np.str_]: ...
    def taylor(self, n: int) -> tuple[_FloatArray, _FloatArray]: ...
    @property
    def sup_bound(self) -> float: ...
    @property
    def sup_bound_text(self) -> str: ...
    @property
    def residual_bound(self) -> float: ...
    @property
    def degree(self) -> int: ...
    @property
    def precision(self) -> int: ...
    @property
    def digits(self) -> int: ...
    @property
    def chebyshev(self) -> tuple[str, ...]: ...
    @property
    def scalars(self) -> dict[str, tuple[str, str]]: ...
    @property
    def model(self) -> Model: ...
    def derivative(self, parameter: str, max_seconds: float | None = None) -> Derivative: ...

class Derivative:
    @overload
    def bounds(self, x: _Scalar) -> tuple[float, float]: ...
    @overload
    def bounds(self, x: _Points) -> tuple[_FloatArray, _FloatArray]: ...
    @property
    def parameter(self) -> str: ...
    @property
    def digits(self) -> int: ...
    @property
    def degree(self) -> int: ...
    @property
    def sup_bound(self) -> float: ...
    @property
    def model(self) -> Model: ...

class BoxSolution:
    @overload
    def bounds(self, x: _Scalar) -> tuple[float, float]: ...
    @overload
    def bounds(self, x: _Points) -> tuple[_FloatArray, _FloatArray]: ...
    @property
    def parameter(self) -> str: ...
    @property
    def interval(self) -> tuple[Fraction, Fraction]: ...
    @property
    def pieces(self) -> int: ...
    @property
    def model(self) -> Model: ...

class Truncated:
    @property
    def values(self) -> tuple[str, ...]: ...
    @property
    def radii(self) -> tuple[str, ...]: ...
    def bounds(self) -> tuple[_FloatArray, _FloatArray]: ...
    @property
    def coefficients(self) -> _FloatArray: ...
    @property
    def scalars(self) -> dict[str, tuple[str, str]]: ...
    @property
    def precision(self) -> int: ...
    @property
    def order(self) -> int: ...
    @property
    def terms(self) -> int: ...
    @property
    def digits(self) -> int: ...
    @property
    def model(self) -> Model: ...

class _Residuals(TypedDict):
    x: _FloatArray
    residual: list[str | None]
    u: list[str]
    residual_bound: _FloatArray
    u_mid: _FloatArray
    known: npt.NDArray[np.bool_]
    prec: int

def solve(
    model: Model | None = None,
    digits: int = 20,
    max_seconds: float | None = None,
    *,
    max_degree: int = 400,
) -> Solution: ...
def solve_box(
    model: Model,
    digits: int = 20,
    max_seconds: float | None = None,
    *,
    max_degree: int = 400,
) -> BoxSolution: ...
def truncated(
    model: Model | None = None,
    order: int = 50,
    terms: int = -1,
    digits: int = 20,
    max_seconds: float | None = None,
) -> Truncated: ...
def residual(
    coefficients: Sequence[_ParameterValue] | npt.NDArray[Any],
    x: _Scalar | _Points,
    model: Model | None = None,
    digits: int = 20,
    max_seconds: float | None = None,
) -> _Residuals: ...
def faithful() -> _FloatArray: ...
def sweep(
    model: Model | None,
    axes: _Axes,
    quantity: str = "ustar0",
    *,
    route: Literal["equation", "truncated"] | None = None,
    digits: int = 20,
    order: int | None = None,
    terms: int | None = None,
    max_degree: int | None = None,
    max_seconds: float | None = None,
    jobs: int | None = None,
    sets: range | None = None,
    intervals: bool = False,
) -> npt.NDArray[np.void]: ...
def sweep_size(axes: _Axes) -> int: ...
def sweep_values(axis: str) -> list[tuple[str, Fraction]]: ...

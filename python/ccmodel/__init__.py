"""u* of the model's functional equation, proven, and the model's truncated
Taylor system, certified, in ball arithmetic; cc_model's own coefficients.

    >>> import ccmodel, numpy as np
    >>> sol = ccmodel.solve(ccmodel.Model(gam=3, sig="0.01"))
    >>> lo, hi = sol.bounds(np.linspace(-0.25, 0.25, 5))   # lo <= u*(x) <= hi
    >>> rows = ccmodel.sweep(ccmodel.Model(sig="0.01"), {"gam": np.linspace(2, 4, 9)})

See docs/python.md of the project.
"""

from ccmodel._core import (
    BoxSolution,
    Derivative,
    DomainError,
    Model,
    NotCertifiedError,
    NotContractionError,
    Solution,
    Truncated,
    __version__,
    faithful,
    residual,
    solve,
    solve_box,
    sweep,
    sweep_size,
    sweep_values,
    truncated,
)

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

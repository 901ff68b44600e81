// The expected value W(x) = E[ubar(psi(x) + lambda(x) eps)] of the model's
// equation for a polynomial u, and the relative residual of the equation,
// in ball arithmetic.
//
// The density is exp(-z^2/2) / sqrt(2 pi_m) with pi_m = model.pi. When pi_m is
// not pi it integrates to s = sqrt(pi / pi_m) instead of 1; the distribution
// function keeps its midpoint, Phi_m(z) = 1/2 + s (Phi(z) - 1/2), that is erf
// scaled by s, so the inside integral is s times the true one and a tail
// P(Y >= r) = (s erfc(b / sqrt 2) + 1 - s) / 2. A constant u then still has
// W = u, and with pi_m = pi everything is the standard normal distribution.
#pragma once

#include <arb.h>

#include <functional>

#include "exact/proof/ball.h"
#include "exact/proof/model.h"

namespace ccm_exact {

// lambda(x) = c sqrt(1 - 2x) - sig and psi(x) = phi x + a lambda(x) at a
// real point (model_functions.h).
void model_lambda_psi(arb_t lambda, arb_t psi, const arb_t x, const Scalars& model, slong prec);

// W(x) for u(y) = u[0] + u[1] y + ... + u[len-1] y^(len-1): the integral of u
// over (-r, r) against the density of mean psi(x) and deviation lambda(x),
// plus u(r) and u(-r) times the two tail probabilities. Works internally at
// more bits than prec, as many as it takes; returns 1 when w is certified to
// prec bits relative, 0 when the input balls do not allow that.
//   u = {1}: w = 1 (to the last bit) for any x and pi_m.
int expected_value(arb_t w, arb_srcptr u, slong len, const arb_t x, const Scalars& model,
                   slong prec);

// The relative residual r(x) and u(x) in plain ball arithmetic, the balls
// of u and x carried through W: enough where they are narrow. Returns 1 when
// r is certified to 20 bits relative or to an absolute 2^-prec, 0 when the
// input balls do not allow that (the caller then knows only the ball).
// The check itself uses the form below.
//   u = the built-in model's printed coefficients, x = 0: 1, r = 3.0e-12
int relative_residual(arb_t residual, arb_t ux, arb_srcptr u, slong len, const arb_t x,
                      const Scalars& model, slong prec);

// The model's scalars at a working precision, for a check that raises it.
// Returns false when they cannot be formed.
//   [&](Scalars& sc, slong prec) { return model_scalars(sc, p, pi, nullptr, prec) == Status::ok; }
using ScalarsAt = std::function<bool(Scalars& out, slong prec)>;

// What a check knows of the relative residual
//   r(x) = (u(x) - exp(-gam x) - K3 W(x)) / |u(x)|
// of every polynomial whose coefficients lie in given balls.
struct Residual {
  Ball u;              // contains u(x)
  Ball value;          // contains r(x)
  bool known = false;  // value has at least two significant digits; if not,
                       // only |r(x)| <= the upper bound of |value| is known
  slong prec = 0;      // the working precision of the last evaluation
};

// r(x) for u(y) = u[0] + ... + u[len-1] y^(len-1) with ball coefficients and
// the exact point x. Two steps, so that the balls do not widen through the
// cancellations of W:
//   1. the residual of the polynomial of the midpoints (exact numbers), whose
//      ball holds only the rounding at the working precision;
//   2. the radii's effect added as a bound: with d = u - mid, |d_k| <= rad_k,
//      |d(x) - K3 W[d](x)| <= sum rad_k |x|^k + |K3| (s + |1 - s|) sum rad_k r^k,
//      since W is an average whose weights have total absolute mass
//      s + |1 - s| (1 when the density's mass s <= 1).
// The working precision starts at prec and doubles up to max_prec until the
// value is known to two digits, or the rounding is below a quarter of the
// radii's effect (more bits would not tell more), or max_prec is reached.
//   the built-in model's certified polynomial at x = 0: known, about -1e-20
Residual relative_residual(arb_srcptr u, slong len, const Rational& x, const ScalarsAt& scalars,
                           slong prec, slong max_prec);

}  // namespace ccm_exact

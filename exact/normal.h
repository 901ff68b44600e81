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

#include "exact/check.h"

namespace ccm_exact {

// lambda(x) = c sqrt(1 - 2x) - sig and psi(x) = phi x + a lambda(x).
void model_lambda_psi(arb_t lambda, arb_t psi, const arb_t x, const Scalars& model, slong prec);

// W(x) for u(y) = u[0] + u[1] y + ... + u[len-1] y^(len-1): the integral of u
// over (-r, r) against the density of mean psi(x) and deviation lambda(x),
// plus u(r) and u(-r) times the two tail probabilities. Works internally at
// more bits than prec, as many as it takes; returns 1 when w is certified to
// prec bits relative, 0 when the input balls do not allow that.
//   u = {1}: w = 1 (to the last bit) for any x and pi_m.
int expected_value(arb_t w, arb_srcptr u, slong len, const arb_t x, const Scalars& model,
                   slong prec);

// The relative residual (u(x) - exp(-gam x) - K3 W(x)) / |u(x)| and u(x).
// Returns 1 when the residual is certified to 20 bits relative or to an
// absolute 2^-prec, 0 when the input balls do not allow that.
int relative_residual(arb_t residual, arb_t ux, arb_srcptr u, slong len, const arb_t x,
                      const Scalars& model, slong prec);

}  // namespace ccm_exact

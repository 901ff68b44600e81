// How much W smooths a bounded function: bounds on the Taylor coefficients
// of W[f] at a point that hold for every f with |f| <= 1 on [-r, r], in the
// real variable (no complex continuation, whose weight bound grows as
// exp(Im(w)^2 / 2) where lambda is small).
//
// W[f](x) = s E[f(clamp(psi(x) + lambda(x) Z))] + (1 - s) (f(r) + f(-r)) / 2,
// Z standard normal (normal.h); only the first part depends on x. With
// y = psi(x0) + lambda(x0) w, x = x0 + e,
//   alpha(e) = (psi(x) - psi(x0)) / lambda(x0),
//   beta(e) = (lambda(x) - lambda(x0)) / lambda(x0),
// the density of y at x over the standard one at x0 is that of
// N(alpha, (1 + beta)^2) over phi(w),
//   H(e, w) = exp(w^2 / 2 - (w - alpha)^2 / (2 (1 + beta)^2)) / (1 + beta),
// so E[f(clamp(y))] at x = int f(clamp(psi(x0) + lambda(x0) w)) H(e, w) phi(w) dw
// and its coefficient of e^k is E[f(...) P_k(Z)] with P_k = [e^k] H, a
// polynomial of degree 2k in w. By Cauchy-Schwarz
//   |[e^k] W[f](x0)| <= s sup |f| sqrt(E[P_k(Z)^2]),  k >= 1,
// and E[P_k(Z)^2] = sum_n c_n^2 n! for P_k = sum_n c_n He_n in the Hermite
// polynomials, which the computation uses throughout (w He_n = He_{n+1} +
// n He_{n-1}), so no sum cancels at the end.
#pragma once

#include "exact/proof/ball.h"
#include "exact/proof/model_functions.h"

namespace ccm_exact {

// out[k] = s sqrt(E[P_k(Z)^2]) for 1 <= k < len and out[0] = 1, upper bounds
// (radius 0) on |[e^k] W[f](x0)| for every f with |f| <= 1 on [-r, r]; x0 in
// [-r, r] with lambda(x0) > 0. Returns false when prec does not decide
// lambda(x0) > 0.
//   k = 1: s sqrt(alpha_1^2 + 2 beta_1^2), alpha_1 = psi'(x0) / lambda(x0),
//   beta_1 = lambda'(x0) / lambda(x0)
[[nodiscard]] bool smoothing_bounds(arb_ptr out, const arb_t x0, slong len, const EquationModel& m,
                                    slong prec);

}  // namespace ccm_exact

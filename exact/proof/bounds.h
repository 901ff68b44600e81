// The inequalities that prove u*, each a function that states one and
// computes its side of it:
//   - the Cauchy tail: the rest of a Taylor series from a bound M on a box;
//   - the box bound: that M, for the residual rho and for v;
//   - the weights' bound: |W[f](z)| on a complex box (box_weights);
//   - the contraction: 1 - |K3| > 0 and sup |v - u*| <= sup |rho| / (1 - |K3|);
//   - the sup of a polynomial from its values on a grid (Bernstein);
//   - the defect bound: sup |v - u*| through a finer polynomial v2,
//     sup |v2 - v| + sup |rho2| / (1 - |K3|).
// Here v(z) = sum_j a_j T_j(z / r) and rho = v - exp(-gam z) - K3 W[v], with
// W as in residual_bound.h.
#pragma once

#include <string>

#include "exact/proof/ball.h"
#include "exact/proof/model.h"
#include "exact/proof/model_functions.h"

namespace ccm_exact {

// The Cauchy ratio q = h / R = 2^-kCauchyRatioLog2 = 1/8: a piece of
// half-width h is bounded through the Taylor series at its centre and the
// sup of |rho| on the box of radius R = h / q about it.
constexpr slong kCauchyRatioLog2 = 3;

// q = 2^-kCauchyRatioLog2, exactly.
//   q = 0.125
void cauchy_ratio(arb_t q);

// The Cauchy tail: for f = sum_k c_k (z - x0)^k analytic on the disk
// |z - x0| <= R with |f| <= M there (M of box_bound, on a box that holds the
// disk), Cauchy's estimate |c_k| <= M / R^k gives
//   |sum_{k>=K} c_k (x - x0)^k| <= M q^K / (1 - q)  for |x - x0| <= h = q R.
// out = q^K / (1 - q), the factor of M, for 0 < q < 1.
//   q = 1/8, K = 1: out = 1/7
void cauchy_tail(arb_t out, const arb_t q, slong K, slong prec);

// The same tail from K = 0 on at the Cauchy ratio, M / (1 - q), as
// M 2^L / (2^L - 1) with L = kCauchyRatioLog2; cauchy_terms scales it by q^K.
//   M = 7: out = 8
void cauchy_sum(arb_t out, const arb_t M, slong prec);

// The least K in 1..cap with sum q^K <= goal, q the Cauchy ratio and sum
// from cauchy_sum: the Taylor terms after which the Cauchy tail is at most
// goal. cap + 1 when no K <= cap will do.
//   sum = 8, goal = 1/8: K = 2
[[nodiscard]] slong cauchy_terms(const arb_t sum, const arb_t goal, slong cap);

// The box bound, the M of every Cauchy tail of the proof: upper bounds on
// |rho(z)| and |v(z)| for every z in the box x0 +- R (real part), [-R, R]
// (imaginary part), which holds the disk |z - x0| <= R. Each term is bounded
// on its own, with no cancellation:
//   |v(z)| <= v_max = sum_j |a_j| rho_t^j,  rho_t = alpha + sqrt(alpha^2 - 1),
//     alpha = (|t - 1| + |t + 1|) / 2, t = z / r (|T_j(t)| <= rho_t^j);
//   |rho(z)| <= v_max + |exp(-gam z)|
//       + |K3| (s 2r sum_j |a_j| sup_y |g| + |v(r)| |P+| + |v(-r)| |P-|),
// with the weights' bounds of box_weights on the box. Returns false where
// the box leaves the region where rho is analytic (as box_weights);
// rho_max and v_max are then not set.
//   a = {1}: v_max = 1
[[nodiscard]] bool box_bound(arb_t rho_max, arb_t v_max, arb_srcptr a, slong n1, const arb_t x0,
                             const arb_t R, const EquationModel& m, slong prec);

// The weights' part of the box bound, which depends on the box alone:
// upper bounds on sup_y |g|, |P+| and |P-| for complex z in the box x0 +- R
// (real part), [-R, R] (imaginary part), g the density of mean psi(z) and
// deviation lambda(z) and P+- the tails (model_functions.h), so that
// |W[f](z)| <= (s 2r sup_y |g| + |P+| + |P-|) sup |f| for a real f on
// [-r, r]; several polynomials on one box share them. Each is the largest
// over a grid of 4 x 4 smaller boxes, on each
//   |g(y)| <= exp(Im(w)^2 / 2) / (|lambda| sqrt(2 pi)),  w = (y - psi) / lambda,
//   |Im w| <= (r |Im lambda| + |Im(psi conj(lambda))|) / |lambda|^2,
//   |P+-| <= (s |erfc(z+-)| + 1 - s) / 2,
//   |erfc(z)| <= |exp(-z^2)| min(1, 1 / (sqrt(pi) Re z)) for Re z >= 0 (2 more
//   for Re z < 0, as erfc(z) = 2 - erfc(-z)).
// Returns false where the box leaves the region where the weights are
// analytic: Re(1 - 2z) not positive (the cut of the square root), or lambda
// possibly 0.
//   for real z (R = 0), s 2r sup |g| + P+ + P- is above 1, the weights' sum
struct BoxWeights {
  Ball g_max, tail_p, tail_m;
};
[[nodiscard]] bool box_weights(BoxWeights& out, const arb_t x0, const arb_t R,
                               const EquationModel& m, slong prec);

// The same on the box s0 +- R, [-R, R] of s = sqrt(1 - 2x), in which
// lambda = c s - sig and psi = phi (1 - s^2) / 2 + a lambda are polynomials:
// the weights are analytic wherever lambda is not 0, on either side of s = 0.
// Returns false where lambda may vanish on the box.
[[nodiscard]] bool box_weights_in_s(BoxWeights& out, const arb_t s0, const arb_t R,
                                    const EquationModel& m, slong prec);

// box_bound with the weights' bounds of the same box made by box_weights.
[[nodiscard]] bool box_bound(arb_t rho_max, arb_t v_max, arb_srcptr a, slong n1, const arb_t x0,
                             const arb_t R, const BoxWeights& w, const EquationModel& m,
                             slong prec);

// The contraction gap 1 - |K3|. W is an average (its weights are not
// negative, for 0 < s <= 1, and add up to 1), so u -> exp(-gam x) + K3 W[u]
// contracts the sup norm by |K3|, and the proof needs 1 - |K3| > 0
// (contraction_premises decides it).
//   K3 = -0.5: out = 0.5
void contraction_gap(arb_t out, const arb_t K3, slong prec);

// The contraction bound: sup |v - u*| <= sup |rho| / (1 - |K3|), as an exact
// upper bound (radius 0), for |K3| < 1 and rho_sup >= sup |rho| over [-r, r].
//   rho_sup = 1e-23, K3 = 0.99: bound = 1e-21 (rounded up)
void contraction_bound(arb_t bound, const arb_t rho_sup, const arb_t K3, slong prec);

// The sup of a Chebyshev series p(t) = sum_{j<n1} c_j T_j(t) on [-1, 1]
// from its values on a grid. q(theta) = p(cos theta) = sum_j c_j cos(j theta)
// is a real trigonometric polynomial of degree n = n1 - 1, so Bernstein's
// inequality in Szego's form, q'^2 + n^2 q^2 <= n^2 sup q^2, holds: where
// q(theta*) = sup |q| = M, q = M cos(phi) with |phi'| <= n, so
// |q(theta* + e)| >= M cos(n e) for n |e| <= pi / 2. Every theta in [0, pi]
// is within pi / (2N) of a point theta_i = pi (i + 1/2) / N, i < N; hence
//   sup |p| <= max_i |p(cos theta_i)| / cos(n pi / (2N)),  n < N,
// within that factor of the true sup. out = that, as an exact upper bound
// (radius 0), with N = kBernsteinPoints (n + 1) points, evaluated as
// sum_j c_j cos(j theta_i) with the cosines from a table of
// cos(pi k / (2N)) made at prec: in double precision, the rounding bounded
// by (n + 9) 2^-51 sum |c_j| (and what underflows), for exact c_j where that
// is below 2^-20 of the grid's maximum; else in balls at prec (which carry
// the rounding, growing with n and sum |c_j| only; 128 bits give a bound to
// many digits when sum |c_j| is not far above sup |p|).
//   c = {0, 1} (p = t, n = 1, N = 48): out = cos(pi / 96) / cos(pi / 96) = 1 (rounded up)
constexpr slong kBernsteinPoints = 24;
void chebyshev_sup(arb_t out, arb_srcptr c, slong n1, slong prec);

// The defect bound: v2 a second polynomial (the collocant of a higher
// degree) and rho2 = v2 - exp(-gam x) - K3 W[v2] its residual. Since
// u* - v = (v2 - v) + (u* - v2) and the contraction bounds v2's part,
//   sup |v - u*| <= sup |v2 - v| + sup |rho2| / (1 - |K3|),
// close to the true sup |v - u*| when v2 is far closer to u* than v is
// (sup |rho2| a small part of (1 - |K3|) sup |v2 - v|). out = that, as an
// exact upper bound (radius 0), for diff_sup >= sup |v2 - v| and
// rho2_sup >= sup |rho2| over [-r, r], |K3| < 1.
//   diff_sup = 1e-24, rho2_sup = 1e-28, K3 = 0.99: out = 1.01e-24 (rounded up)
void defect_bound(arb_t bound, const arb_t diff_sup, const arb_t rho2_sup, const arb_t K3,
                  slong prec);

// The part of the derivative's bound that comes from u*'s (sensitivity.h):
// for e = u* - v with sup |e| <= B on [-r, r] and p one parameter,
// |K3' W[e]| <= |K3'| B (W is an average) and
//   |W'[e](x)| <= s B (8/5 |psi'(x)| + 5/2 |lambda'(x)|) / lambda(x),
// since, Z standard normal, z = (r -+ psi) / lambda and g(+-r) = phi(z) / lambda,
//   dW[e]/dpsi = s int e (y - psi) g / lambda^2 dy + s (e(r) g(r) - e(-r) g(-r))
//     <= s B (E|Z| + 2 / sqrt(2 pi)) / lambda <= 1.6 s B / lambda,
//   dW[e]/dlambda = s int e ((y - psi)^2 / lambda^2 - 1) g / lambda dy
//       + s (e(r) z+ phi(z+) + e(-r) z- phi(z-)) / lambda
//     <= s B (E|Z^2 - 1| + 2 / sqrt(2 pi e)) / lambda <= 2.5 s B / lambda.
// out = |K3'| B + |K3| s B sup (8/5 |psi'| + 5/2 |lambda'|) / lambda over
// [-r, r] (bounded on the interval as one ball), an exact upper bound; m
// holds the scalars and dm their derivatives in p.
//   B = 0: out = 0
void carried_bound(arb_t out, const arb_t B, const EquationModel& m, const EquationModel& dm,
                   slong prec);

// The derivative's bound: w* = F + K3 W[w*] with F = F[v] + K3' W[e] +
// K3 W'[e], so v1 - w* = K3 W[v1 - w*] + rho1 - K3' W[e] - K3 W'[e] and
//   sup |v1 - w*| <= (sup |rho1| + carried) / (1 - |K3|),
// as an exact upper bound (radius 0), for |K3| < 1.
//   rho1_sup = 1e-12, carried = 0, K3 = 0.99: out = 1e-10 (rounded up)
void derivative_bound(arb_t out, const arb_t rho1_sup, const arb_t carried, const arb_t K3,
                      slong prec);

// The contraction's premises at prec: |K3| < 1 and 0 < s <= 1 (the tail
// weights (s erfc + 1 - s) / 2 are then not negative). Returns ok, retry
// when prec does not decide them, or invalid with *why.
//   K3 = 0.98845, s = 1 - 1.1e-8: ok
[[nodiscard]] Status contraction_premises(const EquationModel& m, std::string* why);

}  // namespace ccm_exact

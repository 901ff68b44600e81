// The residual of a polynomial in the model's functional equation,
//   rho(x) = v(x) - exp(-gam x) - K3 W[v](x),
// as a Taylor series about a point, and a proven bound on sup |rho| over an
// interval: a cover by subintervals, on each the Taylor polynomial of rho
// plus a Cauchy bound on the rest of its series.
//
// v is given by its Chebyshev coefficients in t = x / r,
//   v(x) = a[0] T_0(t) + ... + a[n] T_n(t),
// and W[v](x) = s int_{-r}^{r} v(y) g(y) dy + v(r) P+ + v(-r) P-, with g the
// normal density of mean psi(x) and deviation lambda(x), s = sqrt(pi / pi_m)
// the mass of the model's density and P+- = (s erfc(.) + 1 - s) / 2 the
// tails (see model_functions.h). The moments int T_j(y/r) g(y) dy come from a
// recurrence in j, so no series of the density is cut.
#pragma once

#include <vector>

#include "exact/proof/ball.h"
#include "exact/proof/bounds.h"
#include "exact/proof/model.h"
#include "exact/proof/model_functions.h"
#include "exact/proof/progress.h"

namespace ccm_exact {

// The first len Taylor coefficients at x0 of rho, into rho[0..len-1], and
// of v, into v[0..len-1] when v is not null.
//   a = {0}: rho = -exp(-gam (x0 + e)), so rho[1] = gam exp(-gam x0)
void residual_series(arb_ptr rho, arb_ptr v, arb_srcptr a, slong n1, const arb_t x0, slong len,
                     const EquationModel& m, slong prec);

// The same through the series in d at s0 = sqrt(1 - 2 x0) (as the cover
// makes them, a step of the moments three terms a coefficient instead of
// two series products), composed with d(e) = sqrt(1 - 2 (x0 + e)) - s0.
// x0 < 1/2.
void residual_series_through_s(arb_ptr rho, arb_ptr v, arb_srcptr a, slong n1, const arb_t x0,
                               slong len, const EquationModel& m, slong prec);

// The same for several polynomials at one x0, the model's series and the
// moments made once: each target's rho (and v, when not null) as above;
// when not null, w gets the series of W[v] and w_inner that of its part
// inside the interval, s int_{-r}^{r} v(y) g(y) dy (W without the tails).
// rho may be null when only those are wanted.
struct SeriesTarget {
  arb_srcptr a;
  slong n1;
  arb_ptr rho;
  arb_ptr v;
  arb_ptr w = nullptr;
  arb_ptr w_inner = nullptr;
};
void residual_series(const SeriesTarget* targets, slong count, const arb_t x0, slong len,
                     const EquationModel& m, slong prec);

// The images of the basis at one point x: w[j] = W[T_j(./r)](x), j < n1.
// A constant has W = itself: w[0] = 1 (within the ball).
void basis_images(arb_ptr w, slong n1, const arb_t x, const EquationModel& m, slong prec);

// The bound on one subinterval |x - x0| <= h, with K Taylor terms and the
// Cauchy radius R = h / q: rho_sup >= sup |rho|, v_inf <= inf |v| there.
// Returns false when the box x0 +- R (real) x [-R, R] (imaginary) leaves
// the region where rho is analytic (lambda may vanish, 1 - 2z may cross
// the cut), so that no bound is proven.
//   |rho(x)| <= P + M q^K / (1 - q), M the box bound (bounds.h), P a bound
//   on the Taylor polynomial sum_{k<K} c_k (x - x0)^k (re-expanded on eight
//   parts of the piece, sum of |c'_k| (h/8)^k on each)
struct PieceBound {
  Ball rho_sup;
  Ball v_inf;
  Ball rho_radius;  // the part of rho_sup that comes from the balls' radii
  Ball tail;        // the part of rho_sup that is the Cauchy bound
};
bool piece_bound(PieceBound& out, arb_srcptr a, slong n1, const arb_t x0, const arb_t h,
                 const arb_t q, slong K, const EquationModel& m, slong prec);

// The bound over [lo, hi] inside [-r, r]: a cover by subintervals, each
// bounded as piece_bound bounds one, but in s = sqrt(1 - 2x) instead of x:
// the piece [x_lo, x_hi] is [s(x_hi), s(x_lo)] (ends rounded outward), rho a
// function of s whose Taylor series at the centre s0 the moment recurrence
// makes cheaply (lambda = c s - sig and psi = phi (1 - s^2) / 2 + a lambda are
// polynomials of degree 2 in s - s0, so a step's series products are of three
// terms), and which is analytic wherever lambda is not 0 (the cut of x's
// square root is gone): the Cauchy bound on the box s0 +- R, [-R, R], R = 8 h
// (h the half-width in s), with v and exp(-gam x) bounded on a box of x that
// holds the image x = (1 - s^2) / 2. Each piece takes as many terms as its
// Cauchy bound needs to stay below goal / 2^20 (and, where that is not below
// 1/16 of the whole bound, below 1/128 of it), halved where that takes more
// than a cap of terms. A piece's series are made at 128 bits, at more (up to
// prec) only for the first steps of the moment recurrence, whose roundings
// grow most, and only where the balls' radii would otherwise make more than
// 1/64 of its bound; the T_j's series and the sums over j (which cancel, most
// near the ends of [-r, r]) at bits of their own, from those of the goal
// relative to |a_0| up to prec, as many as v's series needs for its radii.
// Returns ok with rho_sup >= sup |rho| and v_inf <= inf |v| on [lo, hi];
// retry when the bound is not below goal only because of the balls' radii
// (raise prec); invalid when it is not below goal (the polynomial is not good
// enough; rho_sup is then the bound of the piece that failed) or a piece
// cannot be bounded; timeout when the deadline is reached (looked at before
// each piece; pieces tells how many were bounded). Stops at the first piece
// that fails. With `piece_ends`: each piece's ends, lo and hi, in the order of the
// pieces from lo to hi (for the tests).
//   the built-in model's degree-55 solution: rho_sup about 1.3e-24
struct CoverBound {
  Ball rho_sup;
  Ball v_inf;
  Ball radius;  // the part of rho_sup from the balls' radii (a failed piece's)
  slong pieces = 0;
  slong max_terms = 0;
  slong term_cap = 0;   // the most terms a piece may have
  bool halved = false;  // invalid: a piece could not be bounded, even halved many times
};
//
// With `also`: a second polynomial bounded on the same pieces with the same
// terms (its series from the same moments, its box bound from the same
// weights): each piece gets the terms that the more demanding of the two
// needs (the companion's Cauchy bound below its goal / 2^12), but only the
// first one's goal ends the cover. When the cover is done, also->out holds
// the second one's bounds over the whole range (a proof whatever they are),
// and also->status says whether every piece of it was below its goal (ok) or
// not (invalid).
struct CoverCompanion {
  arb_srcptr a = nullptr;
  slong n1 = 0;
  Ball goal;
  CoverBound out;
  Status status = Status::ok;
};
Status residual_sup(CoverBound& out, arb_srcptr a, slong n1, const arb_t lo, const arb_t hi,
                    const arb_t goal, const EquationModel& m, slong prec,
                    const Deadline& deadline = Deadline(), std::vector<Ball>* piece_ends = nullptr,
                    CoverCompanion* also = nullptr);

// The first pieces of a cover of [lo, hi] inside [-r, r]: the ends are lo,
// hi and the points -r cos(pi i / P), P = max(16, n1 / 10), between them, so
// that the pieces narrow toward the ends as a polynomial of n1 terms
// oscillates. Exact dyadic numbers, in increasing order.
//   [-r, r], n1 = 56: 17 ends
std::vector<Ball> cover_ends(const arb_t lo, const arb_t hi, slong n1, const arb_t r, slong prec);

// An upper bound on |sum_{k<K} c[k] e^k| for real |e| <= h: the polynomial
// re-expanded about the centres of `parts` equal parts of [-h, h], on each
// part sum_k |c'[k]| (h / parts)^k (sums over the whole piece would
// overestimate an oscillation by about cosh(omega h)).
//   c = {0, 1}, h = 1: 1
void taylor_sup(arb_t out, arb_srcptr c, slong K, const arb_t h, slong prec, slong parts = 8);

// The first len Taylor coefficients of v at x0.
//   a = {0, 0, 1}: v = 2 (x / r)^2 - 1, coefficients -1, 0, 2 / r^2 at x0 = 0
void chebyshev_taylor(arb_ptr out, arb_srcptr a, slong n1, const arb_t x0, const arb_t r, slong len,
                      slong prec);

// v(x) at a point, by Clenshaw's recurrence.
//   a = {1, 2}: v(r) = 3
void chebyshev_value(arb_t out, arb_srcptr a, slong n1, const arb_t x, const arb_t r, slong prec);

// A ball that holds v(x') for every x' in the ball x inside [-r, r], as
// narrow as `goal` allows: v at x's midpoint, at more bits (up to 16 times
// prec) until its ball's radius is at most goal, widened by rad(x) sup |v'|
// <= rad(x) sum_j j^2 |a_j| / r (Markov). Clenshaw's recurrence on a ball x
// multiplies x's radius by about 2^n at degree n, and its rounding grows
// with the degree: at degree 312 and 256 bits a point's radius was 1e14.
//   a = {1, 2}, x = r: 3 exactly
void chebyshev_enclose(arb_t out, arb_srcptr a, slong n1, const arb_t x, const arb_t r,
                       const arb_t goal, slong prec);

}  // namespace ccm_exact

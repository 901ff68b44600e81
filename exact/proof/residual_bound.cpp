#include "exact/proof/residual_bound.h"

#include <acb.h>
#include <acb_hypgeom.h>
#include <arb_hypgeom.h>
#include <arb_poly.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace ccm_exact {

namespace {

void add_to_coeff(ArbPoly& p, slong k, const arb_t c, slong prec) {
  Ball t;
  arb_poly_get_coeff_arb(t, p, k);
  arb_add(t, t, c, prec);
  arb_poly_set_coeff_arb(p, k, t);
}

// The series in e of what the moments need at x = x0 + e, len terms.
struct Inputs {
  ArbPoly p;       // psi / r
  ArbPoly l2;      // (lambda / r)^2
  ArbPoly Lp, Lm;  // l2 r g(r), l2 r g(-r), g the true normal density about psi
  ArbPoly C0;      // int_{-r}^{r} g(y) dy
  ArbPoly Pp, Pm;  // the tails P(Y >= r), P(Y <= -r) of the model's density
};

void model_inputs(Inputs& in, const arb_t x0, slong len, const EquationModel& m, slong prec) {
  ArbPoly h, lam, psi, inv, zp, zm, t, u;
  Ball b;

  // lambda = c sqrt(1 - 2x) - sig
  arb_mul_2exp_si(b, x0, 1);
  arb_sub_ui(b, b, 1, prec);
  arb_neg(b, b);
  arb_poly_set_coeff_arb(h, 0, b);
  if (len > 1) arb_poly_set_coeff_si(h, 1, -2);
  arb_poly_sqrt_series(lam, h, len, prec);
  arb_poly_scalar_mul(lam, lam, m.c, prec);
  arb_neg(b, m.sig);
  add_to_coeff(lam, 0, b, prec);

  // psi = phi x + a lambda
  arb_poly_scalar_mul(psi, lam, m.a, prec);
  arb_mul(b, m.phi, x0, prec);
  add_to_coeff(psi, 0, b, prec);
  if (len > 1) add_to_coeff(psi, 1, m.phi, prec);

  arb_poly_scalar_div(in.p, psi, m.r, prec);
  arb_poly_scalar_div(t, lam, m.r, prec);
  arb_poly_mullow(in.l2, t, t, len, prec);

  // zp = (r - psi) / (lambda sqrt 2), zm = (r + psi) / (lambda sqrt 2)
  arb_poly_inv_series(inv, lam, len, prec);
  Ball rsqrt2;
  arb_set_ui(rsqrt2, 2);
  arb_rsqrt(rsqrt2, rsqrt2, prec);
  arb_poly_scalar_mul(inv, inv, rsqrt2, prec);
  arb_poly_neg(t, psi);
  add_to_coeff(t, 0, m.r, prec);
  arb_poly_mullow(zp, t, inv, len, prec);
  arb_poly_set(t, psi);
  add_to_coeff(t, 0, m.r, prec);
  arb_poly_mullow(zm, t, inv, len, prec);

  // C0 = (erf(zp) + erf(zm)) / 2
  arb_hypgeom_erf_series(t, zp, len, prec);
  arb_hypgeom_erf_series(u, zm, len, prec);
  arb_poly_add(in.C0, t, u, prec);
  arb_poly_scalar_mul_2exp_si(in.C0, in.C0, -1);

  // P+- = (s erfc(z+-) + 1 - s) / 2
  Ball one_minus_s;
  arb_sub_ui(one_minus_s, m.s, 1, prec);
  arb_neg(one_minus_s, one_minus_s);
  for (auto [z, tail] : {std::pair{&zp, &in.Pp}, std::pair{&zm, &in.Pm}}) {
    arb_hypgeom_erfc_series(*tail, *z, len, prec);
    arb_poly_scalar_mul(*tail, *tail, m.s, prec);
    add_to_coeff(*tail, 0, one_minus_s, prec);
    arb_poly_scalar_mul_2exp_si(*tail, *tail, -1);
  }

  // r g(+-r) = r exp(-z+-^2) / (lambda sqrt(2 pi)); inv holds 1 / (lambda sqrt 2)
  Ball c;
  arb_const_sqrt_pi(c, prec);
  arb_div(c, m.r, c, prec);
  arb_poly_scalar_mul(inv, inv, c, prec);
  for (auto [z, out] : {std::pair{&zp, &in.Lp}, std::pair{&zm, &in.Lm}}) {
    arb_poly_mullow(t, *z, *z, len, prec);
    arb_poly_neg(t, t);
    arb_poly_exp_series(u, t, len, prec);
    arb_poly_mullow(t, u, inv, len, prec);
    arb_poly_mullow(*out, t, in.l2, len, prec);
  }
}

// The moments C_j = int_{-r}^{r} T_j(y/r) g(y) dy, j < n1, each handed to
// sink(j, C_j) as it is made. With D_m = int U_m(y/r) g(y) dy and
// (y - psi) g = -lambda^2 g', integration by parts gives
//   C_1 = p C_0 - (Lp - Lm),
//   C_(j+1) = 2 (p C_j - (Lp - (-1)^j Lm) + j l2 D_(j-1)) - C_(j-1),
//   D_0 = C_0, D_1 = 2 C_1, D_(j+1) = 2 C_(j+1) + D_(j-1).
// The recurrence loses bits as j grows; the balls show how many.
template <class Sink>
void moments(const Inputs& in, slong n1, slong len, slong prec, Sink&& sink) {
  ArbPoly c_prev, c_cur, c_next, d_lo, d_hi, d_new, t;
  arb_poly_set(c_cur, in.C0);
  sink(0, c_cur);
  if (n1 < 2) return;
  arb_poly_set(d_lo, c_cur);
  arb_poly_swap(c_prev, c_cur);
  arb_poly_mullow(c_cur, in.p, c_prev, len, prec);
  arb_poly_sub(c_cur, c_cur, in.Lp, prec);
  arb_poly_add(c_cur, c_cur, in.Lm, prec);
  sink(1, c_cur);
  arb_poly_scalar_mul_2exp_si(d_hi, c_cur, 1);
  Ball jb;
  for (slong j = 1; j + 1 < n1; ++j) {
    arb_poly_mullow(t, in.l2, d_lo, len, prec);
    arb_set_si(jb, j);
    arb_poly_scalar_mul(t, t, jb, prec);
    arb_poly_mullow(c_next, in.p, c_cur, len, prec);
    arb_poly_add(c_next, c_next, t, prec);
    arb_poly_sub(c_next, c_next, in.Lp, prec);
    if (j % 2 == 0) {
      arb_poly_add(c_next, c_next, in.Lm, prec);
    } else {
      arb_poly_sub(c_next, c_next, in.Lm, prec);
    }
    arb_poly_scalar_mul_2exp_si(c_next, c_next, 1);
    arb_poly_sub(c_next, c_next, c_prev, prec);
    sink(j + 1, c_next);
    arb_poly_scalar_mul_2exp_si(d_new, c_next, 1);
    arb_poly_add(d_new, d_new, d_lo, prec);
    arb_poly_swap(c_prev, c_cur);
    arb_poly_swap(c_cur, c_next);
    arb_poly_swap(d_lo, d_hi);
    arb_poly_swap(d_hi, d_new);
  }
}

// out[i] = t0 in[i] + in[i-1] / r: the series in e times t = (x0 + e) / r.
void times_t(arb_ptr out, arb_srcptr in, const arb_t t0, const arb_t r, slong len, slong prec) {
  for (slong i = len - 1; i >= 1; --i) {
    Ball u;
    arb_div(u, in + i - 1, r, prec);
    arb_mul(out + i, in + i, t0, prec);
    arb_add(out + i, out + i, u, prec);
  }
  arb_mul(out, in, t0, prec);
}

// The Taylor series of v at x0, len terms, by Clenshaw's recurrence
//   b_k = a_k + 2 t b_(k+1) - b_(k+2),  v = a_0 + t b_1 - b_2.
void chebyshev_series(arb_ptr v, arb_srcptr a, slong n1, const arb_t x0, const arb_t r, slong len,
                      slong prec) {
  BallVec b1(len), b2(len), t(len);
  Ball t0;
  arb_div(t0, x0, r, prec);
  for (slong k = n1 - 1; k >= 1; --k) {
    times_t(t.data(), b1.data(), t0, r, len, prec);
    _arb_vec_scalar_mul_2exp_si(t.data(), t.data(), len, 1);
    _arb_vec_sub(t.data(), t.data(), b2.data(), len, prec);
    arb_add(t[0], t[0], a + k, prec);
    std::swap(b2, b1);
    std::swap(b1, t);
  }
  times_t(v, b1.data(), t0, r, len, prec);
  _arb_vec_sub(v, v, b2.data(), len, prec);
  arb_add(v, v, a, prec);
}

// Upper bounds on |rho(z)| and |v(z)| for z in the box x0 +- R (real part),
// [-R, R] (imaginary part), which holds the disk |z - x0| <= R. Each term is
// bounded on its own, with no cancellation:
//   |v(z)| <= sum |a_j| rho_t^j,  rho_t = alpha + sqrt(alpha^2 - 1),
//     alpha = (|t - 1| + |t + 1|) / 2, t = z / r (|T_j(t)| <= rho_t^j);
//   |W[v](z)| <= s 2r sup|v| sup_y |g| + |v(r)| |P+| + |v(-r)| |P-|, with
//     |g(y)| <= exp(Im(w)^2 / 2) / (|lambda| sqrt(2 pi)), w = (y - psi) / lambda,
//     |Im w| <= (r |Im lambda| + |Im(psi conj(lambda))|) / |lambda|^2.
// Returns false when rho may not be analytic on the box: Re(1 - 2z) not
// positive (the cut of the square root) or lambda possibly 0.
// box_weights gives the weights' bounds sup_y |g|, |P+| and |P-| on the box.
// The weights' bounds on one small box z (see box_weights).
bool sub_box_weights(arb_t g_max, arb_t tail_p, arb_t tail_m, const acb_t z, const EquationModel& m,
                     slong prec) {
  Ball t;
  ComplexBall lam, psi, y, zp, zm;
  Ball lam_abs;

  acb_mul_2exp_si(lam, z, 1);
  acb_sub_ui(lam, lam, 1, prec);
  acb_neg(lam, lam);
  acb_sqrt(lam, lam, prec);
  acb_mul_arb(lam, lam, m.c, prec);
  acb_sub_arb(lam, lam, m.sig, prec);
  acb_abs(lam_abs, lam, prec);
  if (!arb_is_positive(lam_abs)) return false;

  acb_mul_arb(psi, lam, m.a, prec);
  acb_mul_arb(y, z, m.phi, prec);
  acb_add(psi, psi, y, prec);

  // sup_y |g|
  Ball im_w;
  abs_upper(im_w, acb_imagref(static_cast<acb_srcptr>(lam)));
  arb_mul(im_w, im_w, m.r, prec);
  acb_conj(y, lam);
  acb_mul(y, y, psi, prec);
  abs_upper(t, acb_imagref(static_cast<acb_srcptr>(y)));
  arb_add(im_w, im_w, t, prec);
  arb_sqr(t, lam_abs, prec);
  arb_div(im_w, im_w, t, prec);
  arb_sqr(g_max, im_w, prec);
  arb_mul_2exp_si(g_max, g_max, -1);
  arb_exp(g_max, g_max, prec);
  arb_const_pi(t, prec);
  arb_mul_2exp_si(t, t, 1);
  arb_sqrt(t, t, prec);
  arb_mul(t, t, lam_abs, prec);
  arb_div(g_max, g_max, t, prec);

  // The tails |P+-| <= (s |erfc(z+-)| + 1 - s) / 2.
  Ball one_minus_s;
  arb_sub_ui(one_minus_s, m.s, 1, prec);
  arb_neg(one_minus_s, one_minus_s);
  // 1 / (sqrt(2) lambda)
  ComplexBall inv;
  arb_set_ui(t, 2);
  arb_sqrt(t, t, prec);
  acb_mul_arb(inv, lam, t, prec);
  acb_inv(inv, inv, prec);
  acb_neg(zp, psi);
  acb_add_arb(zp, zp, m.r, prec);
  acb_mul(zp, zp, inv, prec);
  acb_add_arb(zm, psi, m.r, prec);
  acb_mul(zm, zm, inv, prec);
  for (auto [zz, tail] : {std::pair{&zp, tail_p}, std::pair{&zm, tail_m}}) {
    ComplexBall e;
    acb_hypgeom_erfc(e, *zz, prec);
    abs_upper(tail, e);
    arb_mul(tail, tail, m.s, prec);
    arb_add(tail, tail, one_minus_s, prec);
    arb_mul_2exp_si(tail, tail, -1);
  }
  return arb_is_finite(g_max) && arb_is_finite(tail_p) && arb_is_finite(tail_m);
}

// The weights' bounds on the box x0 +- R, [-R, R] as the largest over a grid
// of 4 x 4 smaller boxes: erfc and exp of a wide complex ball overestimate
// by far more than the grid costs.
bool box_weights(arb_t g_max, arb_t tail_p, arb_t tail_m, const arb_t x0, const arb_t R,
                 const EquationModel& m, slong prec) {
  constexpr slong kGrid = 4;
  Ball t;
  arb_add(t, x0, R, prec);
  arb_mul_2exp_si(t, t, 1);
  arb_sub_ui(t, t, 1, prec);
  if (!arb_is_negative(t)) return false;

  Ball g, p, q, step;
  arb_div_si(step, R, kGrid, prec);
  arb_get_ubound_arf(arb_midref(step.get()), step, prec);
  mag_zero(arb_radref(step.get()));
  arb_zero(g_max);
  arb_zero(tail_p);
  arb_zero(tail_m);
  ComplexBall z;
  for (slong i = 0; i < kGrid; ++i) {
    for (slong j = 0; j < kGrid; ++j) {
      // Centres at odd multiples of the step about (x0, 0), radius one step.
      arb_mul_si(acb_realref(static_cast<acb_ptr>(z)), step, 2 * i + 1 - kGrid, prec);
      arb_add(acb_realref(static_cast<acb_ptr>(z)), acb_realref(static_cast<acb_ptr>(z)), x0, prec);
      arb_mul_si(acb_imagref(static_cast<acb_ptr>(z)), step, 2 * j + 1 - kGrid, prec);
      arb_add_error(acb_realref(static_cast<acb_ptr>(z)), step);
      arb_add_error(acb_imagref(static_cast<acb_ptr>(z)), step);
      if (!sub_box_weights(g, p, q, z, m, prec)) return false;
      arb_max(g_max, g_max, g, prec);
      arb_max(tail_p, tail_p, p, prec);
      arb_max(tail_m, tail_m, q, prec);
    }
  }
  abs_upper(g_max, g_max);
  abs_upper(tail_p, tail_p);
  abs_upper(tail_m, tail_m);
  return true;
}

bool box_bound(arb_t rho_max, arb_t v_max, arb_srcptr a, slong n1, const arb_t x0, const arb_t R,
               const EquationModel& m, slong prec) {
  Ball g_max, tail_p, tail_m, t, u, w;
  if (!box_weights(g_max, tail_p, tail_m, x0, R, m, prec)) return false;
  ComplexBall z, y;
  acb_set_arb(z, x0);
  arb_add_error(acb_realref(static_cast<acb_ptr>(z)), R);
  arb_add_error(acb_imagref(static_cast<acb_ptr>(z)), R);

  // sup |v| on [-r, r], |v(r)|, |v(-r)|, and |v| on the box.
  Ball sum_abs, v_r, v_mr, rho_t, power;
  ComplexBall tt;
  acb_div_arb(tt, z, m.r, prec);
  acb_sub_ui(y, tt, 1, prec);
  acb_abs(t, y, prec);
  acb_add_ui(y, tt, 1, prec);
  acb_abs(u, y, prec);
  arb_add(t, t, u, prec);
  arb_mul_2exp_si(t, t, -1);
  abs_upper(t, t);  // alpha, rounded up; alpha >= 1
  arb_sqr(u, t, prec);
  arb_sub_ui(u, u, 1, prec);
  if (!arb_is_nonnegative(u)) arb_zero(u);
  arb_sqrt(u, u, prec);
  arb_add(rho_t, t, u, prec);
  abs_upper(rho_t, rho_t);
  arb_one(power);
  arb_zero(v_max);
  for (slong j = 0; j < n1; ++j) {
    abs_upper(t, a + j);
    arb_add(sum_abs, sum_abs, t, prec);
    arb_addmul(v_max, t, power, prec);
    arb_mul(power, power, rho_t, prec);
    arb_add(v_r, v_r, a + j, prec);
    if (j % 2 == 0) {
      arb_add(v_mr, v_mr, a + j, prec);
    } else {
      arb_sub(v_mr, v_mr, a + j, prec);
    }
  }
  abs_upper(v_max, v_max);

  // |W[v]|
  Ball w_max;
  arb_mul(w_max, sum_abs, g_max, prec);
  arb_mul(w_max, w_max, m.r, prec);
  arb_mul_2exp_si(w_max, w_max, 1);
  arb_mul(w_max, w_max, m.s, prec);
  abs_upper(t, v_r);
  arb_addmul(w_max, t, tail_p, prec);
  abs_upper(t, v_mr);
  arb_addmul(w_max, t, tail_m, prec);

  // |exp(-gam z)|
  ComplexBall e;
  acb_mul_arb(e, z, m.gam, prec);
  acb_neg(e, e);
  acb_exp(e, e, prec);
  abs_upper(w, e);

  abs_upper(t, m.K3);
  arb_mul(t, t, w_max, prec);
  arb_add(t, t, w, prec);
  arb_add(t, t, v_max, prec);
  abs_upper(rho_max, t);
  return arb_is_finite(rho_max) != 0;
}

// An upper bound on |sum_k c[k] e^k| for |e| <= h: the polynomial re-expanded
// about the centres of kSubPieces equal parts of [-h, h], and on each part
// sum_k |c'[k]| (h / kSubPieces)^k. Sums of |c[k]| h^k over the whole piece
// would overestimate an oscillation by about cosh(omega h).
void polynomial_bound(arb_t out, arb_srcptr c, slong K, const arb_t h, slong prec) {
  constexpr slong kSubPieces = 8;
  BallVec shifted(K);
  Ball hs, centre, sum, power, t;
  arb_div_si(hs, h, kSubPieces, prec);
  arb_zero(out);
  for (slong i = 0; i < kSubPieces; ++i) {
    arb_mul_si(centre, hs, 2 * i + 1 - kSubPieces, prec);
    _arb_vec_set(shifted.data(), c, K);
    _arb_poly_taylor_shift(shifted.data(), centre, K, prec);
    arb_zero(sum);
    arb_one(power);
    for (slong k = 0; k < K; ++k) {
      abs_upper(t, shifted[k]);
      arb_addmul(sum, t, power, prec);
      arb_mul(power, power, hs, prec);
    }
    arb_max(out, out, sum, prec);
  }
  abs_upper(out, out);
}

// The least K <= cap with c 8^-K <= goal, or cap + 1 when there is none.
slong terms_for(const arb_t c, const arb_t goal, slong cap) {
  Ball t;
  arb_set(t, c);
  for (slong K = 1; K <= cap; ++K) {
    arb_mul_2exp_si(t, t, -3);
    if (arb_le(t, goal)) return K;
  }
  return cap + 1;
}

}  // namespace

void equation_model(EquationModel& m, const Scalars& sc, Pi pi, slong prec) {
  arb_set(m.gam, sc.gam);
  arb_set(m.K3, sc.K3);
  arb_set(m.c, sc.c);
  arb_set(m.sig, sc.sig);
  arb_set(m.phi, sc.phi);
  arb_set(m.a, sc.a);
  arb_set(m.r, sc.r);
  if (pi == Pi::exact) {
    arb_one(m.s);
  } else {
    arb_const_pi(m.s, prec);
    arb_div(m.s, m.s, sc.pi, prec);
    arb_sqrt(m.s, m.s, prec);
  }
}

void residual_series(arb_ptr rho, arb_ptr v, arb_srcptr a, slong n1, const arb_t x0, slong len,
                     const EquationModel& m, slong prec) {
  Inputs in;
  model_inputs(in, x0, len, m, prec);

  // W = s sum a_j C_j + v(r) P+ + v(-r) P-
  ArbPoly sum, term;
  moments(in, n1, len, prec, [&](slong j, const ArbPoly& c) {
    arb_poly_scalar_mul(term, c, a + j, prec);
    arb_poly_add(sum, sum, term, prec);
  });
  arb_poly_scalar_mul(sum, sum, m.s, prec);
  Ball v_r, v_mr;
  for (slong j = 0; j < n1; ++j) {
    arb_add(v_r, v_r, a + j, prec);
    if (j % 2 == 0) {
      arb_add(v_mr, v_mr, a + j, prec);
    } else {
      arb_sub(v_mr, v_mr, a + j, prec);
    }
  }
  arb_poly_scalar_mul(term, in.Pp, v_r, prec);
  arb_poly_add(sum, sum, term, prec);
  arb_poly_scalar_mul(term, in.Pm, v_mr, prec);
  arb_poly_add(sum, sum, term, prec);

  // exp(-gam x) = exp(-gam x0 - gam e)
  ArbPoly ex;
  Ball b;
  arb_mul(b, m.gam, x0, prec);
  arb_neg(b, b);
  arb_poly_set_coeff_arb(ex, 0, b);
  if (len > 1) {
    arb_neg(b, m.gam);
    arb_poly_set_coeff_arb(ex, 1, b);
  }
  arb_poly_exp_series(ex, ex, len, prec);

  BallVec vs(len);
  chebyshev_series(vs.data(), a, n1, x0, m.r, len, prec);
  for (slong k = 0; k < len; ++k) {
    arb_poly_get_coeff_arb(b, ex, k);
    arb_sub(rho + k, vs[k], b, prec);
    arb_poly_get_coeff_arb(b, sum, k);
    arb_submul(rho + k, m.K3, b, prec);
  }
  if (v != nullptr) _arb_vec_set(v, vs.data(), len);
}

void basis_images(arb_ptr w, slong n1, const arb_t x, const EquationModel& m, slong prec) {
  Inputs in;
  model_inputs(in, x, 1, m, prec);
  Ball pp, pm;
  arb_poly_get_coeff_arb(pp, in.Pp, 0);
  arb_poly_get_coeff_arb(pm, in.Pm, 0);
  moments(in, n1, 1, prec, [&](slong j, const ArbPoly& c) {
    arb_poly_get_coeff_arb(w + j, c, 0);
    arb_mul(w + j, w + j, m.s, prec);
    arb_add(w + j, w + j, pp, prec);
    if (j % 2 == 0) {
      arb_add(w + j, w + j, pm, prec);
    } else {
      arb_sub(w + j, w + j, pm, prec);
    }
  });
}

bool piece_bound(PieceBound& out, arb_srcptr a, slong n1, const arb_t x0, const arb_t h,
                 const arb_t q, slong K, const EquationModel& m, slong prec) {
  Ball R, rho_max, v_max;
  arb_div(R, h, q, prec);
  abs_upper(R, R);
  if (!box_bound(rho_max, v_max, a, n1, x0, R, m, prec)) return false;

  // The tail factor q^K / (1 - q) of the Cauchy bound |c_k| <= M / R^k.
  Ball tail, t;
  arb_pow_ui(tail, q, static_cast<ulong>(K), prec);
  arb_sub_ui(t, q, 1, prec);
  arb_neg(t, t);
  arb_div(tail, tail, t, prec);

  BallVec rho(K), v(K);
  residual_series(rho.data(), v.data(), a, n1, x0, K, m, prec);
  Ball sum, rad, vsum, power;
  polynomial_bound(sum, rho.data(), K, h, prec);
  arb_one(power);
  for (slong k = 0; k < K; ++k) {
    arf_set_mag(arb_midref(t.get()), arb_radref(rho[k]));
    arb_addmul(rad, t, power, prec);
    if (k > 0) {
      abs_upper(t, v[k]);
      arb_addmul(vsum, t, power, prec);
    }
    arb_mul(power, power, h, prec);
  }
  arb_mul(out.tail, rho_max, tail, prec);
  abs_upper(out.tail, out.tail);
  arb_add(sum, sum, out.tail, prec);
  abs_upper(out.rho_sup, sum);
  abs_upper(out.rho_radius, rad);
  arb_addmul(vsum, v_max, tail, prec);
  abs_lower(t, v[0]);
  abs_upper(vsum, vsum);
  arb_sub(t, t, vsum, prec);
  if (arb_is_positive(t)) {
    abs_lower(out.v_inf, t);
  } else {
    arb_zero(out.v_inf);
  }
  return true;
}

bool disk_bound(arb_t out, arb_srcptr a, slong n1, const arb_t x0, const arb_t h, const arb_t q,
                slong K, const EquationModel& m, slong prec) {
  Ball R, rho_max, v_max;
  arb_div(R, h, q, prec);
  abs_upper(R, R);
  if (!box_bound(rho_max, v_max, a, n1, x0, R, m, prec)) return false;
  Ball tail, t, sum, power;
  arb_pow_ui(tail, q, static_cast<ulong>(K), prec);
  arb_sub_ui(t, q, 1, prec);
  arb_neg(t, t);
  arb_div(tail, tail, t, prec);
  arb_mul(sum, rho_max, tail, prec);
  BallVec rho(K);
  residual_series(rho.data(), nullptr, a, n1, x0, K, m, prec);
  arb_one(power);
  for (slong k = 0; k < K; ++k) {
    abs_upper(t, rho[k]);
    arb_addmul(sum, t, power, prec);
    arb_mul(power, power, h, prec);
  }
  abs_upper(out, sum);
  return arb_is_finite(out) != 0;
}

Status residual_sup(CoverBound& out, arb_srcptr a, slong n1, const arb_t lo, const arb_t hi,
                    const arb_t goal, const EquationModel& m, slong prec, const Deadline& deadline,
                    std::vector<Ball>* piece_ends) {
  // The Cauchy radius is 8 times a piece's half-width. The first pieces end
  // at the points -r cos(pi i / P), P = max(16, n1 / 4), inside [lo, hi], so that
  // they narrow toward the ends as v's oscillations do; a piece needing more
  // than kMaxTerms terms is halved: 120, or more for a small goal, since
  // the remainder needs about log8(M / goal) + 7 terms however small a piece.
  // |goal| < 2^e; a goal of 2^-b asks for about b / 3 terms at q = 1/8.
  const slong e = arf_abs_bound_lt_2exp_si(arb_midref(goal));
  const slong kMaxTerms = std::max<slong>(120, 40 - e / 2);
  constexpr slong kMaxDepth = 24;
  out.term_cap = kMaxTerms;
  out.halved = false;
  Ball q, t;
  arb_set_ui(q, 1);
  arb_mul_2exp_si(q, q, -3);

  // Pieces by exact dyadic ends, so that they cover [lo, hi] exactly.
  struct Piece {
    Ball lo, hi;
    slong depth = 0;
  };
  std::vector<Piece> todo;
  {
    const slong P = std::max<slong>(16, n1 / 4);
    std::vector<Ball> ends;
    ends.emplace_back();
    arb_set(ends.back(), lo);
    for (slong i = 1; i < P; ++i) {
      arb_set_si(t, i);
      arb_div_si(t, t, P, prec);
      arb_cos_pi(t, t, prec);
      arb_mul(t, t, m.r, prec);
      arb_neg(t, t);
      arb_get_mid_arb(t, t);
      if (arb_gt(t, ends.back()) && arb_lt(t, hi)) {
        ends.emplace_back();
        arb_set(ends.back(), t);
      }
    }
    ends.emplace_back();
    arb_set(ends.back(), hi);
    for (std::size_t i = ends.size() - 1; i-- > 0;) {
      Piece p;
      arb_set(p.lo, ends[i]);
      arb_set(p.hi, ends[i + 1]);
      todo.push_back(std::move(p));
    }
  }

  // A bounded piece, kept for a second look at its remainder.
  struct Bounded {
    Ball x0, h, tail_factor;  // tail_factor = M / (1 - q)
    slong K = 0;
    PieceBound b;
  };
  std::vector<Bounded> bounded;
  Ball tail_goal, tail, rho_max, v_max, x0, h;
  arb_mul_2exp_si(tail_goal, goal, -20);
  arb_zero(out.rho_sup);
  arb_pos_inf(out.v_inf);
  out.pieces = 0;
  out.max_terms = 0;
  while (!todo.empty()) {
    if (deadline.reached()) {
      out.pieces = static_cast<slong>(bounded.size());
      return Status::timeout;
    }
    Piece p = std::move(todo.back());
    todo.pop_back();
    arb_add(x0, p.lo, p.hi, ARF_PREC_EXACT);
    arb_mul_2exp_si(x0, x0, -1);
    arb_sub(h, p.hi, p.lo, ARF_PREC_EXACT);
    arb_mul_2exp_si(h, h, -1);

    // The terms that the Cauchy bound needs: M q^K / (1 - q) <= goal / 2^20.
    Ball R;
    arb_mul_2exp_si(R, h, 3);
    slong K = kMaxTerms + 1;
    if (box_bound(rho_max, v_max, a, n1, x0, R, m, prec)) {
      arb_mul_si(tail, rho_max, 8, prec);
      arb_div_si(tail, tail, 7, prec);  // M / (1 - q)
      K = terms_for(tail, tail_goal, kMaxTerms);
    }
    bool split = K > kMaxTerms;
    Bounded piece;
    if (!split) {
      if (!piece_bound(piece.b, a, n1, x0, h, q, K, m, prec)) {
        split = true;
      } else if (!arb_le(piece.b.rho_sup, goal)) {
        arb_set(out.rho_sup, piece.b.rho_sup);
        arb_mul_2exp_si(t, piece.b.rho_radius, 2);
        if (arb_gt(t, goal)) return Status::retry;
        return Status::invalid;
      }
    }
    if (split) {
      if (p.depth >= kMaxDepth) {
        out.halved = true;
        return Status::invalid;
      }
      Piece left, right;
      arb_set(left.lo, p.lo);
      arb_set(left.hi, x0);
      arb_set(right.lo, x0);
      arb_set(right.hi, p.hi);
      left.depth = right.depth = p.depth + 1;
      todo.push_back(std::move(right));
      todo.push_back(std::move(left));
      continue;
    }
    arb_swap(piece.x0, x0);
    arb_swap(piece.h, h);
    arb_mul_si(piece.tail_factor, rho_max, 8, prec);
    arb_div_si(piece.tail_factor, piece.tail_factor, 7, prec);
    piece.K = K;
    arb_max(out.rho_sup, out.rho_sup, piece.b.rho_sup, prec);
    bounded.push_back(std::move(piece));
  }

  // A piece whose remainder is above 1/16 of the bound over the range gets
  // more terms, to 1/128 of it, so that the remainder does not make the bound.
  Ball sup;
  arb_set(sup, out.rho_sup);
  arb_zero(out.rho_sup);
  for (Bounded& piece : bounded) {
    if (deadline.reached()) return Status::timeout;
    arb_mul_2exp_si(t, piece.b.tail, 4);
    if (arb_gt(t, sup) && piece.K < kMaxTerms) {
      arb_mul_2exp_si(t, sup, -7);
      const slong more = std::min(terms_for(piece.tail_factor, t, kMaxTerms), kMaxTerms);
      PieceBound b;
      if (more > piece.K && piece_bound(b, a, n1, piece.x0, piece.h, q, more, m, prec)) {
        piece.b = std::move(b);
        piece.K = more;
      }
    }
    ++out.pieces;
    if (piece_ends != nullptr) {
      for (const slong side : {-1, 1}) {
        piece_ends->emplace_back();
        arb_mul_si(t, piece.h, side, prec);
        arb_add(piece_ends->back(), piece.x0, t, ARF_PREC_EXACT);
      }
    }
    if (piece.K > out.max_terms) out.max_terms = piece.K;
    arb_max(out.rho_sup, out.rho_sup, piece.b.rho_sup, prec);
    arb_min(out.v_inf, out.v_inf, piece.b.v_inf, prec);
  }
  return Status::ok;
}

bool weight_bound(arb_t out, const arb_t x0, const arb_t R, const EquationModel& m, slong prec) {
  Ball g_max, tail_p, tail_m;
  if (!box_weights(g_max, tail_p, tail_m, x0, R, m, prec)) return false;
  arb_mul(out, g_max, m.r, prec);
  arb_mul_2exp_si(out, out, 1);
  arb_mul(out, out, m.s, prec);
  arb_add(out, out, tail_p, prec);
  arb_add(out, out, tail_m, prec);
  abs_upper(out, out);
  return true;
}

void chebyshev_taylor(arb_ptr out, arb_srcptr a, slong n1, const arb_t x0, const arb_t r, slong len,
                      slong prec) {
  chebyshev_series(out, a, n1, x0, r, len, prec);
}

void chebyshev_value(arb_t out, arb_srcptr a, slong n1, const arb_t x, const arb_t r, slong prec) {
  chebyshev_series(out, a, n1, x, r, 1, prec);
}

}  // namespace ccm_exact

#include "exact/proof/normal.h"

#include <arb_hypgeom.h>
#include <arb_poly.h>

#include <algorithm>

#include "exact/proof/model_functions.h"
#include "exact/proof/solve.h"

namespace ccm_exact {

namespace {

// Guard bits on top of what the caller asks for: the moment recurrence and the
// Taylor shift below cancel by up to some 40 bits for order 50.
constexpr slong kGuardBits = 64;

// Gives up raising the working precision beyond this many bits.
slong precision_cap(slong prec) {
  return std::max<slong>(16 * prec, 4096);
}

// The standard normal density exp(-z^2/2) / sqrt(2 pi) at z.
void standard_density(arb_t d, const arb_t z, slong prec) {
  Ball t;
  arb_sqr(d, z, prec);
  arb_mul_2exp_si(d, d, -1);
  arb_neg(d, d);
  arb_exp(d, d, prec);
  arb_const_pi(t, prec);
  arb_mul_2exp_si(t, t, 1);
  arb_rsqrt(t, t, prec);
  arb_mul(d, d, t, prec);
}

// W(x) at one working precision, with no look at the result's accuracy.
void expected_value_at(arb_t w, arb_srcptr u, slong len, const arb_t x, const Scalars& m,
                       slong prec) {
  Ball lambda, psi, lo, hi, s, t;
  model_lambda_psi(lambda, psi, x, m, prec);

  // The ends -r and r of the interval in units of the deviation about psi.
  arb_neg(lo, m.r);
  arb_sub(lo, lo, psi, prec);
  arb_div(lo, lo, lambda, prec);
  arb_sub(hi, m.r, psi, prec);
  arb_div(hi, hi, lambda, prec);

  // s = sqrt(pi / pi_m), the mass of the model's density.
  arb_const_pi(s, prec);
  arb_div(s, s, m.pi, prec);
  arb_sqrt(s, s, prec);

  // u(psi + lambda z) = sum_k v[k] z^k: a Taylor shift to psi, then the
  // powers of lambda. Expanding about psi keeps the moments below small where
  // the density is.
  BallVec v(len);
  _arb_vec_set(v.data(), u, len);
  _arb_poly_taylor_shift(v.data(), psi, len, prec);
  arb_one(t);
  for (slong k = 1; k < len; ++k) {
    arb_mul(t, t, lambda, prec);
    arb_mul(v[k], v[k], t, prec);
  }

  // The moments M_k = int_lo^hi z^k phi(z) dz of the standard density:
  //   M_0 = Phi(hi) - Phi(lo),  M_1 = phi(lo) - phi(hi),
  //   M_k = (k - 1) M_(k-2) + lo^(k-1) phi(lo) - hi^(k-1) phi(hi).
  // Each is added into the inside integral as it is made.
  Ball m_prev, m_cur, m_next, end_lo, end_hi, sum;
  Ball erf_lo, erf_hi, sqrt_half;
  arb_set_si(sqrt_half, 2);
  arb_rsqrt(sqrt_half, sqrt_half, prec);
  arb_mul(t, hi, sqrt_half, prec);
  arb_hypgeom_erf(erf_hi, t, prec);
  arb_mul(t, lo, sqrt_half, prec);
  arb_hypgeom_erf(erf_lo, t, prec);
  arb_sub(m_prev, erf_hi, erf_lo, prec);
  arb_mul_2exp_si(m_prev, m_prev, -1);
  arb_mul(sum, v[0], m_prev, prec);
  if (len > 1) {
    standard_density(end_lo, lo, prec);  // lo^(k-1) phi(lo), from k = 1 on
    standard_density(end_hi, hi, prec);
    arb_sub(m_cur, end_lo, end_hi, prec);
    arb_addmul(sum, v[1], m_cur, prec);
    for (slong k = 2; k < len; ++k) {
      arb_mul(end_lo, end_lo, lo, prec);
      arb_mul(end_hi, end_hi, hi, prec);
      arb_mul_si(m_next, m_prev, k - 1, prec);
      arb_add(m_next, m_next, end_lo, prec);
      arb_sub(m_next, m_next, end_hi, prec);
      arb_addmul(sum, v[k], m_next, prec);
      arb_swap(m_prev, m_cur);
      arb_swap(m_cur, m_next);
    }
  }
  arb_mul(w, sum, s, prec);

  // The tails, with ubar held at u(r) and u(-r): P(Y >= r) at
  // z+ = hi / sqrt 2 and P(Y <= -r) at z- = -lo / sqrt 2 (model_functions.h).
  Ball tail, end_value;
  arb_mul(t, hi, sqrt_half, prec);
  model_tail(tail, t, s, prec);
  _arb_poly_evaluate(end_value, u, len, m.r, prec);
  arb_addmul(w, end_value, tail, prec);

  arb_mul(t, lo, sqrt_half, prec);
  arb_neg(t, t);
  model_tail(tail, t, s, prec);
  arb_neg(t, m.r);
  _arb_poly_evaluate(end_value, u, len, t, prec);
  arb_addmul(w, end_value, tail, prec);
}

// The absolute residual u(x) - exp(-gam x) - K3 W(x) and u(x) at one working
// precision.
void residual_at(arb_t residual, arb_t ux, arb_srcptr u, slong len, const arb_t x, const Scalars& m,
                 slong prec) {
  Ball w, t;
  expected_value_at(w, u, len, x, m, prec);
  _arb_poly_evaluate(ux, u, len, x, prec);
  arb_mul(t, m.gam, x, prec);
  arb_neg(t, t);
  arb_exp(t, t, prec);
  arb_sub(residual, ux, t, prec);
  arb_submul(residual, m.K3, w, prec);
}

// |d(x) - K3 W[d](x)| <= sum rad_k |x|^k + |K3| (s + |1 - s|) sum rad_k r^k
// for every d with |d_k| <= rad_k; also *at_x = sum rad_k |x|^k, the bound on
// |d(x)| alone.
void radius_effect(mag_t effect, mag_t at_x, arb_srcptr rad, slong len, const arb_t x,
                   const Scalars& m, slong prec) {
  Ball ax, sx, sr, s, t;
  arb_abs(ax, x);
  _arb_poly_evaluate(sx, rad, len, ax, prec);
  _arb_poly_evaluate(sr, rad, len, m.r, prec);
  arb_const_pi(s, prec);
  arb_div(s, s, m.pi, prec);
  arb_sqrt(s, s, prec);
  arb_sub_ui(t, s, 1, prec);
  arb_abs(t, t);
  arb_add(s, s, t, prec);  // s + |1 - s|
  arb_abs(t, m.K3);
  arb_mul(t, t, s, prec);
  arb_mul(t, t, sr, prec);
  arb_add(t, t, sx, prec);
  arb_get_mag(effect, t);
  arb_get_mag(at_x, sx);
}

}  // namespace

void model_lambda_psi(arb_t lambda, arb_t psi, const arb_t x, const Scalars& m, slong prec) {
  Ball lam, ps;
  model_lambda(lam, x, 1, m, prec);
  model_psi(ps, lam, x, 1, m, prec);
  arb_swap(lambda, lam);
  arb_swap(psi, ps);
}

int expected_value(arb_t w, arb_srcptr u, slong len, const arb_t x, const Scalars& model,
                   slong prec) {
  slong last = -1;
  for (slong wp = prec + kGuardBits;; wp *= 2) {
    expected_value_at(w, u, len, x, model, wp);
    const slong got = arb_rel_accuracy_bits(w);
    if (got >= prec) return 1;
    // No gain from more bits: the input balls are the limit.
    if (got <= last + 1 || 2 * wp > precision_cap(prec)) return 0;
    last = got;
  }
}

int relative_residual(arb_t residual, arb_t ux, arb_srcptr u, slong len, const arb_t x,
                      const Scalars& model, slong prec) {
  constexpr slong kResidualBits = 20;
  slong last = -1;
  Ball t;
  for (slong wp = prec + kGuardBits;; wp *= 2) {
    residual_at(residual, ux, u, len, x, model, wp);
    arb_abs(t, ux);
    arb_div(residual, residual, t, wp);
    if (arb_rel_accuracy_bits(residual) >= kResidualBits) return 1;
    if (mag_cmp_2exp_si(arb_radref(residual), -prec) <= 0) return 1;
    const auto got = static_cast<slong>(-mag_get_d_log2_approx(arb_radref(residual)));
    if (got <= last + 1 || 2 * wp > precision_cap(prec)) return 0;
    last = got;
  }
}

Residual relative_residual(arb_srcptr u, slong len, const Rational& x, const ScalarsAt& scalars,
                           slong prec, slong max_prec) {
  // The midpoints and the radii, each as exact numbers.
  BallVec mid(len), rad(len);
  for (slong k = 0; k < len; ++k) {
    arb_set_arf(mid[k], arb_midref(u + k));
    arf_set_mag(arb_midref(rad[k]), arb_radref(u + k));
  }
  Residual out;
  Scalars sc;
  Ball xb, res, t;
  Magnitude effect, at_x, rounding;
  for (slong wp = prec;; wp = std::min(2 * wp, max_prec)) {
    out.prec = wp;
    if (!scalars(sc, wp)) {
      // No scalars at all: nothing is known, not even a bound.
      arb_indeterminate(out.value);
      arb_indeterminate(out.u);
      out.known = false;
      return out;
    }
    arb_set_fmpq(xb, x, wp);
    residual_at(res, out.u, mid.data(), len, xb, sc, wp);
    radius_effect(effect, at_x, rad.data(), len, xb, sc, wp);
    mag_set(rounding, arb_radref(res.get()));
    arb_add_error_mag(res, effect);
    arb_add_error_mag(out.u, at_x);
    arb_abs(t, out.u);
    arb_div(out.value, res, t, wp);
    out.known = has_digits(out.value, 2);
    if (out.known || wp >= max_prec) return out;
    // The radii decide once the rounding is a small part of the width.
    mag_mul_2exp_si(rounding, rounding, 2);
    if (!mag_is_zero(effect) && mag_cmp(rounding, effect) <= 0) return out;
  }
}

}  // namespace ccm_exact

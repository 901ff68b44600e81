#include "exact/proof/bounds.h"

#include <acb_hypgeom.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace ccm_exact {

namespace {

// An upper bound on |erfc(z)| over a complex ball z. Along the ray z + t,
// erfc(z) = 2 / sqrt(pi) int_0^inf exp(-(z + t)^2) dt and
// |exp(-(z + t)^2)| = |exp(-z^2)| exp(-2 t Re z - t^2), so for Re z >= 0
//   |erfc(z)| <= |exp(-z^2)| min(1, 1 / (sqrt(pi) Re z)),
// and erfc(z) = 2 - erfc(-z) for Re z <= 0. Within about |z| / Re z of
// |erfc(z)| where Re z is large, and far cheaper than erfc of a wide ball.
//   z = 3: 2.3e-5 (erfc(3) = 2.2e-5)
void erfc_bound(arb_t out, const acb_t z, slong prec) {
  ComplexBall w, e;
  const bool negative = arb_is_negative(acb_realref(z));
  if (negative) {
    acb_neg(w, z);
  } else {
    acb_set(w, z);
  }
  acb_srcptr ws = w;
  acb_sqr(e, w, prec);
  acb_neg(e, e);
  acb_exp(e, e, prec);
  abs_upper(out, e);
  if (!arb_is_nonnegative(acb_realref(ws))) {
    // Re z on both sides of 0: the larger of the two cases' bounds.
    arb_add_ui(out, out, 2, prec);
    abs_upper(out, out);
    return;
  }
  Ball re, t;
  arb_get_lbound_arf(arb_midref(re.get()), acb_realref(ws), prec);
  if (arf_sgn(arb_midref(re.get())) > 0) {
    arb_const_sqrt_pi(t, prec);
    arb_mul(t, t, re, prec);
    arb_inv(t, t, prec);
    abs_upper(t, t);
    if (arf_cmp_si(arb_midref(t.get()), 1) < 0) {
      arb_mul(out, out, t, prec);
      abs_upper(out, out);
    }
  }
  if (negative) {
    arb_add_ui(out, out, 2, prec);
    abs_upper(out, out);
  }
}

// The weights' bounds sup_y |g|, |P+| and |P-| on one small box z (see
// box_weights), with lambda, psi and z+- at the complex point z.
// With in_s, z is s = sqrt(1 - 2x) instead of x: lambda = c s - sig and
// psi = phi (1 - s^2) / 2 + a lambda.
bool sub_box_weights(arb_t g_max, arb_t tail_p, arb_t tail_m, const acb_t z, const EquationModel& m,
                     slong prec, bool in_s) {
  Ball t;
  ComplexBall lam, psi, y, zp, zm, inv;
  Ball lam_abs;

  if (in_s) {
    acb_mul_arb(lam, z, m.c, prec);
    acb_sub_arb(lam, lam, m.sig, prec);
  } else {
    model_lambda(lam, z, 1, m, prec);
  }
  acb_abs(lam_abs, lam, prec);
  if (!arb_is_positive(lam_abs)) return false;
  if (in_s) {
    acb_sqr(y, z, prec);
    acb_sub_ui(y, y, 1, prec);
    acb_mul_2exp_si(y, y, -1);
    acb_neg(y, y);  // x = (1 - s^2) / 2
    acb_mul_arb(psi, y, m.phi, prec);
    acb_mul_arb(y, lam, m.a, prec);
    acb_add(psi, psi, y, prec);
  } else {
    model_psi(psi, lam, z, 1, m, prec);
  }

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
  model_z(zp, zm, inv, lam, psi, 1, m, prec);
  for (auto [zz, tail] : {std::pair{&zp, tail_p}, std::pair{&zm, tail_m}}) {
    erfc_bound(tail, *zz, prec);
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
                 const EquationModel& m, slong prec, bool in_s = false) {
  constexpr slong kGrid = 4;
  Ball t;
  if (!in_s) {
    arb_add(t, x0, R, prec);
    arb_mul_2exp_si(t, t, 1);
    arb_sub_ui(t, t, 1, prec);
    if (!arb_is_negative(t)) return false;
  }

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
      if (!sub_box_weights(g, p, q, z, m, prec, in_s)) return false;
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

}  // namespace

void cauchy_ratio(arb_t q) {
  arb_one(q);
  arb_mul_2exp_si(q, q, -kCauchyRatioLog2);
}

void cauchy_tail(arb_t out, const arb_t q, slong K, slong prec) {
  Ball t;
  arb_pow_ui(out, q, static_cast<ulong>(K), prec);
  arb_sub_ui(t, q, 1, prec);
  arb_neg(t, t);
  arb_div(out, out, t, prec);
}

void cauchy_sum(arb_t out, const arb_t M, slong prec) {
  constexpr slong kInverse = slong{1} << kCauchyRatioLog2;  // 1 / q
  arb_mul_si(out, M, kInverse, prec);
  arb_div_si(out, out, kInverse - 1, prec);
}

slong cauchy_terms(const arb_t sum, const arb_t goal, slong cap) {
  Ball t;
  arb_set(t, sum);
  for (slong K = 1; K <= cap; ++K) {
    arb_mul_2exp_si(t, t, -kCauchyRatioLog2);
    if (arb_le(t, goal)) return K;
  }
  return cap + 1;
}

bool box_weights(BoxWeights& out, const arb_t x0, const arb_t R, const EquationModel& m,
                 slong prec) {
  return box_weights(out.g_max, out.tail_p, out.tail_m, x0, R, m, prec);
}

bool box_weights_in_s(BoxWeights& out, const arb_t s0, const arb_t R, const EquationModel& m,
                      slong prec) {
  return box_weights(out.g_max, out.tail_p, out.tail_m, s0, R, m, prec, true);
}

bool box_bound(arb_t rho_max, arb_t v_max, arb_srcptr a, slong n1, const arb_t x0, const arb_t R,
               const EquationModel& m, slong prec) {
  BoxWeights weights;
  if (!box_weights(weights, x0, R, m, prec)) return false;
  return box_bound(rho_max, v_max, a, n1, x0, R, weights, m, prec);
}

bool box_bound(arb_t rho_max, arb_t v_max, arb_srcptr a, slong n1, const arb_t x0, const arb_t R,
               const BoxWeights& weights, const EquationModel& m, slong prec) {
  arb_srcptr g_max = weights.g_max;
  arb_srcptr tail_p = weights.tail_p;
  arb_srcptr tail_m = weights.tail_m;
  Ball t, u, w;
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
  arb_sqrtpos(u, u, prec);  // alpha^2 - 1 >= 0, but for the rounding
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

void contraction_gap(arb_t out, const arb_t K3, slong prec) {
  arb_abs(out, K3);
  arb_sub_ui(out, out, 1, prec);
  arb_neg(out, out);
}

void contraction_bound(arb_t bound, const arb_t rho_sup, const arb_t K3, slong prec) {
  Ball t;
  contraction_gap(t, K3, prec);
  arb_div(t, rho_sup, t, prec);
  abs_upper(bound, t);
}

void carried_bound(arb_t out, const arb_t B, const EquationModel& m, const EquationModel& dm,
                   slong prec) {
  // x as the whole interval [-r, r], one ball: psi', lambda' and lambda over it.
  Ball x, lam, dlam, psi_d, t, u;
  arb_zero(x);
  arb_add_error(x, m.r);
  model_lambda(lam, static_cast<arb_srcptr>(x), 1, m, prec);
  model_lambda(dlam, static_cast<arb_srcptr>(x), 1, dm, prec);
  // psi' = phi' x + a' lambda + a lambda'
  arb_mul(psi_d, dm.phi, x, prec);
  arb_addmul(psi_d, dm.a, lam, prec);
  arb_addmul(psi_d, m.a, dlam, prec);
  arb_abs(t, psi_d);
  arb_mul_ui(t, t, 8, prec);
  arb_div_ui(t, t, 5, prec);
  arb_abs(u, dlam);
  arb_mul_ui(u, u, 5, prec);
  arb_mul_2exp_si(u, u, -1);
  arb_add(t, t, u, prec);
  arb_div(t, t, lam, prec);  // not finite where lambda may vanish: no bound
  arb_mul(t, t, m.s, prec);
  arb_abs(u, m.K3);
  arb_mul(t, t, u, prec);
  arb_abs(u, dm.K3);
  arb_add(t, t, u, prec);
  arb_mul(t, t, B, prec);
  if (arb_is_zero(B)) arb_zero(t);
  abs_upper(out, t);
}

void derivative_bound(arb_t out, const arb_t rho1_sup, const arb_t carried, const arb_t K3,
                      slong prec) {
  Ball t, gap;
  arb_add(t, rho1_sup, carried, prec);
  contraction_gap(gap, K3, prec);
  arb_div(t, t, gap, prec);
  abs_upper(out, t);
}

namespace {

// The grid's largest |p(cos theta_i)| (chebyshev_sup) in double precision:
// the coefficients scaled by 2^-e into double's range, the cosines of the
// table rounded to doubles (within 2^-53 + their radii), the sums in double.
// Each value is within (n1 + 8) 2^-51 S (S = sum |c_j| 2^-e, which bounds
// every product sum |c_j cos(.)|: that covers the coefficients' and the
// cosines' roundings, 2^-53 S each, and the summation's, (n1 + 1) 2^-53 S
// with a margin) and n1 2^-1070 (what underflows), so that largest value and
// that much more bound the grid's maximum. Into out, an exact upper bound;
// false where that rounding is more than 2^-20 of the maximum (or out of
// double's range): then the balls do it.
bool grid_max_double(arb_t out, arb_srcptr c, slong n1, slong N, const BallVec& table) {
  const slong n = n1 - 1;
  slong e = WORD_MIN;
  for (slong j = 0; j < n1; ++j) {
    if (!arb_is_exact(c + j) || !arf_is_finite(arb_midref(c + j))) return false;
    if (!arf_is_zero(arb_midref(c + j)))
      e = std::max(e, arf_abs_bound_lt_2exp_si(arb_midref(c + j)));
  }
  if (e == WORD_MIN) return false;
  std::vector<double> even, odd, cosines(static_cast<std::size_t>(N + 1));
  double S = 0;
  Ball t;
  for (slong j = 0; j < n1; ++j) {
    arb_mul_2exp_si(t, c + j, -e);
    const double x = arf_get_d(arb_midref(t.get()), ARF_RND_NEAR);
    (j % 2 == 0 ? even : odd).push_back(x);
    S += std::abs(x);
  }
  for (slong k = 0; k <= N; ++k) {
    if (mag_cmp_2exp_si(arb_radref(table[k]), -60) > 0) return false;
    cosines[static_cast<std::size_t>(k)] = arf_get_d(arb_midref(table[k]), ARF_RND_NEAR);
  }
  // cos(pi k / (2N)) for any k >= 0 from the quarter 0 <= k <= N
  const auto cosine = [&](slong k) {
    k %= 4 * N;
    if (k > 2 * N) k = 4 * N - k;
    return k > N ? -cosines[static_cast<std::size_t>(2 * N - k)]
                 : cosines[static_cast<std::size_t>(k)];
  };
  double most = 0;
  for (slong i = 0; i < N / 2; ++i) {
    double sum_even = 0, sum_odd = 0;
    for (slong j = 0; j <= n; ++j) {
      const double term = cosine(j * (2 * i + 1));
      if (j % 2 == 0) {
        sum_even += even[static_cast<std::size_t>(j / 2)] * term;
      } else {
        sum_odd += odd[static_cast<std::size_t>(j / 2)] * term;
      }
    }
    most = std::max({most, std::abs(sum_even + sum_odd), std::abs(sum_even - sum_odd)});
  }
  const double rounding =
      S * static_cast<double>(n1 + 8) * 0x1p-51 + static_cast<double>(n1) * 0x1p-1070;
  if (!std::isfinite(most) || !std::isfinite(rounding) || rounding > most * 0x1p-20) return false;
  Ball r;
  arb_set_d(out, most);
  arb_set_d(r, rounding);
  arb_add(out, out, r, 128);
  arb_mul_2exp_si(out, out, e);
  abs_upper(out, out);
  return true;
}

}  // namespace

void chebyshev_sup(arb_t out, arb_srcptr c, slong n1, slong prec) {
  const slong n = n1 - 1;
  const slong N = kBernsteinPoints * n1;  // even
  // cos(j theta_i) = cos(pi k / (2N)) with k = j (2i + 1): from a table of
  // cos(pi k / (2N)), 0 <= k <= N, each to the last bit. (A recurrence in j,
  // Clenshaw's or the powers of e^(i theta), lets the balls' radii grow
  // geometrically in n.)
  BallVec table(N + 1);
  Ball t;
  for (slong k = 0; 2 * k <= N; ++k) {
    // cos(pi (N - k) / (2N)) = sin(pi k / (2N))
    arb_set_si(t, k);
    arb_div_si(t, t, 2 * N, prec);
    arb_sin_cos_pi(table[N - k], table[k], t, prec);
  }
  Ball most;
  if (!grid_max_double(most, c, n1, N, table)) {
    // The whole period, cos(pi k / (2N)) for k < 4N, from the quarter.
    BallVec cosines(4 * N);
    for (slong k = 0; k < 4 * N; ++k) {
      slong kk = k > 2 * N ? 4 * N - k : k;  // cos(2 pi - y) = cos y
      if (kk > N) {
        arb_neg(cosines[k], table[2 * N - kk]);  // cos(pi - y) = -cos y
      } else {
        arb_set(cosines[k], table[kk]);
      }
    }
    // theta_i and pi - theta_i at once: cos(j (pi - theta)) = (-1)^j cos(j theta),
    // the even and the odd j's sums as dot products with cos(j theta_i).
    const slong n_even = n / 2 + 1, n_odd = (n + 1) / 2;
    BallVec even_cos(n_even), odd_cos(std::max<slong>(n_odd, 1));
    Ball even, odd, s;
    for (slong i = 0; i < N / 2; ++i) {
      for (slong j = 0; j <= n; ++j) {
        arb_set(j % 2 == 0 ? even_cos[j / 2] : odd_cos[j / 2],
                cosines[(j * (2 * i + 1)) % (4 * N)]);
      }
      arb_dot(even, nullptr, 0, c, 2, even_cos.data(), 1, n_even, prec);
      arb_dot(odd, nullptr, 0, c + 1, 2, odd_cos.data(), 1, n_odd, prec);
      arb_add(s, even, odd, prec);
      abs_upper(s, s);
      arb_max(most, most, s, prec);
      arb_sub(s, even, odd, prec);
      abs_upper(s, s);
      arb_max(most, most, s, prec);
    }
  }
  // cos(n pi / (2N)), n pi / (2N) = n pi / (2 kBernsteinPoints (n + 1)) < pi / 48.
  arb_set_si(t, n);
  arb_div_si(t, t, 2 * N, prec);
  arb_cos_pi(t, t, prec);
  arb_div(most, most, t, prec);
  abs_upper(out, most);
}

void defect_bound(arb_t bound, const arb_t diff_sup, const arb_t rho2_sup, const arb_t K3,
                  slong prec) {
  Ball t;
  contraction_bound(t, rho2_sup, K3, prec);
  arb_add(t, t, diff_sup, prec);
  abs_upper(bound, t);
}

Status contraction_premises(const EquationModel& m, std::string* why) {
  Ball t, one;
  arb_abs(t, m.K3);
  arb_one(one);
  if (arb_ge(t, one)) {
    if (why != nullptr) {
      char* s = arb_get_str(m.K3, 8, 0);
      *why = std::string("--equation needs |K3| < 1, so that the equation contracts; K3 = ") + s;
      flint_free(s);
    }
    return Status::invalid;
  }
  if (!arb_lt(t, one)) return Status::retry;
  // s > 0 always; s <= 1 keeps the tail weights (s erfc + 1 - s) / 2 >= 0.
  if (arb_gt(m.s, one)) {
    if (why != nullptr) {
      *why =
          "--equation needs the density's mass s = sqrt(pi / pi_m) <= 1, so that no weight "
          "of W is negative";
    }
    return Status::invalid;
  }
  if (!arb_le(m.s, one) || !arb_is_positive(m.s)) return Status::retry;
  return Status::ok;
}

}  // namespace ccm_exact

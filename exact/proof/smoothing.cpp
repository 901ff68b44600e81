#include "exact/proof/smoothing.h"

#include <vector>

namespace ccm_exact {
namespace {

// out = w p in the Hermite basis for p of degree d (d + 1 coefficients):
// w He_n = He_{n+1} + n He_{n-1}, so He_n's coefficient is
// p_{n-1} + (n + 1) p_{n+1}; out gets d + 2 coefficients (out not p).
void times_w(arb_ptr out, arb_srcptr p, slong d, slong prec) {
  for (slong n = 0; n <= d + 1; ++n) {
    if (n + 1 <= d) {
      arb_mul_si(out + n, p + n + 1, n + 1, prec);
    } else {
      arb_zero(out + n);
    }
    if (n >= 1) arb_add(out + n, out + n, p + n - 1, prec);
  }
}

}  // namespace

bool smoothing_bounds(arb_ptr out, const arb_t x0, slong len, const EquationModel& m, slong prec) {
  if (len <= 0) return true;
  ArbPoly lambda, psi;
  model_lambda(lambda, x0, len, m, prec);
  model_psi(psi, lambda, x0, len, m, prec);
  Ball l0, t;
  arb_poly_get_coeff_arb(l0, lambda, 0);
  if (!arb_is_positive(l0)) return false;

  // q = 1 / (1 + beta) = lambda(x0) / lambda(x), u = q^2, alpha; then the
  // exponent's parts A w^2 + B w + C with A = (1 - u) / 2, B = u alpha,
  // C = -u alpha^2 / 2, each without a constant term.
  ArbPoly q, u, alpha, A, B, C;
  arb_poly_inv_series(q, lambda, len, prec);
  arb_poly_scalar_mul(q, q, l0, prec);
  arb_poly_mullow(u, q, q, len, prec);
  arb_poly_set(alpha, psi);
  arb_poly_set_coeff_si(alpha, 0, 0);
  arb_poly_scalar_div(alpha, alpha, l0, prec);
  arb_poly_neg(A, u);
  arb_poly_set_coeff_si(A, 0, 0);  // 1 - u without its constant term 0
  arb_poly_scalar_mul_2exp_si(A, A, -1);
  arb_poly_mullow(B, u, alpha, len, prec);
  arb_poly_mullow(C, B, alpha, len, prec);
  arb_poly_scalar_mul_2exp_si(C, C, -1);
  arb_poly_neg(C, C);

  // Y = exp(A w^2 + B w + C) by Y' = X' Y in e: k Y_k = sum_j j X_j Y_{k-j},
  // Y_k of degree 2k in w, in the Hermite basis, row k of Y (stride 2 len);
  // X_j Y_{k-j} summed over j as w (w SA + SB) + SC, S. = sum_j j .(j) Y_{k-j}
  // (dot products down the rows).
  const slong stride = 2 * len;
  BallVec Y(len * stride), jA(len), jB(len), jC(len), SA(stride), SB(stride), SC(stride),
      w1(stride), w2(stride);
  for (slong j = 1; j < len; ++j) {
    arb_poly_get_coeff_arb(jA[j], A, j);
    arb_mul_si(jA[j], jA[j], j, prec);
    arb_poly_get_coeff_arb(jB[j], B, j);
    arb_mul_si(jB[j], jB[j], j, prec);
    arb_poly_get_coeff_arb(jC[j], C, j);
    arb_mul_si(jC[j], jC[j], j, prec);
  }
  arb_one(Y[0]);
  for (slong k = 1; k < len; ++k) {
    // Y_{k-j} has degree 2 (k - j): coefficient n takes the j with
    // 2 (k - j) >= n, j <= k - ceil(n / 2).
    for (slong n = 0; n <= 2 * k - 2; ++n) {
      const slong jmax = k - (n + 1) / 2;
      arb_srcptr y = Y[(k - 1) * stride + n];
      arb_dot(SA[n], nullptr, 0, jA[1], 1, y, -stride, jmax, prec);
      arb_dot(SB[n], nullptr, 0, jB[1], 1, y, -stride, jmax, prec);
      arb_dot(SC[n], nullptr, 0, jC[1], 1, y, -stride, jmax, prec);
    }
    times_w(w1.data(), SA.data(), 2 * k - 2, prec);
    for (slong n = 0; n <= 2 * k - 1; ++n)
      arb_add(w1[n], w1[n], SB[n], prec);
    times_w(w2.data(), w1.data(), 2 * k - 1, prec);
    arb_ptr row = Y[k * stride];
    for (slong n = 0; n <= 2 * k; ++n) {
      if (n <= 2 * k - 2) arb_add(w2[n], w2[n], SC[n], prec);
      arb_div_si(row + n, w2[n], k, prec);
    }
  }

  // P_k = sum_i q_i Y_{k-i}; E[P_k^2] = sum_n c_n^2 n!.
  BallVec qs(len);
  for (slong i = 0; i < len; ++i)
    arb_poly_get_coeff_arb(qs[i], q, i);
  arb_one(out);
  Ball c, sum, factorial;
  for (slong k = 1; k < len; ++k) {
    arb_zero(sum);
    arb_one(factorial);
    for (slong n = 0; n <= 2 * k; ++n) {
      if (n > 0) arb_mul_si(factorial, factorial, n, prec);
      const slong imax = k - (n + 1) / 2;
      arb_dot(c, nullptr, 0, qs[0], 1, Y[k * stride + n], -stride, imax + 1, prec);
      arb_sqr(t, c, prec);
      arb_addmul(sum, t, factorial, prec);
    }
    arb_sqrtpos(sum, sum, prec);
    arb_mul(sum, sum, m.s, prec);
    abs_upper(out + k, sum);
  }
  return true;
}

}  // namespace ccm_exact

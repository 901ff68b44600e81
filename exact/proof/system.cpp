#include "exact/proof/system.h"

#include <flint/fmpz.h>

#include <algorithm>

namespace ccm_exact {

void term_weights(ArbMat& out, slong m, slong prec) {
  const slong n = out.cols();
  arb_mat_zero(out);
  Integer binom;
  for (slong s = 0; s <= 2 * m; ++s) {
    fmpz_bin_uiui(binom, static_cast<ulong>(2 * m), static_cast<ulong>(s));
    for (slong j = s % 2; j < n; j += 2) {
      if (j == 0) continue;
      const slong k = 2 * m + 1 + j - s;
      arb_ptr w = out.at(s, j);
      arb_set_fmpz(w, binom);
      arb_mul_si(w, w, ((m + j) % 2 == 0 ? -2 : 2) * j, prec);
      arb_div_si(w, w, k * (2 * m + 1 - s), prec);
      arb_mul_2exp_si(w, w, -2 * k);
    }
  }
  // The last power s = 2m+1 enters through the tails only (odd j).
  for (slong j = 1; j < n; j += 2) {
    arb_ptr w = out.at(2 * m + 1, j);
    arb_set_si(w, m % 2 == 0 ? 2 : -2);
    arb_div_si(w, w, 2 * m + 1, prec);
    arb_mul_2exp_si(w, w, -2 * j);
  }
}

bool coefficient_matrix(ArbMat& out, const Scalars& sc, slong M, slong prec,
                        const std::function<bool(slong)>& on_term,
                        const std::function<bool()>& on_power) {
  const slong n = out.rows();
  const slong n_even = (n + 1) / 2, n_odd = n / 2;
  SeriesPowers pw;
  if (!series_powers(pw, sc, M, n, prec, on_power)) return false;

  // The coefficients of the even and of the odd powers of psi, one power a
  // column: psi_even(l, q) = [x^l] psi^(2q), psi_odd(l, q) = [x^l] psi^(2q+1).
  ArbMat psi_even(n, M + 1), psi_odd(n, M + 1);
  for (slong q = 0; q <= M; ++q) {
    for (slong l = 0; l < n; ++l) {
      arb_poly_get_coeff_arb(psi_even.at(l, q), pw.psi[2 * q], l);
      arb_poly_get_coeff_arb(psi_odd.at(l, q), pw.psi[2 * q + 1], l);
    }
  }

  // factor = K3 / (2^m m! sqrt(2 pi)), updated from m - 1 to m.
  Ball factor;
  arb_mul_2exp_si(factor, sc.pi, 1);
  arb_rsqrt(factor, factor, prec);
  arb_mul(factor, factor, sc.K3, prec);

  arb_mat_zero(out);
  ArbPoly column, product;
  for (slong m = 0; m <= M; ++m) {
    if (on_term && !on_term(m)) return false;
    if (m > 0) {
      arb_div_ui(factor, factor, static_cast<ulong>(m), prec);
      arb_mul_2exp_si(factor, factor, -1);
    }
    // The weights vanish unless s and j have the same parity: the even
    // columns j take the even powers s, the odd ones the odd powers.
    ArbMat w(2 * m + 2, n);
    term_weights(w, m, prec);
    ArbMat w_even(m + 1, n_even), w_odd(m + 1, n_odd);
    for (slong q = 0; q <= m; ++q) {
      for (slong j = 0; j < n; ++j) {
        arb_ptr dst = j % 2 == 0 ? w_even.at(q, j / 2) : w_odd.at(q, j / 2);
        arb_mul(dst, w.at(2 * q + j % 2, j), factor, prec);
      }
    }
    // q_even(l, j/2) = [x^l] sum_s w(j,m,s) psi^s, then times lambda^-(2m+1).
    // In blocks of kRowBlock rows, so that on_term can stop a long term of a
    // high order (some seconds at order 500) before its end.
    ArbMat q_even(n, n_even), q_odd(n, n_odd);
    constexpr slong kRowBlock = 64;
    for (slong r0 = 0; r0 < n; r0 += kRowBlock) {
      if (r0 > 0 && on_term && !on_term(m)) return false;
      const slong r1 = std::min(n, r0 + kRowBlock);
      const ArbMatWindow pe(psi_even, r0, 0, r1, m + 1);
      ArbMatWindow qe(q_even, r0, 0, r1, n_even);
      arb_mat_mul(qe, pe, w_even, prec);
      if (n_odd == 0) continue;  // order 0: no odd column, and a window of none
      const ArbMatWindow po(psi_odd, r0, 0, r1, m + 1);
      ArbMatWindow qo(q_odd, r0, 0, r1, n_odd);
      arb_mat_mul(qo, po, w_odd, prec);
    }
    for (slong j = 0; j < n; ++j) {
      const ArbMat& q = j % 2 == 0 ? q_even : q_odd;
      arb_poly_fit_length(column, n);
      for (slong l = 0; l < n; ++l)
        arb_poly_set_coeff_arb(column, l, q.at(l, j / 2));
      arb_poly_mullow(product, column, pw.inv_lambda[m], n, prec);
      for (slong i = 0; i < n && i < arb_poly_length(product); ++i) {
        arb_add(out.at(i, j), out.at(i, j), product.get()->coeffs + i, prec);
      }
    }
  }

  // The constant part of the tails in row 0, then u(x) moved to the left.
  Ball rj;
  for (slong j = 0; j < n; j += 2) {
    arb_set_ui(rj, 1);
    arb_mul_2exp_si(rj, rj, -2 * j);
    arb_addmul(out.at(0, j), sc.K3, rj, prec);
  }
  for (slong i = 0; i < n; ++i)
    arb_sub_ui(out.at(i, i), out.at(i, i), 1, prec);
  return true;
}

void system_constants(ArbMat& out, const Scalars& sc, slong prec) {
  // term = (-gam)^i / i!, from i - 1 to i.
  Ball term;
  arb_one(term);
  for (slong i = 0; i < out.rows(); ++i) {
    if (i > 0) {
      arb_mul(term, term, sc.gam, prec);
      arb_div_si(term, term, -i, prec);
    }
    arb_neg(out.at(i, 0), term);
  }
}

}  // namespace ccm_exact

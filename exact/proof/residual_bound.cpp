#include "exact/proof/residual_bound.h"

#include <arb_hypgeom.h>
#include <arb_poly.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

namespace ccm_exact {

namespace {

// The bits of the sums that make a bound from balls already made (the box
// bounds, the Taylor shift of taylor_sup on a piece's parts): their roundings
// are relative to the bound itself, some 2^-60 of it.
constexpr slong kBoundPrec = 64;

// A cover's series start at kLeastPiecePrec bits (two words, the least at
// which v - exp(-gam x) - K3 W[v] keeps some 20 digits of |v| after the
// cancellation), more where the balls' radii would make more than
// 2^-kRadiusBits of a piece's bound.
constexpr slong kLeastPiecePrec = 128;
constexpr slong kRadiusBits = 6;
// The bits that a piece's radii keep to spare before the next piece's series
// take fewer: less, and the next piece often lacks a few and is made again.
constexpr double kSpareBits = 12;

// s = sqrt(1 - 2x) as an exact number, rounded up or down (x < 1/2).
void s_of(arb_t out, const arb_t x, bool up) {
  constexpr slong kBits = 128;
  Ball t;
  arb_mul_2exp_si(t, x, 1);
  arb_sub_ui(t, t, 1, kBits);
  arb_neg(t, t);
  arb_sqrt(t, t, kBits);
  if (up) {
    arb_get_ubound_arf(arb_midref(out), t, kBits);
  } else {
    arb_get_lbound_arf(arb_midref(out), t, kBits);
  }
  mag_zero(arb_radref(out));
}

// log2 |x| roughly; -1e300 for 0.
double log2_of(const arb_t x) {
  Magnitude mx;
  arb_get_mag(mx, x);
  if (mag_is_zero(mx)) return -1e300;
  return mag_get_d_log2_approx(mx);
}

// The series of what the moments need, len terms each (zero-padded): in e
// at x = x0 + e, or in d at s = s0 + d, s = sqrt(1 - 2x), where p and l2
// are polynomials of degree 2 (their first np terms).
struct Inputs {
  Inputs(slong len, slong np) : p(np), l2(np), Lp(len), Lm(len), C0(len), Pp(len), Pm(len) {}
  BallVec p;       // psi / r
  BallVec l2;      // (lambda / r)^2
  BallVec Lp, Lm;  // l2 r g(r), l2 r g(-r), g the true normal density about psi
  BallVec C0;      // int_{-r}^{r} g(y) dy
  BallVec Pp, Pm;  // the tails P(Y >= r), P(Y <= -r) of the model's density
};

// out[k] = sum_(i < nf, i <= k) f_i c_(k-i), k < len: the product of c by f
// truncated to len terms (f of nf terms; out not c).
void times(arb_ptr out, arb_srcptr f, slong nf, arb_srcptr c, slong len, slong prec) {
  if (nf >= len) {
    _arb_poly_mullow(out, f, len, c, len, len, prec);
    return;
  }
  for (slong k = 0; k < len; ++k)
    arb_dot(out + k, nullptr, 0, f, 1, c + k, -1, std::min(nf, k + 1), prec);
}

// The first len coefficients of a series into out[0..len-1].
void coefficients(arb_ptr out, const ArbPoly& f, slong len) {
  for (slong k = 0; k < len; ++k)
    arb_poly_get_coeff_arb(out + k, f, k);
}

// C0 += erf(z) and P = (1 - s erf(z)) / 2 = (s erfc(z) + 1 - s) / 2, from
// erf(z)'s series.
void add_erf(BallVec& C0, BallVec& P, const ArbPoly& erf, const arb_t s, slong len, slong prec) {
  coefficients(P.data(), erf, len);
  _arb_vec_add(C0.data(), C0.data(), P.data(), len, prec);
  _arb_vec_scalar_mul(P.data(), P.data(), len, s, prec);
  _arb_vec_neg(P.data(), P.data(), len);
  arb_add_ui(P.data(), P.data(), 1, prec);
  _arb_vec_scalar_mul_2exp_si(P.data(), P.data(), len, -1);
}

void model_inputs(Inputs& in, const arb_t x0, slong len, const EquationModel& m, slong prec) {
  ArbPoly lam, psi, inv, zp, zm, t, u, q, erf;

  model_lambda(lam, x0, len, m, prec);
  model_psi(psi, lam, x0, len, m, prec);
  arb_poly_scalar_div(t, psi, m.r, prec);
  coefficients(in.p.data(), t, len);
  arb_poly_scalar_div(t, lam, m.r, prec);
  arb_poly_mullow(u, t, t, len, prec);
  coefficients(in.l2.data(), u, len);
  model_z(zp, zm, inv, lam, psi, len, m, prec);

  // q = l2 r / (lambda sqrt(2 pi)); inv holds 1 / (lambda sqrt 2)
  Ball c;
  arb_const_sqrt_pi(c, prec);
  arb_div(c, m.r, c, prec);
  arb_poly_mullow(q, inv, u, len, prec);
  arb_poly_scalar_mul(q, q, c, prec);

  // For z = z+-: E = exp(-z^2), L = E q = l2 r g(+-r), and from the same E
  // erf(z) = erf(z(x0)) + 2 / sqrt(pi) int E z' de, whence
  // C0 = (erf(z+) + erf(z-)) / 2 and P = (s erfc(z) + 1 - s) / 2 = (1 - s erf(z)) / 2.
  Ball two_rsqrt_pi, b;
  arb_const_sqrt_pi(two_rsqrt_pi, prec);
  arb_ui_div(two_rsqrt_pi, 2, two_rsqrt_pi, prec);
  for (auto [z, L, P] : {std::tuple{&zp, &in.Lp, &in.Pp}, std::tuple{&zm, &in.Lm, &in.Pm}}) {
    arb_poly_mullow(t, *z, *z, len, prec);
    arb_poly_neg(t, t);
    arb_poly_exp_series(u, t, len, prec);
    arb_poly_mullow(t, u, q, len, prec);
    coefficients(L->data(), t, len);
    arb_poly_derivative(t, *z, prec);
    arb_poly_mullow(t, u, t, len - 1, prec);
    arb_poly_integral(erf, t, prec);
    arb_poly_scalar_mul(erf, erf, two_rsqrt_pi, prec);
    arb_poly_get_coeff_arb(b, *z, 0);
    arb_hypgeom_erf(b, b, prec);
    arb_poly_set_coeff_arb(erf, 0, b);
    add_erf(in.C0, *P, erf, m.s, len, prec);
  }
  _arb_vec_scalar_mul_2exp_si(in.C0.data(), in.C0.data(), len, -1);
}

// The same in d at s = s0 + d, s = sqrt(1 - 2x): x = (1 - s^2) / 2,
// lambda = c s - sig and psi = phi x + a lambda are polynomials in d of degree
// 2 at most, z+- = (r -+ psi) / (lambda sqrt 2) their quotients, and
// l2 r g(+-r) = exp(-z+-^2) lambda / (r sqrt(2 pi)).
void model_inputs_in_s(Inputs& in, const arb_t s0, slong len, const EquationModel& m, slong prec) {
  // x, lambda and psi: 3, 2 and 3 coefficients
  Ball x[3], lam[2], psi[3], t, u;
  arb_sqr(x[0], s0, prec);
  arb_sub_ui(x[0], x[0], 1, prec);
  arb_mul_2exp_si(x[0], x[0], -1);
  arb_neg(x[0], x[0]);
  arb_neg(x[1], s0);
  arb_set_si(x[2], -1);
  arb_mul_2exp_si(x[2], x[2], -1);
  arb_mul(lam[0], m.c, s0, prec);
  arb_sub(lam[0], lam[0], m.sig, prec);
  arb_set(lam[1], m.c);
  for (slong k = 0; k < 3; ++k)
    arb_mul(psi[k], m.phi, x[k], prec);
  arb_addmul(psi[0], m.a, lam[0], prec);
  arb_addmul(psi[1], m.a, lam[1], prec);
  const slong np = in.p.size();
  for (slong k = 0; k < np; ++k)
    arb_div(in.p[k], psi[k], m.r, prec);
  // l2 = (lambda / r)^2
  arb_sqr(t, m.r, prec);
  Ball l2[3];
  arb_sqr(l2[0], lam[0], prec);
  arb_mul(l2[1], lam[0], lam[1], prec);
  arb_mul_2exp_si(l2[1], l2[1], 1);
  arb_sqr(l2[2], lam[1], prec);
  for (slong k = 0; k < np; ++k)
    arb_div(in.l2[k], l2[k], t, prec);

  // 1 / (lambda sqrt 2) = sum_k inv0 (-c / lambda0)^k d^k
  BallVec inv(len), zp(len), zm(len), lamv(2), num(3);
  Ball ratio;
  arb_set_ui(t, 2);
  arb_sqrt(t, t, prec);
  arb_mul(t, t, lam[0], prec);
  arb_inv(inv[0], t, prec);
  arb_div(ratio, lam[1], lam[0], prec);
  arb_neg(ratio, ratio);
  for (slong k = 1; k < len; ++k)
    arb_mul(inv[k], inv[k - 1], ratio, prec);
  for (const slong side : {1, -1}) {
    for (slong k = 0; k < 3; ++k) {
      if (side > 0) {
        arb_neg(num[k], psi[k]);
      } else {
        arb_set(num[k], psi[k]);
      }
    }
    arb_add(num[0], num[0], m.r, prec);
    times(side > 0 ? zp.data() : zm.data(), num.data(), std::min<slong>(3, len), inv.data(), len,
          prec);
  }
  arb_set(lamv[0], lam[0]);
  arb_set(lamv[1], lam[1]);

  // 1 / (r sqrt(2 pi)) and 2 / sqrt(pi)
  Ball c_l, two_rsqrt_pi;
  arb_const_pi(t, prec);
  arb_mul_2exp_si(t, t, 1);
  arb_sqrt(t, t, prec);
  arb_mul(t, t, m.r, prec);
  arb_inv(c_l, t, prec);
  arb_const_sqrt_pi(two_rsqrt_pi, prec);
  arb_ui_div(two_rsqrt_pi, 2, two_rsqrt_pi, prec);
  ArbPoly z, e, f, erf;
  BallVec ev(len);
  for (auto [zz, L, P] : {std::tuple{&zp, &in.Lp, &in.Pp}, std::tuple{&zm, &in.Lm, &in.Pm}}) {
    arb_poly_zero(z);
    for (slong k = 0; k < len; ++k)
      arb_poly_set_coeff_arb(z, k, (*zz)[k]);
    arb_poly_mullow(f, z, z, len, prec);
    arb_poly_neg(f, f);
    arb_poly_exp_series(e, f, len, prec);  // E = exp(-z^2)
    coefficients(ev.data(), e, len);
    times(L->data(), lamv.data(), std::min<slong>(2, len), ev.data(), len, prec);
    _arb_vec_scalar_mul(L->data(), L->data(), len, c_l, prec);
    arb_poly_derivative(f, z, prec);
    arb_poly_mullow(f, e, f, len - 1, prec);
    arb_poly_integral(erf, f, prec);
    arb_poly_scalar_mul(erf, erf, two_rsqrt_pi, prec);
    arb_hypgeom_erf(u, (*zz)[0], prec);
    arb_poly_set_coeff_arb(erf, 0, u);
    add_erf(in.C0, *P, erf, m.s, len, prec);
  }
  _arb_vec_scalar_mul_2exp_si(in.C0.data(), in.C0.data(), len, -1);
}

// The Taylor series in d of T_j(t), t = x / r = (1 - s^2) / (2r) at
// s = s0 + d (a polynomial of degree 2 in d), j < n1, len terms each, into
// rows[j len ..]: T_0 = 1, T_1 = t, T_(j+1) = 2 t T_j - T_(j-1). v's series is
// then sum_j a_j T_j, for any number of polynomials v.
void chebyshev_rows_in_s(arb_ptr rows, slong n1, const arb_t s0, const arb_t r, slong len,
                         slong prec) {
  const auto row = [&](slong j) { return rows + j * len; };
  // t's coefficients, and twice them
  BallVec tt(3), t2(3);
  arb_sqr(tt[0], s0, prec);
  arb_sub_ui(tt[0], tt[0], 1, prec);
  arb_neg(tt[0], tt[0]);
  arb_neg(tt[1], s0);
  arb_mul_2exp_si(tt[1], tt[1], 1);
  arb_set_si(tt[2], -1);
  Ball two_r, u;
  arb_mul_2exp_si(two_r, r, 1);
  for (slong k = 0; k < 3; ++k) {
    arb_div(tt[k], tt[k], two_r, prec);
    arb_mul_2exp_si(t2[k], tt[k], 1);
  }
  const slong nt = std::min<slong>(3, len);
  if (n1 < 1) return;
  _arb_vec_zero(row(0), len);
  arb_one(row(0));
  if (n1 < 2) return;
  _arb_vec_zero(row(1), len);
  _arb_vec_set(row(1), tt.data(), nt);
  for (slong j = 1; j + 1 < n1; ++j) {
    arb_srcptr prev = row(j - 1);
    arb_srcptr cur = row(j);
    arb_ptr next = row(j + 1);
    for (slong i = 0; i < len; ++i) {
      arb_dot(u, prev + i, 1, t2.data(), 1, cur + i, -1, std::min(nt, i + 1), prec);
      arb_neg(next + i, u);
    }
  }
}

// The bits of a residual's series: `low` for the moments' steps from `steps`
// on, `high` for the rest. A rounding in the moment recurrence grows with
// every later step (the balls' radii by some 4 times a step for the built-in
// model), so the first steps need the most bits and the last ones the fewest.
struct SeriesBits {
  slong high = 0;
  slong steps = 0;
  slong low = 0;
  slong sums = 0;  // in s, the T_j's series and the sums over j (0: high)
};

// The moments C_j = int_{-r}^{r} T_j(y/r) g(y) dy, j < n1, into
// rows[j len .. j len + len - 1]. With D_m = int U_m(y/r) g(y) dy and
// (y - psi) g = -lambda^2 g', integration by parts gives
//   C_1 = p C_0 - (Lp - Lm),
//   C_(j+1) = 2 (p C_j - (Lp - (-1)^j Lm) + j l2 D_(j-1)) - C_(j-1),
//   D_0 = C_0, D_1 = 2 C_1, D_(j+1) = 2 C_(j+1) + D_(j-1).
// The recurrence loses bits as j grows; the balls show how many: *growth, when
// not null, gets log2 of the radii's growth a step over the last third of the
// steps (0 where not measured). Two series products a step, of len terms or,
// where p and l2 have fewer (in s), a coefficient at a time as two dot
// products; step j (which makes C_(j+1)) at bits.high for j < bits.steps.
void moments(const Inputs& in, slong n1, slong len, const SeriesBits& bits, arb_ptr rows,
             double* growth = nullptr) {
  if (growth != nullptr) *growth = 0;
  const auto row = [&](slong j) { return rows + j * len; };
  _arb_vec_set(row(0), in.C0.data(), len);
  if (n1 < 2) return;
  // 2 p, 2 l2 and the boundary terms 2 (Lp -+ Lm) of even and odd j
  const slong np = in.p.size();
  BallVec p2(np), l4(np), b_even(len), b_odd(len), d_lo(len), d_hi(len), t(len);
  _arb_vec_scalar_mul_2exp_si(p2.data(), in.p.data(), np, 1);
  _arb_vec_scalar_mul_2exp_si(l4.data(), in.l2.data(), np, 1);
  _arb_vec_sub(b_even.data(), in.Lp.data(), in.Lm.data(), len, bits.high);
  _arb_vec_add(b_odd.data(), in.Lp.data(), in.Lm.data(), len, bits.high);
  slong prec = bits.steps > 0 ? bits.high : bits.low;
  times(row(1), in.p.data(), np, row(0), len, prec);
  _arb_vec_sub(row(1), row(1), b_even.data(), len, prec);
  _arb_vec_set(d_lo.data(), row(0), len);
  _arb_vec_scalar_mul_2exp_si(d_hi.data(), row(1), len, 1);
  _arb_vec_scalar_mul_2exp_si(b_even.data(), b_even.data(), len, 1);
  _arb_vec_scalar_mul_2exp_si(b_odd.data(), b_odd.data(), len, 1);
  // the radii's log2 at the start and the end of the last third
  const slong third = n1 - 1 - (n1 - 1) / 3;
  slong from = std::max(bits.steps, third);
  if (from + 8 > n1 - 2) from = third;
  double r_from = 0;
  const auto measure = [&](slong j, arb_srcptr c_next) {
    if (growth == nullptr || (j != from && j + 2 != n1) || j + 1 <= from) return;
    Magnitude most;
    for (slong k = 0; k < len; ++k)
      mag_max(most, most, arb_radref(c_next + k));
    const double r = mag_is_zero(most) ? 0 : mag_get_d_log2_approx(most);
    if (j == from) {
      r_from = r;
    } else if (r_from != 0 && r != 0) {
      *growth = std::max(0.0, (r - r_from) / static_cast<double>(j - from));
    }
  };
  if (np < len || len == 1) {
    // A step's two dot products as one: z holds C_j and D_(j-1) / 2
    // interleaved (C_j,k at 2k, D_(j-1),k / 2 at 2k + 1) and f the factors in
    // the order in which they meet it backwards from 2k + 1, 4 j l2_i at 2i
    // and 2 p_i at 2i + 1:
    //   C_(j+1),k = -(C_(j-1),k + b_k - sum_i (2 p_i C_j,k-i + 4 j l2_i D_(j-1),k-i / 2)),
    //   D_(j+1) / 2 = D_(j-1) / 2 + C_(j+1).
    BallVec z_cur(2 * len), z_next(2 * len), f(2 * np), l8(np);
    _arb_vec_scalar_mul_2exp_si(l8.data(), in.l2.data(), np, 2);
    for (slong k = 0; k < len; ++k) {
      arb_set(z_cur[2 * k], row(1) + k);
      arb_mul_2exp_si(z_cur[2 * k + 1], row(0) + k, -1);
    }
    for (slong i = 0; i < np; ++i)
      arb_set(f[2 * i + 1], p2[i]);
    Ball u;
    for (slong j = 1; j + 1 < n1; ++j) {
      if (j >= bits.steps) prec = bits.low;
      arb_srcptr c_prev = row(j - 1);
      arb_ptr c_next = row(j + 1);
      arb_srcptr b = j % 2 == 0 ? b_even.data() : b_odd.data();
      for (slong i = 0; i < np; ++i)
        arb_mul_si(f[2 * i], l8[i], j, prec);
      for (slong k = 0; k < len; ++k) {
        const slong n = std::min(np, k + 1);
        arb_add(u, c_prev + k, b + k, prec);
        arb_dot(c_next + k, u, 1, f.data(), 1, z_cur[2 * k + 1], -1, 2 * n, prec);
        arb_neg(c_next + k, c_next + k);
        // z_next held C_(j-1) and D_(j-2) / 2 (0 before the first step)
        arb_set(z_next[2 * k], c_next + k);
        arb_add(z_next[2 * k + 1], z_next[2 * k + 1], z_cur[2 * k], prec);
      }
      measure(j, c_next);
      std::swap(z_cur, z_next);
    }
    return;
  }
  for (slong j = 1; j + 1 < n1; ++j) {
    if (j >= bits.steps) prec = bits.low;
    arb_srcptr c_prev = row(j - 1);
    arb_srcptr c_cur = row(j);
    arb_ptr c_next = row(j + 1);
    arb_srcptr b = j % 2 == 0 ? b_even.data() : b_odd.data();
    times(t.data(), l4.data(), np, d_lo.data(), len, prec);
    times(c_next, p2.data(), np, c_cur, len, prec);
    for (slong k = 0; k < len; ++k)
      arb_addmul_si(c_next + k, t[k], j, prec);
    _arb_vec_sub(c_next, c_next, b, len, prec);
    _arb_vec_sub(c_next, c_next, c_prev, len, prec);
    measure(j, c_next);
    // D_(j+1) = D_(j-1) + 2 C_(j+1), in the place of D_(j-1)
    _arb_vec_scalar_mul_2exp_si(t.data(), c_next, len, 1);
    _arb_vec_add(d_lo.data(), d_lo.data(), t.data(), len, prec);
    std::swap(d_lo, d_hi);
  }
}

// The Taylor series of v at x0, len terms, by Clenshaw's recurrence
//   b_k = a_k + 2 t b_(k+1) - b_(k+2),  v = a_0 + t b_1 - b_2,
// with t = (x0 + e) / r a series: (t b)[i] = t0 b[i] + b[i-1] / r.
void chebyshev_series(arb_ptr v, arb_srcptr a, slong n1, const arb_t x0, const arb_t r, slong len,
                      slong prec) {
  BallVec b1(len), b2(len);
  Ball t0, inv_r, t0x2, inv_rx2;
  arb_div(t0, x0, r, prec);
  arb_inv(inv_r, r, prec);
  arb_mul_2exp_si(t0x2, t0, 1);
  arb_mul_2exp_si(inv_rx2, inv_r, 1);
  for (slong k = n1 - 1; k >= 1; --k) {
    // b2 <- 2 t b1 - b2 + a_k, then the two swap
    for (slong i = len - 1; i >= 0; --i) {
      arb_neg(b2[i], b2[i]);
      arb_addmul(b2[i], b1[i], t0x2, prec);
      if (i > 0) arb_addmul(b2[i], b1[i - 1], inv_rx2, prec);
    }
    arb_add(b2[0], b2[0], a + k, prec);
    std::swap(b1, b2);
  }
  for (slong i = len - 1; i >= 0; --i) {
    arb_mul(v + i, b1[i], t0, prec);
    if (i > 0) arb_addmul(v + i, b1[i - 1], inv_r, prec);
    arb_sub(v + i, v + i, b2[i], prec);
  }
  arb_add(v, v, a, prec);
}

}  // namespace

void taylor_sup(arb_t out, arb_srcptr c, slong K, const arb_t h, slong prec, slong parts) {
  // The terms from some K' on, whose sum of |c_k| h^k bounds them on the whole
  // piece, below 2^-16 of the polynomial's largest value at the parts' centres
  // (about its sup; the sum of all |c_k| h^k where that is smaller): added as
  // they are, and only the first K' re-expanded on the parts (a remainder of
  // the Cauchy bound's size leaves many terms far below the polynomial; and
  // where it oscillates over the piece, the sum of all is cosh(omega h) times
  // its sup, 2^17 times on a piece of 24 radians, too much to measure the
  // rest by).
  Ball hs, centre, sum, power, t, rest, all, value;
  BallVec terms(K);
  arb_one(power);
  for (slong k = 0; k < K; ++k) {
    abs_upper(t, c + k);
    arb_mul(terms[k], t, power, prec);
    abs_upper(terms[k], terms[k]);
    arb_add(all, all, terms[k], prec);
    arb_mul(power, power, h, prec);
  }
  arb_div_si(hs, h, parts, prec);
  Ball most;
  for (slong i = 0; i < parts; ++i) {
    arb_mul_si(centre, hs, 2 * i + 1 - parts, prec);
    arb_zero(value);
    for (slong k = K; k-- > 0;) {
      arb_mul(value, value, centre, prec);
      arb_add(value, value, c + k, prec);
    }
    arb_get_mid_arb(value, value);
    arb_abs(value, value);
    arb_max(most, most, value, prec);
  }
  if (arb_is_positive(most) && arb_lt(most, all)) arb_set(all, most);
  arb_mul_2exp_si(all, all, -16);
  slong used = K;
  while (used > 1) {
    arb_add(t, rest, terms[used - 1], prec);
    if (!arb_le(t, all)) break;
    arb_swap(rest, t);
    --used;
  }
  BallVec shifted(used);
  arb_zero(out);
  for (slong i = 0; i < parts; ++i) {
    arb_mul_si(centre, hs, 2 * i + 1 - parts, prec);
    _arb_vec_set(shifted.data(), c, used);
    _arb_poly_taylor_shift_convolution(shifted.data(), centre, used, prec);
    arb_zero(sum);
    arb_one(power);
    for (slong k = 0; k < used; ++k) {
      abs_upper(t, shifted[k]);
      arb_addmul(sum, t, power, prec);
      arb_mul(power, power, hs, prec);
    }
    arb_max(out, out, sum, prec);
  }
  arb_add(out, out, rest, prec);
  abs_upper(out, out);
}

namespace {

// A piece's bound from rho's and v's series of K terms at its centre and
// the box bound (rho_max, v_max) on the box of radius h / q (piece_bound).
void finish_piece(PieceBound& out, arb_srcptr rho, arb_srcptr v, slong K, const arb_t rho_max,
                  const arb_t v_max, const arb_t h, const arb_t q, slong prec, slong parts = 8) {
  // The Cauchy tails M q^K / (1 - q) of rho's and of v's series.
  Ball tail, t;
  cauchy_tail(tail, q, K, prec);
  Ball sum, rad, vsum, power;
  taylor_sup(sum, rho, K, h, prec, parts);
  arb_one(power);
  for (slong k = 0; k < K; ++k) {
    arf_set_mag(arb_midref(t.get()), arb_radref(rho + k));
    arb_addmul(rad, t, power, prec);
    if (k > 0) {
      abs_upper(t, v + k);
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
  abs_lower(t, v);
  abs_upper(vsum, vsum);
  arb_sub(t, t, vsum, prec);
  if (arb_is_positive(t)) {
    abs_lower(out.v_inf, t);
  } else {
    arb_zero(out.v_inf);
  }
}

}  // namespace

void residual_series(arb_ptr rho, arb_ptr v, arb_srcptr a, slong n1, const arb_t x0, slong len,
                     const EquationModel& m, slong prec) {
  SeriesTarget one{a, n1, rho, v};
  residual_series(&one, 1, x0, len, m, prec);
}

namespace {

// residual_series at the bits of `bits`; *growth as moments'. With in_s, the
// series are in d at s = x0 + d, s = sqrt(1 - 2x), instead of in e at x0 + e.
void series_at(const SeriesTarget* targets, slong count, const arb_t x0, slong len,
               const EquationModel& m, const SeriesBits& bits, double* growth, bool in_s = false) {
  Inputs in(len, in_s ? std::min<slong>(3, len) : len);
  const slong prec = bits.high;
  if (in_s) {
    model_inputs_in_s(in, x0, len, m, prec);
  } else {
    model_inputs(in, x0, len, m, prec);
  }

  // W = s sum a_j C_j + v(r) P+ + v(-r) P-, the moments made once for all,
  // each target's sum a coefficient at a time as a dot product over j
  slong n1 = 0;
  for (slong i = 0; i < count; ++i)
    n1 = std::max(n1, targets[i].n1);
  BallVec rows(n1 * len);
  moments(in, n1, len, bits, rows.data(), growth);
  const slong sp = in_s && bits.sums > 0 ? bits.sums : prec;
  std::vector<BallVec> sums;
  for (slong i = 0; i < count; ++i) {
    sums.emplace_back(len);
    for (slong k = 0; k < len; ++k) {
      arb_dot(sums.back()[k], nullptr, 0, targets[i].a, 1, rows[k], len, targets[i].n1, sp);
    }
  }

  // exp(-gam x) = exp(-gam x0 - gam e), or with -gam x = gam (s^2 - 1) / 2
  ArbPoly ex;
  Ball b;
  if (in_s) {
    arb_sqr(b, x0, prec);
    arb_sub_ui(b, b, 1, prec);
    arb_mul(b, b, m.gam, prec);
    arb_mul_2exp_si(b, b, -1);
    arb_poly_set_coeff_arb(ex, 0, b);
    if (len > 1) {
      arb_mul(b, m.gam, x0, prec);
      arb_poly_set_coeff_arb(ex, 1, b);
    }
    if (len > 2) {
      arb_mul_2exp_si(b, m.gam, -1);
      arb_poly_set_coeff_arb(ex, 2, b);
    }
    arb_poly_exp_series(ex, ex, len, prec);
  } else {
    model_exp(ex, x0, len, m.gam, prec);
  }

  // In s, the series of T_j made once for all the polynomials.
  BallVec vs(len), basis;
  if (in_s) {
    basis = BallVec(n1 * len);
    chebyshev_rows_in_s(basis.data(), n1, x0, m.r, len, sp);
  }
  for (slong i = 0; i < count; ++i) {
    const SeriesTarget& t = targets[i];
    arb_ptr sum = sums[static_cast<std::size_t>(i)].data();
    _arb_vec_scalar_mul(sum, sum, len, m.s, sp);
    if (t.w_inner != nullptr) _arb_vec_set(t.w_inner, sum, len);
    Ball v_r, v_mr;
    for (slong j = 0; j < t.n1; ++j) {
      arb_add(v_r, v_r, t.a + j, prec);
      if (j % 2 == 0) {
        arb_add(v_mr, v_mr, t.a + j, prec);
      } else {
        arb_sub(v_mr, v_mr, t.a + j, prec);
      }
    }
    _arb_vec_scalar_addmul(sum, in.Pp.data(), len, v_r, sp);
    _arb_vec_scalar_addmul(sum, in.Pm.data(), len, v_mr, sp);

    if (t.w != nullptr) _arb_vec_set(t.w, sum, len);
    if (t.rho == nullptr && t.v == nullptr) continue;
    if (in_s) {
      for (slong k = 0; k < len; ++k)
        arb_dot(vs[k], nullptr, 0, t.a, 1, basis[k], len, t.n1, sp);
    } else {
      chebyshev_series(vs.data(), t.a, t.n1, x0, m.r, len, prec);
    }
    if (t.rho == nullptr) {
      _arb_vec_set(t.v, vs.data(), len);
      continue;
    }
    for (slong k = 0; k < len; ++k) {
      arb_poly_get_coeff_arb(b, ex, k);
      arb_sub(t.rho + k, vs[k], b, sp);
      arb_submul(t.rho + k, m.K3, sum + k, sp);
    }
    if (t.v != nullptr) _arb_vec_set(t.v, vs.data(), len);
  }
}

}  // namespace

void residual_series(const SeriesTarget* targets, slong count, const arb_t x0, slong len,
                     const EquationModel& m, slong prec) {
  slong n1 = 0;
  for (slong i = 0; i < count; ++i)
    n1 = std::max(n1, targets[i].n1);
  series_at(targets, count, x0, len, m, SeriesBits{prec, n1, prec}, nullptr);
}

void residual_series_through_s(arb_ptr rho, arb_ptr v, arb_srcptr a, slong n1, const arb_t x0,
                               slong len, const EquationModel& m, slong prec) {
  if (len < 1) return;
  // s0 = sqrt(1 - 2 x0), and d(e) = sqrt(1 - 2 (x0 + e)) - s0 as a series in e
  ArbPoly q, d;
  Ball s0, t;
  arb_mul_2exp_si(t, x0, 1);
  arb_sub_ui(t, t, 1, prec);
  arb_neg(t, t);
  arb_poly_set_coeff_arb(q, 0, t);
  arb_set_si(t, -2);
  arb_poly_set_coeff_arb(q, 1, t);
  arb_poly_sqrt_series(d, q, len, prec);
  arb_poly_get_coeff_arb(s0, d, 0);
  arb_zero(t);
  arb_poly_set_coeff_arb(d, 0, t);
  BallVec rs(len), vs(len), dv(len);
  for (slong k = 0; k < len; ++k)
    arb_poly_get_coeff_arb(dv[k], d, k);
  SeriesTarget target{a, n1, rho != nullptr ? rs.data() : nullptr, vs.data()};
  series_at(&target, 1, s0, len, m, SeriesBits{prec, n1, prec}, nullptr, true);
  if (rho != nullptr) _arb_poly_compose_series(rho, rs.data(), len, dv.data(), len, len, prec);
  if (v != nullptr) _arb_poly_compose_series(v, vs.data(), len, dv.data(), len, len, prec);
}

void basis_images(arb_ptr w, slong n1, const arb_t x, const EquationModel& m, slong prec) {
  Inputs in(1, 1);
  model_inputs(in, x, 1, m, prec);
  moments(in, n1, 1, SeriesBits{prec, n1, prec}, w);
  for (slong j = 0; j < n1; ++j) {
    arb_mul(w + j, w + j, m.s, prec);
    arb_add(w + j, w + j, in.Pp[0], prec);
    if (j % 2 == 0) {
      arb_add(w + j, w + j, in.Pm[0], prec);
    } else {
      arb_sub(w + j, w + j, in.Pm[0], prec);
    }
  }
}

bool piece_bound(PieceBound& out, arb_srcptr a, slong n1, const arb_t x0, const arb_t h,
                 const arb_t q, slong K, const EquationModel& m, slong prec) {
  Ball R, rho_max, v_max;
  arb_div(R, h, q, prec);
  abs_upper(R, R);
  if (!box_bound(rho_max, v_max, a, n1, x0, R, m, prec)) return false;
  BallVec rho(K), v(K);
  residual_series(rho.data(), v.data(), a, n1, x0, K, m, prec);
  finish_piece(out, rho.data(), v.data(), K, rho_max, v_max, h, q, prec);
  return true;
}

std::vector<Ball> cover_ends(const arb_t lo, const arb_t hi, slong n1, const arb_t r, slong prec) {
  const slong P = std::max<slong>(16, n1 / 10);
  std::vector<Ball> ends;
  ends.emplace_back();
  arb_set(ends.back(), lo);
  Ball t;
  for (slong i = 1; i < P; ++i) {
    arb_set_si(t, i);
    arb_div_si(t, t, P, prec);
    arb_cos_pi(t, t, prec);
    arb_mul(t, t, r, prec);
    arb_neg(t, t);
    arb_get_mid_arb(t, t);
    if (arb_gt(t, ends.back()) && arb_lt(t, hi)) {
      ends.emplace_back();
      arb_set(ends.back(), t);
    }
  }
  ends.emplace_back();
  arb_set(ends.back(), hi);
  return ends;
}

Status residual_sup(CoverBound& out, arb_srcptr a, slong n1, const arb_t lo, const arb_t hi,
                    const arb_t goal, const EquationModel& m, slong prec, const Deadline& deadline,
                    std::vector<Ball>* piece_ends, CoverCompanion* also) {
  // The Cauchy radius is R = h / q for a piece of half-width h, q the Cauchy
  // ratio. The first pieces end at the points -r cos(pi i / P),
  // P = max(16, n1 / 10), inside [lo, hi], so that they narrow toward the ends
  // as v's oscillations do; a piece needing more than kMaxTerms terms is
  // halved: 120, or more for a small goal, since the remainder needs about
  // log_(1/q)(M / goal) + 7 terms however small a piece. |goal| < 2^e; a goal
  // of 2^-b asks for about b / kCauchyRatioLog2 terms.
  const slong e = arf_abs_bound_lt_2exp_si(arb_midref(goal));
  slong kMaxTerms = std::max<slong>(120, 40 - e / 2);
  if (also != nullptr) {
    // The companion's goal may ask for more terms.
    const slong e2 = arf_abs_bound_lt_2exp_si(arb_midref(also->goal.get()));
    kMaxTerms = std::max(kMaxTerms, 40 - e2 / 2);
  }
  constexpr slong kMaxDepth = 24;
  out.term_cap = kMaxTerms;
  out.halved = false;
  Ball q, t;
  cauchy_ratio(q);
  if (also != nullptr) {
    also->status = Status::ok;
    arb_zero(also->out.rho_sup);
    arb_zero(also->out.radius);
    arb_pos_inf(also->out.v_inf);
    also->out.pieces = 0;
    also->out.max_terms = 0;
  }

  // Pieces by exact dyadic ends, so that they cover [lo, hi] exactly.
  struct Piece {
    Ball lo, hi;
    slong depth = 0;
  };
  std::vector<Piece> todo;
  // The parts of a piece's Taylor polynomial in taylor_sup: 8 where a first
  // piece spans pi n1 / P <= 4 pi radians of the polynomials' oscillations
  // (n1 the larger one's terms; P = n1 / 4 before), more in proportion where
  // it spans more, so that each part spans about as much.
  slong parts = 8;
  {
    const std::vector<Ball> ends = cover_ends(lo, hi, n1, m.r, prec);
    const slong most_n1 = std::max(n1, also != nullptr ? also->n1 : 0);
    const slong P = std::max<slong>(16, n1 / 10);  // as cover_ends
    parts = std::max<slong>(8, (2 * most_n1 + P - 1) / P);
    for (std::size_t i = ends.size() - 1; i-- > 0;) {
      Piece p;
      arb_set(p.lo, ends[i]);
      arb_set(p.hi, ends[i + 1]);
      todo.push_back(std::move(p));
    }
  }

  // The Cauchy tail's goals: v's goal / 2^20, and the companion's / 2^12
  // (its goal is about its bound, where v's is often far above v's).
  Ball tail_goal, also_tail_goal;
  arb_mul_2exp_si(tail_goal, goal, -20);
  if (also != nullptr) arb_mul_2exp_si(also_tail_goal, also->goal, -12);

  // The box bounds of the box s0 +- R, [-R, R] of s = sqrt(1 - 2x) (the
  // weights made once for both polynomials; v and exp(-gam x) on a box of x
  // that holds the image, x = (1 - s^2) / 2) and the terms that the Cauchy
  // tails need there, M q^K / (1 - q) <= the tail's goal: K > kMaxTerms where
  // none will do, false where lambda may vanish on the box.
  struct Box {
    Ball rho_max, v_max, also_rho_max, also_v_max;
    Ball tail_factor, also_tail_factor;  // M / (1 - q)
    slong K = 0;
  };
  const auto weigh = [&](Box& box, const arb_t s0, const arb_t R) {
    BoxWeights weights;
    if (!box_weights_in_s(weights, s0, R, m, kBoundPrec)) return false;
    ComplexBall z;
    acb_set_arb(z, s0);
    arb_add_error(acb_realref(static_cast<acb_ptr>(z)), R);
    arb_add_error(acb_imagref(static_cast<acb_ptr>(z)), R);
    acb_sqr(z, z, kBoundPrec);
    acb_sub_ui(z, z, 1, kBoundPrec);
    acb_mul_2exp_si(z, z, -1);
    acb_neg(z, z);  // x = (1 - s^2) / 2 over the box
    Ball x0, Rx, u;
    arb_get_mid_arb(x0, acb_realref(static_cast<acb_srcptr>(z)));
    arf_set_mag(arb_midref(Rx.get()), arb_radref(acb_realref(static_cast<acb_srcptr>(z))));
    abs_upper(u, acb_imagref(static_cast<acb_srcptr>(z)));
    arb_max(Rx, Rx, u, kBoundPrec);
    abs_upper(Rx, Rx);
    if (!box_bound(box.rho_max, box.v_max, a, n1, x0, Rx, weights, m, kBoundPrec)) return false;
    cauchy_sum(box.tail_factor, box.rho_max, kBoundPrec);
    box.K = cauchy_terms(box.tail_factor, tail_goal, kMaxTerms);
    if (also != nullptr) {
      if (!box_bound(box.also_rho_max, box.also_v_max, also->a, also->n1, x0, Rx, weights, m,
                     kBoundPrec)) {
        return false;
      }
      cauchy_sum(box.also_tail_factor, box.also_rho_max, kBoundPrec);
      box.K = std::max(box.K, cauchy_terms(box.also_tail_factor, also_tail_goal, kMaxTerms));
    }
    return true;
  };
  // A bounded piece, kept for a second look at its remainder: its ends in
  // x, its centre s0 and half-width h in s, the bits of its series and the
  // radii's growth a moment step there (log2).
  struct Bounded {
    Ball lo, hi, s0, h;
    Box box;
    slong K = 0;
    SeriesBits bits;
    double growth = 0;
    double sums_lack = 0;  // lack's bits for v's series alone
    PieceBound b, also_b;
  };
  // sum_k rad(c_k) h^k
  const auto radius_sum = [](Ball& sum, arb_srcptr c, slong K, const arb_t hw) {
    Ball r, power;
    arb_zero(sum);
    arb_one(power);
    for (slong k = 0; k < K; ++k) {
      arf_set_mag(arb_midref(r.get()), arb_radref(c + k));
      arb_addmul(sum, r, power, kBoundPrec);
      arb_mul(power, power, hw, kBoundPrec);
    }
  };
  // The bits by which the radii of a piece's bound b make more than
  // 2^-kRadiusBits of it (negative: the bits to spare). Where they make half
  // of it or more, what is below them is not known: 2^-kRadiusBits of the
  // goal g and at least 16 bits.
  const auto lack_of = [](const arb_t radius, const PieceBound& b, const arb_t g) {
    if (arb_is_zero(radius)) return -1e9;
    const double bits = log2_of(radius) + static_cast<double>(kRadiusBits);
    Ball rest;
    arb_sub(rest, b.rho_sup, radius, kBoundPrec);
    if (arb_gt(rest, radius)) return bits - log2_of(b.rho_sup);
    return std::max(16.0, bits - log2_of(g));
  };
  const auto lack = [&](const PieceBound& b, const arb_t g) { return lack_of(b.rho_radius, b, g); };
  const auto most_lack = [&](const Bounded& piece) {
    double need = lack(piece.b, goal);
    if (also != nullptr) need = std::max(need, lack(piece.also_b, also->goal));
    return need;
  };
  // The series' bits. All at kLeastPiecePrec at first; where the radii lack
  // `need` bits, the first steps of the moments (and all but the later steps)
  // at need + 8 bits more, in whole words, for as many steps as the radii
  // take to lose as much (a step's growth, 2^growth, lowers them by about
  // 2^(growth / 2) as measured: the later steps' roundings add up); then more
  // such steps where that was not enough, and once all of them are at the
  // higher bits, those higher, up to prec.
  const slong lowest = std::min(prec, kLeastPiecePrec);
  const slong all_steps = std::max(n1, also != nullptr ? also->n1 : 0);
  const auto words = [](double bits) { return (static_cast<slong>(bits) + 63) / 64 * 64; };
  const auto raise = [&](SeriesBits& bits, double need, double growth) {
    const double more = std::min(need, 1e6) + 8;
    const slong steps =
        growth > 0.5 ? static_cast<slong>(std::ceil(2 * more / growth)) + 1 : all_steps;
    if (bits.high == bits.low) {
      bits.high = std::min(prec, words(static_cast<double>(bits.low) + more));
      bits.steps = bits.high == bits.low ? 0 : std::min(all_steps, steps);
    } else if (bits.steps < all_steps) {
      bits.steps = std::min(all_steps, bits.steps + steps);
    } else {
      bits.high = std::min(prec, words(static_cast<double>(bits.high) + more));
    }
  };
  // Fewer bits for the next piece where this one had `spare` bits to spare
  // (its radii below 2^-spare of what they may be): where all steps are at
  // the higher bits, those a word or more lower as the spare allows; else
  // fewer steps at the higher bits, by as many as let the radii grow by
  // 2^(spare - kSpareBits) at the full growth; none, and all at the lower
  // bits, where all could go. (The growth is measured over the last third
  // of the steps also where all are at the higher bits.)
  const auto relax = [&](SeriesBits& bits, double spare, double growth) {
    if (spare < kSpareBits || bits.high == bits.low) return;
    if (bits.steps >= all_steps) {
      const slong fewer = static_cast<slong>(spare - kSpareBits) / 64 * 64;
      if (fewer > 0) {
        bits.high = std::max(bits.low, bits.high - fewer);
        if (bits.high == bits.low) bits.steps = 0;
        return;
      }
    }
    if (growth > 0.5) {
      bits.steps =
          std::max<slong>(0, bits.steps - static_cast<slong>((spare - kSpareBits) / growth));
    }
    if (bits.steps == 0) bits.high = bits.low;
  };
  const auto at_most = [&](const SeriesBits& bits) {
    return bits.high >= prec && (bits.steps >= all_steps || bits.low >= prec);
  };
  // The bounds of a piece with K terms: the series of both polynomials at
  // once, then each one's bound; at the piece's bits, raised until the radii
  // are a small part of the bounds or all is at prec.
  const auto bound_piece = [&](Bounded& piece, slong K) {
    BallVec rho(K), v(K), rho2, v2;
    SeriesTarget targets[2] = {{a, n1, rho.data(), v.data()}, {nullptr, 0, nullptr, nullptr}};
    if (also != nullptr) {
      rho2 = BallVec(K);
      v2 = BallVec(K);
      targets[1] = {also->a, also->n1, rho2.data(), v2.data()};
    }
    piece.K = K;
    Ball rad;
    for (;;) {
      series_at(targets, also != nullptr ? 2 : 1, piece.s0, K, m, piece.bits, &piece.growth, true);
      finish_piece(piece.b, rho.data(), v.data(), K, piece.box.rho_max, piece.box.v_max, piece.h, q,
                   kBoundPrec, parts);
      radius_sum(rad, v.data(), K, piece.h);
      piece.sums_lack = lack_of(rad, piece.b, goal);
      if (also != nullptr) {
        finish_piece(piece.also_b, rho2.data(), v2.data(), K, piece.box.also_rho_max,
                     piece.box.also_v_max, piece.h, q, kBoundPrec, parts);
        radius_sum(rad, v2.data(), K, piece.h);
        piece.sums_lack = std::max(piece.sums_lack, lack_of(rad, piece.also_b, also->goal));
      }
      const double need = most_lack(piece);
      if (need <= 0) return;
      // v's series comes from the exact a_j: its radii are the sums' roundings
      // (of the T_j's series and of the sums over j, which cancel), which
      // those of W share.
      if (piece.sums_lack > 0 && piece.bits.sums < prec) {
        piece.bits.sums = std::min(
            prec, words(static_cast<double>(piece.bits.sums) + std::min(piece.sums_lack, 1e6) + 8));
        continue;
      }
      if (at_most(piece.bits)) {
        if (piece.bits.sums >= prec) return;
        piece.bits.sums = prec;
        continue;
      }
      raise(piece.bits, need, piece.growth);
    }
  };
  // Each next piece's series at the bits of the one before, fewer where those
  // had bits to spare. The sums' bits at least those of the goal relative to
  // |a_0| (about |v|), where they do not cancel.
  slong least_sums = lowest;
  {
    double g = log2_of(goal);
    if (also != nullptr) g = std::min(g, log2_of(also->goal));
    const double bits = log2_of(a) - g + static_cast<double>(kRadiusBits) + 8;
    if (n1 > 0 && bits > 0 && bits < 1e6) least_sums = std::clamp(words(bits), lowest, prec);
  }
  SeriesBits piece_bits{lowest, 0, lowest, least_sums};

  std::vector<Bounded> bounded;
  Ball also_sup, x0, s0, h, R;
  arb_zero(out.rho_sup);
  arb_zero(out.radius);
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
    // The piece in s = sqrt(1 - 2x), decreasing in x: [s(hi), s(lo)] with
    // ends rounded outward to exact numbers, its centre s0 and half-width h.
    Ball s_lo, s_hi;
    s_of(s_lo, p.hi, false);
    s_of(s_hi, p.lo, true);
    arb_add(s0, s_lo, s_hi, ARF_PREC_EXACT);
    arb_mul_2exp_si(s0, s0, -1);
    arb_sub(h, s_hi, s_lo, ARF_PREC_EXACT);
    arb_mul_2exp_si(h, h, -1);
    arb_mul_2exp_si(R, h, kCauchyRatioLog2);

    Bounded piece;
    const bool boxed = weigh(piece.box, s0, R);
    const bool split = !boxed || piece.box.K > kMaxTerms;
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
    arb_set(piece.lo, p.lo);
    arb_set(piece.hi, p.hi);
    arb_set(piece.s0, s0);
    arb_set(piece.h, h);
    piece.bits = piece_bits;
    bound_piece(piece, piece.box.K);
    piece_bits = piece.bits;
    relax(piece_bits, -most_lack(piece), piece.growth);
    {
      // The sums' bits one or more words fewer where v's series had them to spare.
      const slong fewer =
          static_cast<slong>(std::max(0.0, -piece.sums_lack - kSpareBits)) / 64 * 64;
      piece_bits.sums = std::max(least_sums, piece_bits.sums - fewer);
    }
    if (!arb_le(piece.b.rho_sup, goal)) {
      arb_set(out.rho_sup, piece.b.rho_sup);
      arb_set(out.radius, piece.b.rho_radius);
      arb_mul_2exp_si(t, piece.b.rho_radius, 2);
      if (arb_gt(t, goal)) return Status::retry;
      return Status::invalid;
    }
    arb_max(out.rho_sup, out.rho_sup, piece.b.rho_sup, prec);
    if (also != nullptr) arb_max(also_sup, also_sup, piece.also_b.rho_sup, prec);
    bounded.push_back(std::move(piece));
  }

  // A piece whose remainder is above 1/16 of the bound over the range gets
  // more terms, to 1/128 of it, so that the remainder does not make the bound.
  Ball sup;
  arb_set(sup, out.rho_sup);
  arb_zero(out.rho_sup);
  for (Bounded& piece : bounded) {
    if (deadline.reached()) return Status::timeout;
    slong more = 0;
    arb_mul_2exp_si(t, piece.b.tail, 4);
    if (arb_gt(t, sup) && piece.K < kMaxTerms) {
      arb_mul_2exp_si(t, sup, -7);
      more = std::min(cauchy_terms(piece.box.tail_factor, t, kMaxTerms), kMaxTerms);
    }
    if (also != nullptr) {
      arb_mul_2exp_si(t, piece.also_b.tail, 4);
      if (arb_gt(t, also_sup) && piece.K < kMaxTerms) {
        arb_mul_2exp_si(t, also_sup, -7);
        more = std::max(
            more, std::min(cauchy_terms(piece.box.also_tail_factor, t, kMaxTerms), kMaxTerms));
      }
    }
    if (more > piece.K) bound_piece(piece, more);
    ++out.pieces;
    if (piece_ends != nullptr) {
      piece_ends->emplace_back();
      arb_set(piece_ends->back(), piece.lo);
      piece_ends->emplace_back();
      arb_set(piece_ends->back(), piece.hi);
    }
    if (piece.K > out.max_terms) out.max_terms = piece.K;
    arb_max(out.rho_sup, out.rho_sup, piece.b.rho_sup, prec);
    arb_max(out.radius, out.radius, piece.b.rho_radius, prec);
    arb_min(out.v_inf, out.v_inf, piece.b.v_inf, prec);
    if (also != nullptr) {
      CoverBound& c = also->out;
      if (!arb_le(piece.also_b.rho_sup, also->goal)) also->status = Status::invalid;
      ++c.pieces;
      if (piece.K > c.max_terms) c.max_terms = piece.K;
      arb_max(c.rho_sup, c.rho_sup, piece.also_b.rho_sup, prec);
      arb_max(c.radius, c.radius, piece.also_b.rho_radius, prec);
      arb_min(c.v_inf, c.v_inf, piece.also_b.v_inf, prec);
    }
  }
  return Status::ok;
}

void chebyshev_taylor(arb_ptr out, arb_srcptr a, slong n1, const arb_t x0, const arb_t r, slong len,
                      slong prec) {
  chebyshev_series(out, a, n1, x0, r, len, prec);
}

void chebyshev_value(arb_t out, arb_srcptr a, slong n1, const arb_t x, const arb_t r, slong prec) {
  chebyshev_series(out, a, n1, x, r, 1, prec);
}

void chebyshev_enclose(arb_t out, arb_srcptr a, slong n1, const arb_t x, const arb_t r,
                       const arb_t goal, slong prec) {
  Ball mid, v, rad;
  arb_get_mid_arb(mid, x);
  for (slong p = prec;; p *= 2) {
    chebyshev_series(v, a, n1, mid, r, 1, p);
    arb_get_rad_arb(rad, v);
    if (arb_le(rad, goal) || p >= 16 * prec) break;
  }
  if (!mag_is_zero(arb_radref(x))) {
    // |v(x') - v(mid)| <= rad(x) sum_j j^2 |a_j| / r
    Ball lip, t;
    for (slong j = 1; j < n1; ++j) {
      arb_abs(t, a + j);
      arb_mul_si(t, t, j * j, prec);
      arb_add(lip, lip, t, prec);
    }
    arb_div(lip, lip, r, prec);
    arb_get_rad_arb(t, x);
    arb_mul(lip, lip, t, prec);
    abs_upper(lip, lip);
    arb_add_error(v, lip);
  }
  arb_set(out, v);
}

}  // namespace ccm_exact

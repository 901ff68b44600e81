#include "exact/proof/residual_bound.h"

#include <arb_hypgeom.h>
#include <arb_poly.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace ccm_exact {

namespace {

// The series in e of what the moments need at x = x0 + e, len terms.
struct Inputs {
  ArbPoly p;       // psi / r
  ArbPoly l2;      // (lambda / r)^2
  ArbPoly Lp, Lm;  // l2 r g(r), l2 r g(-r), g the true normal density about psi
  ArbPoly C0;      // int_{-r}^{r} g(y) dy
  ArbPoly Pp, Pm;  // the tails P(Y >= r), P(Y <= -r) of the model's density
};

void model_inputs(Inputs& in, const arb_t x0, slong len, const EquationModel& m, slong prec) {
  ArbPoly lam, psi, inv, zp, zm, t, u;

  model_lambda(lam, x0, len, m, prec);
  model_psi(psi, lam, x0, len, m, prec);
  arb_poly_scalar_div(in.p, psi, m.r, prec);
  arb_poly_scalar_div(t, lam, m.r, prec);
  arb_poly_mullow(in.l2, t, t, len, prec);

  // C0 = (erf(zp) + erf(zm)) / 2, and the tails P+-
  model_z(zp, zm, inv, lam, psi, len, m, prec);
  arb_hypgeom_erf_series(t, zp, len, prec);
  arb_hypgeom_erf_series(u, zm, len, prec);
  arb_poly_add(in.C0, t, u, prec);
  arb_poly_scalar_mul_2exp_si(in.C0, in.C0, -1);

  model_tail(in.Pp, zp, m.s, len, prec);
  model_tail(in.Pm, zm, m.s, len, prec);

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

}  // namespace

void taylor_sup(arb_t out, arb_srcptr c, slong K, const arb_t h, slong prec) {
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

namespace {

// A piece's bound from rho's and v's series of K terms at its centre and
// the box bound (rho_max, v_max) on the box of radius h / q (piece_bound).
void finish_piece(PieceBound& out, arb_srcptr rho, arb_srcptr v, slong K, const arb_t rho_max,
                  const arb_t v_max, const arb_t h, const arb_t q, slong prec) {
  // The Cauchy tails M q^K / (1 - q) of rho's and of v's series.
  Ball tail, t;
  cauchy_tail(tail, q, K, prec);
  Ball sum, rad, vsum, power;
  taylor_sup(sum, rho, K, h, prec);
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

void residual_series(const SeriesTarget* targets, slong count, const arb_t x0, slong len,
                     const EquationModel& m, slong prec) {
  Inputs in;
  model_inputs(in, x0, len, m, prec);

  // W = s sum a_j C_j + v(r) P+ + v(-r) P-, the moments made once for all
  std::vector<ArbPoly> sums(static_cast<std::size_t>(count));
  ArbPoly term;
  slong n1 = 0;
  for (slong i = 0; i < count; ++i)
    n1 = std::max(n1, targets[i].n1);
  moments(in, n1, len, prec, [&](slong j, const ArbPoly& c) {
    for (slong i = 0; i < count; ++i) {
      if (j >= targets[i].n1) continue;
      arb_poly_scalar_mul(term, c, targets[i].a + j, prec);
      arb_poly_add(sums[static_cast<std::size_t>(i)], sums[static_cast<std::size_t>(i)], term,
                   prec);
    }
  });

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
  for (slong i = 0; i < count; ++i) {
    const SeriesTarget& t = targets[i];
    ArbPoly& sum = sums[static_cast<std::size_t>(i)];
    arb_poly_scalar_mul(sum, sum, m.s, prec);
    if (t.w_inner != nullptr) {
      for (slong k = 0; k < len; ++k)
        arb_poly_get_coeff_arb(t.w_inner + k, sum, k);
    }
    Ball v_r, v_mr;
    for (slong j = 0; j < t.n1; ++j) {
      arb_add(v_r, v_r, t.a + j, prec);
      if (j % 2 == 0) {
        arb_add(v_mr, v_mr, t.a + j, prec);
      } else {
        arb_sub(v_mr, v_mr, t.a + j, prec);
      }
    }
    arb_poly_scalar_mul(term, in.Pp, v_r, prec);
    arb_poly_add(sum, sum, term, prec);
    arb_poly_scalar_mul(term, in.Pm, v_mr, prec);
    arb_poly_add(sum, sum, term, prec);

    if (t.w != nullptr) {
      for (slong k = 0; k < len; ++k)
        arb_poly_get_coeff_arb(t.w + k, sum, k);
    }
    if (t.rho == nullptr && t.v == nullptr) continue;
    chebyshev_series(vs.data(), t.a, t.n1, x0, m.r, len, prec);
    if (t.rho == nullptr) {
      _arb_vec_set(t.v, vs.data(), len);
      continue;
    }
    for (slong k = 0; k < len; ++k) {
      arb_poly_get_coeff_arb(b, ex, k);
      arb_sub(t.rho + k, vs[k], b, prec);
      arb_poly_get_coeff_arb(b, sum, k);
      arb_submul(t.rho + k, m.K3, b, prec);
    }
    if (t.v != nullptr) _arb_vec_set(t.v, vs.data(), len);
  }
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
  BallVec rho(K), v(K);
  residual_series(rho.data(), v.data(), a, n1, x0, K, m, prec);
  finish_piece(out, rho.data(), v.data(), K, rho_max, v_max, h, q, prec);
  return true;
}

bool disk_bound(arb_t out, arb_srcptr a, slong n1, const arb_t x0, const arb_t h, const arb_t q,
                slong K, const EquationModel& m, slong prec) {
  return disk_bound(out, a, n1, x0, h, q, K, nullptr, nullptr, m, prec);
}

bool disk_bound(arb_t out, arb_srcptr a, slong n1, const arb_t x0, const arb_t h, const arb_t q,
                slong max_terms, const arb_t goal, const arb_t limit, const EquationModel& m,
                slong prec) {
  Ball R, rho_max, v_max;
  arb_div(R, h, q, prec);
  abs_upper(R, R);
  if (!box_bound(rho_max, v_max, a, n1, x0, R, m, prec)) return false;
  Ball tail, t, sum, power;
  slong K = max_terms;
  if (goal != nullptr) {
    // The fewest terms whose remainder M q^K / (1 - q) is at most goal.
    for (K = 1; K < max_terms; ++K) {
      cauchy_tail(tail, q, K, prec);
      arb_mul(t, rho_max, tail, prec);
      if (arb_le(t, goal)) break;
    }
  }
  cauchy_tail(tail, q, K, prec);
  arb_mul(sum, rho_max, tail, prec);
  if (limit != nullptr && !arb_le(sum, limit)) return false;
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

std::vector<Ball> cover_ends(const arb_t lo, const arb_t hi, slong n1, const arb_t r, slong prec) {
  const slong P = std::max<slong>(16, n1 / 4);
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
  // P = max(16, n1 / 4), inside [lo, hi], so that they narrow toward the ends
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
  {
    const std::vector<Ball> ends = cover_ends(lo, hi, n1, m.r, prec);
    for (std::size_t i = ends.size() - 1; i-- > 0;) {
      Piece p;
      arb_set(p.lo, ends[i]);
      arb_set(p.hi, ends[i + 1]);
      todo.push_back(std::move(p));
    }
  }

  // A bounded piece, kept for a second look at its remainder: its box bounds
  // (rho_max, v_max; the companion's beside them) and tail_factor = M / (1 - q)
  // (also_tail_factor the companion's).
  struct Bounded {
    Ball x0, h, tail_factor, also_tail_factor;
    Ball rho_max, v_max, also_rho_max, also_v_max;
    slong K = 0;
    PieceBound b, also_b;
  };
  // The bounds of a piece with K terms: the series of both polynomials at
  // once, then each one's bound.
  const auto bound_piece = [&](Bounded& piece, slong K) {
    BallVec rho(K), v(K), rho2, v2;
    SeriesTarget targets[2] = {{a, n1, rho.data(), v.data()}, {nullptr, 0, nullptr, nullptr}};
    if (also != nullptr) {
      rho2 = BallVec(K);
      v2 = BallVec(K);
      targets[1] = {also->a, also->n1, rho2.data(), v2.data()};
    }
    residual_series(targets, also != nullptr ? 2 : 1, piece.x0, K, m, prec);
    finish_piece(piece.b, rho.data(), v.data(), K, piece.rho_max, piece.v_max, piece.h, q, prec);
    if (also != nullptr) {
      finish_piece(piece.also_b, rho2.data(), v2.data(), K, piece.also_rho_max, piece.also_v_max,
                   piece.h, q, prec);
    }
    piece.K = K;
  };
  std::vector<Bounded> bounded;
  Ball tail_goal, tail, also_tail, also_tail_goal, also_sup, x0, h;
  arb_mul_2exp_si(tail_goal, goal, -20);
  if (also != nullptr) arb_mul_2exp_si(also_tail_goal, also->goal, -20);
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
    arb_sub(h, p.hi, p.lo, ARF_PREC_EXACT);
    arb_mul_2exp_si(h, h, -1);

    // The terms that the Cauchy tail needs: M q^K / (1 - q) <= goal / 2^20,
    // with M on the box of radius R = h / q (made once for the piece).
    Ball R;
    arb_mul_2exp_si(R, h, kCauchyRatioLog2);
    slong K = kMaxTerms + 1;
    Bounded piece;
    BoxWeights weights;
    bool boxed = box_weights(weights, x0, R, m, prec) &&
                 box_bound(piece.rho_max, piece.v_max, a, n1, x0, R, weights, m, prec);
    if (boxed && also != nullptr) {
      boxed = box_bound(piece.also_rho_max, piece.also_v_max, also->a, also->n1, x0, R, weights, m,
                        prec);
    }
    if (boxed) {
      cauchy_sum(tail, piece.rho_max, prec);  // M / (1 - q)
      K = cauchy_terms(tail, tail_goal, kMaxTerms);
      if (also != nullptr) {
        cauchy_sum(also_tail, piece.also_rho_max, prec);
        K = std::max(K, cauchy_terms(also_tail, also_tail_goal, kMaxTerms));
      }
    }
    const bool split = K > kMaxTerms;
    if (!split) {
      arb_set(piece.x0, x0);
      arb_set(piece.h, h);
      bound_piece(piece, K);
      if (!arb_le(piece.b.rho_sup, goal)) {
        arb_set(out.rho_sup, piece.b.rho_sup);
        arb_set(out.radius, piece.b.rho_radius);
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
    arb_set(piece.tail_factor, tail);
    arb_max(out.rho_sup, out.rho_sup, piece.b.rho_sup, prec);
    if (also != nullptr) {
      arb_set(piece.also_tail_factor, also_tail);
      arb_max(also_sup, also_sup, piece.also_b.rho_sup, prec);
    }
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
      more = std::min(cauchy_terms(piece.tail_factor, t, kMaxTerms), kMaxTerms);
    }
    if (also != nullptr) {
      arb_mul_2exp_si(t, piece.also_b.tail, 4);
      if (arb_gt(t, also_sup) && piece.K < kMaxTerms) {
        arb_mul_2exp_si(t, also_sup, -7);
        more =
            std::max(more, std::min(cauchy_terms(piece.also_tail_factor, t, kMaxTerms), kMaxTerms));
      }
    }
    if (more > piece.K) bound_piece(piece, more);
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

}  // namespace ccm_exact

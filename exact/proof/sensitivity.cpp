#include "exact/proof/sensitivity.h"

#include <algorithm>
#include <vector>

#include "exact/proof/bounds.h"

namespace ccm_exact {

void scalar_derivatives(EquationModel& out, const Scalars& sc, const ParameterField& field,
                        slong prec) {
  for (arb_ptr x : {out.gam.get(), out.K3.get(), out.c.get(), out.sig.get(), out.phi.get(),
                    out.a.get(), out.r.get(), out.s.get()})
    arb_zero(x);
  Ball u, t;
  arb_sub_ui(u, sc.phi, 1, prec);
  arb_neg(u, u);  // 1 - phi
  const std::string name = field.name;
  if (name == "bet") {
    // K3 = bet G^(1 - gam) exp(a^2 / 2)
    arb_div(out.K3, sc.K3, sc.bet, prec);
    if (arb_is_zero(sc.bet)) {
      arb_sub_ui(t, sc.gam, 1, prec);
      arb_neg(t, t);
      arb_pow(out.K3, sc.G, t, prec);
      arb_sqr(t, sc.a, prec);
      arb_mul_2exp_si(t, t, -1);
      arb_exp(t, t, prec);
      arb_mul(out.K3, out.K3, t, prec);
    }
  } else if (name == "G") {
    // K3' = K3 (1 - gam) / G
    arb_sub_ui(t, sc.gam, 1, prec);
    arb_neg(t, t);
    arb_mul(out.K3, sc.K3, t, prec);
    arb_div(out.K3, out.K3, sc.G, prec);
  } else if (name == "gam") {
    // (1 - phi)' = sig^2 / S_bar^2 = (1 - phi) / gam; c^2 = sig^2 / S_bar^2
    // does not move; a' = -sig; K3' = K3 (-ln G + a a')
    arb_one(out.gam);
    arb_div(out.phi, u, sc.gam, prec);
    arb_neg(out.phi, out.phi);
    arb_neg(out.a, sc.sig);
    arb_log(t, sc.G, prec);
    arb_neg(t, t);
    arb_addmul(t, sc.a, out.a, prec);
    arb_mul(out.K3, sc.K3, t, prec);
  } else if (name == "S_bar") {
    // (1 - phi)' = -2 (1 - phi) / S_bar; c' = -c / S_bar
    arb_mul_2exp_si(out.phi, u, 1);
    arb_div(out.phi, out.phi, sc.S_bar, prec);
    arb_div(out.c, sc.c, sc.S_bar, prec);
    arb_neg(out.c, out.c);
  } else if (name == "sig") {
    // (1 - phi)' = 2 (1 - phi) / sig; c' = c / sig; a' = -gam; K3' = K3 a a'
    arb_one(out.sig);
    arb_mul_2exp_si(out.phi, u, 1);
    arb_div(out.phi, out.phi, sc.sig, prec);
    arb_neg(out.phi, out.phi);
    arb_div(out.c, sc.c, sc.sig, prec);
    arb_neg(out.a, sc.gam);
    arb_mul(out.K3, sc.a, out.a, prec);
    arb_mul(out.K3, out.K3, sc.K3, prec);
  }
}

namespace {

// The coefficients of x q(x) = r t q: t T_k = (T_(k+1) + T_|k-1|) / 2.
BallVec times_x(const BallVec& q, const arb_t r, slong prec) {
  const slong n1 = q.size();
  BallVec out(n1 + 1);
  Ball half;
  for (slong k = 0; k < n1; ++k) {
    if (k == 0) {
      arb_add(out[1], out[1], q[0], prec);
      continue;
    }
    arb_mul_2exp_si(half, q[k], -1);
    arb_add(out[k + 1], out[k + 1], half, prec);
    arb_add(out[k - 1], out[k - 1], half, prec);
  }
  for (slong k = 0; k <= n1; ++k)
    arb_mul(out[k], out[k], r, prec);
  return out;
}

// The polynomials that rho1 needs: v, v1, v' and x v'.
struct Polynomials {
  const BallVec* a0;
  const BallVec* a1;
  BallVec d0, xd0;
};

Polynomials polynomials(const BallVec& a0, const BallVec& a1, const arb_t r, slong prec) {
  Polynomials p{&a0, &a1, chebyshev_derivative(a0, r, prec), BallVec()};
  p.xd0 = times_x(p.d0, r, prec);
  return p;
}

// The series of lambda, psi, their derivatives in p and exp(-gam x) at
// x0 (len terms), and of the factors of Wi[v'] and Wi[x v'] in W'[v]:
//   alpha = psi' - beta psi, beta = lambda' / lambda.
// For a series, X = arb_srcptr and S = ArbPoly; for a complex point,
// X = acb_srcptr and S = ComplexBall (len 1).
struct Factors {
  ArbPoly alpha, beta, df;  // df = d exp(-gam x) = -gam' x exp(-gam x)
};

void factors(Factors& out, const arb_t x0, slong len, const EquationModel& m,
             const EquationModel& dm, slong prec) {
  ArbPoly lam, psi, dlam, dpsi, inv, t, ex;
  model_lambda(lam, static_cast<arb_srcptr>(x0), len, m, prec);
  model_psi(psi, lam, static_cast<arb_srcptr>(x0), len, m, prec);
  model_lambda(dlam, static_cast<arb_srcptr>(x0), len, dm, prec);
  // psi' = phi' x + a' lambda + a lambda'
  series::times_x(dpsi, dm.phi, x0, len, prec);
  series::add_times(dpsi, lam, dm.a, prec);
  series::add_times(dpsi, dlam, m.a, prec);
  arb_poly_inv_series(inv, lam, len, prec);
  arb_poly_mullow(out.beta, dlam, inv, len, prec);
  arb_poly_mullow(t, out.beta, psi, len, prec);
  arb_poly_sub(out.alpha, dpsi, t, prec);
  // exp(-gam x), then times -gam' x
  Ball b;
  model_exp(ex, x0, len, m.gam, prec);
  arb_neg(b, dm.gam);
  series::times_x(t, b, x0, len, prec);
  arb_poly_mullow(out.df, ex, t, len, prec);
}

void series_of(arb_ptr rho1, arb_ptr v1s, const Polynomials& p, const arb_t x0, slong len,
               const EquationModel& m, const EquationModel& dm, slong prec) {
  BallVec w0(len), w1(len), v1(len), wd(len), wx(len);
  const SeriesTarget targets[4] = {
      {p.a0->data(), p.a0->size(), nullptr, nullptr, w0.data(), nullptr},
      {p.a1->data(), p.a1->size(), nullptr, v1.data(), w1.data(), nullptr},
      {p.d0.data(), p.d0.size(), nullptr, nullptr, nullptr, wd.data()},
      {p.xd0.data(), p.xd0.size(), nullptr, nullptr, nullptr, wx.data()},
  };
  residual_series(targets, 4, x0, len, m, prec);
  Factors f;
  factors(f, x0, len, m, dm, prec);
  ArbPoly pd, px, ta, tb;
  for (slong k = 0; k < len; ++k) {
    arb_poly_set_coeff_arb(pd, k, wd[k]);
    arb_poly_set_coeff_arb(px, k, wx[k]);
  }
  arb_poly_mullow(ta, f.alpha, pd, len, prec);
  arb_poly_mullow(tb, f.beta, px, len, prec);
  arb_poly_add(ta, ta, tb, prec);  // W'[v]
  Ball c;
  for (slong k = 0; k < len; ++k) {
    // rho1 = v1 - d exp(-gam x) - K3' W[v] - K3 (W'[v] + W[v1])
    arb_poly_get_coeff_arb(c, f.df, k);
    arb_sub(rho1 + k, v1[k], c, prec);
    arb_submul(rho1 + k, dm.K3, w0[k], prec);
    arb_poly_get_coeff_arb(c, ta, k);
    arb_add(c, c, w1[k], prec);
    arb_submul(rho1 + k, m.K3, c, prec);
  }
  if (v1s != nullptr) _arb_vec_set(v1s, v1.data(), len);
}

// sum_j |a_j|, |q(r)| and |q(-r)|: sup |q| on [-r, r] and q at the ends.
struct Sizes {
  Ball sum, at_r, at_mr;
};
Sizes sizes(const BallVec& q, slong prec) {
  Sizes s;
  Ball t;
  for (slong j = 0; j < q.size(); ++j) {
    arb_abs(t, q[j]);
    arb_add(s.sum, s.sum, t, prec);
    arb_add(s.at_r, s.at_r, q[j], prec);
    if (j % 2 == 0) {
      arb_add(s.at_mr, s.at_mr, q[j], prec);
    } else {
      arb_sub(s.at_mr, s.at_mr, q[j], prec);
    }
  }
  arb_abs(s.at_r, s.at_r);
  arb_abs(s.at_mr, s.at_mr);
  return s;
}

// |W[q](z)| <= s 2r sum |a_j| sup |g| + |q(r)| |P+| + |q(-r)| |P-| on a box,
// and without the tails for the part inside (as in box_bound).
void operator_sizes(arb_t w, arb_t inner, const Sizes& q, const BoxWeights& bw,
                    const EquationModel& m, slong prec) {
  arb_mul(inner, q.sum, bw.g_max, prec);
  arb_mul(inner, inner, m.r, prec);
  arb_mul_2exp_si(inner, inner, 1);
  arb_mul(inner, inner, m.s, prec);
  arb_abs(inner, inner);
  arb_set(w, inner);
  arb_addmul(w, q.at_r, bw.tail_p, prec);
  arb_addmul(w, q.at_mr, bw.tail_m, prec);
}

// The box bound of rho1: |rho1(z)| <= |v1| + |d exp(-gam z)| + |K3'| |W[v]|
//   + |K3| (|alpha| |Wi[v']| + |beta| |Wi[x v']| + |W[v1]|)
// on the box x0 +- R, [-R, R], each term on its own. False where the box
// leaves the region where the weights are analytic.
bool derivative_box_bound(arb_t out, arb_t v1_max, const Polynomials& p, const arb_t x0,
                          const arb_t R, const EquationModel& m, const EquationModel& dm,
                          slong prec) {
  BoxWeights bw;
  if (!box_weights(bw, x0, R, m, prec)) return false;
  Ball rho_max;
  if (!box_bound(rho_max, v1_max, p.a1->data(), p.a1->size(), x0, R, bw, m, prec)) return false;
  Ball w0, i0, w1, i1, wd, id, wx, ix;
  operator_sizes(w0, i0, sizes(*p.a0, prec), bw, m, prec);
  operator_sizes(w1, i1, sizes(*p.a1, prec), bw, m, prec);
  operator_sizes(wd, id, sizes(p.d0, prec), bw, m, prec);
  operator_sizes(wx, ix, sizes(p.xd0, prec), bw, m, prec);

  // alpha, beta and d exp(-gam z) on the box as one complex ball.
  ComplexBall z, lam, psi, dlam, dpsi, t, beta, alpha, df;
  arb_set(acb_realref(static_cast<acb_ptr>(z)), x0);
  arb_add_error(acb_realref(static_cast<acb_ptr>(z)), R);
  arb_zero(acb_imagref(static_cast<acb_ptr>(z)));
  arb_add_error(acb_imagref(static_cast<acb_ptr>(z)), R);
  acb_srcptr zp = z;
  model_lambda(lam, zp, 1, m, prec);
  model_psi(psi, lam, zp, 1, m, prec);
  model_lambda(dlam, zp, 1, dm, prec);
  series::times_x(dpsi, dm.phi, zp, 1, prec);
  series::add_times(dpsi, lam, dm.a, prec);
  series::add_times(dpsi, dlam, m.a, prec);
  acb_div(beta, dlam, lam, prec);
  acb_mul(t, beta, psi, prec);
  acb_sub(alpha, dpsi, t, prec);
  acb_mul_arb(t, z, m.gam, prec);
  acb_neg(t, t);
  acb_exp(t, t, prec);
  acb_mul(df, t, z, prec);
  acb_mul_arb(df, df, dm.gam, prec);

  Ball sum, u, k;
  abs_upper(u, df);
  arb_add(sum, v1_max, u, prec);
  arb_abs(k, dm.K3);
  arb_addmul(sum, k, w0, prec);
  abs_upper(u, alpha);
  arb_mul(u, u, id, prec);
  Ball u2;
  abs_upper(u2, beta);
  arb_addmul(u, u2, ix, prec);
  arb_add(u, u, w1, prec);
  arb_abs(k, m.K3);
  arb_addmul(sum, k, u, prec);
  abs_upper(out, sum);
  return arb_is_finite(out) != 0;
}

// The cover of [-r, r] for rho1, as residual_sup's for rho: pieces from
// cover_ends, on each the Taylor polynomial of K terms (as many as the
// Cauchy tail needs to stay below goal / 2^20, at most cap) and the tail,
// halved where K would be above the cap. Also inf |v1| on the pieces.
Status derivative_cover(CoverBound& out, const Polynomials& p, const arb_t goal,
                        const EquationModel& m, const EquationModel& dm, slong prec,
                        const Deadline& deadline) {
  const slong e = arf_abs_bound_lt_2exp_si(arb_midref(goal));
  const slong cap = std::max<slong>(120, 40 - e / 2);
  constexpr slong kMaxDepth = 24;
  Ball q, lo, hi, tail_goal, t;
  cauchy_ratio(q);
  arb_neg(lo, m.r);
  arb_set(hi, m.r);
  arb_mul_2exp_si(tail_goal, goal, -20);
  struct Piece {
    Ball lo, hi;
    slong depth = 0;
  };
  std::vector<Piece> todo;
  {
    const std::vector<Ball> ends = cover_ends(lo, hi, p.a1->size(), m.r, prec);
    for (std::size_t i = ends.size() - 1; i-- > 0;) {
      Piece piece;
      arb_set(piece.lo, ends[i]);
      arb_set(piece.hi, ends[i + 1]);
      todo.push_back(std::move(piece));
    }
  }
  arb_zero(out.rho_sup);
  arb_zero(out.radius);
  arb_pos_inf(out.v_inf);
  out.pieces = 0;
  out.max_terms = 0;
  out.term_cap = cap;
  out.halved = false;
  Ball x0, h, R, M, v_max, sum, tail, power, vsum;
  while (!todo.empty()) {
    if (deadline.reached()) return Status::timeout;
    Piece piece = std::move(todo.back());
    todo.pop_back();
    arb_add(x0, piece.lo, piece.hi, ARF_PREC_EXACT);
    arb_mul_2exp_si(x0, x0, -1);
    arb_sub(h, piece.hi, piece.lo, ARF_PREC_EXACT);
    arb_mul_2exp_si(h, h, -1);
    arb_mul_2exp_si(R, h, kCauchyRatioLog2);
    slong K = cap + 1;
    if (derivative_box_bound(M, v_max, p, x0, R, m, dm, prec)) {
      cauchy_sum(t, M, prec);
      K = cauchy_terms(t, tail_goal, cap);
    }
    if (K > cap) {
      if (piece.depth >= kMaxDepth) {
        out.halved = true;
        return Status::invalid;
      }
      Piece left, right;
      arb_set(left.lo, piece.lo);
      arb_set(left.hi, x0);
      arb_set(right.lo, x0);
      arb_set(right.hi, piece.hi);
      left.depth = right.depth = piece.depth + 1;
      todo.push_back(std::move(right));
      todo.push_back(std::move(left));
      continue;
    }
    BallVec rho(K), v(K);
    series_of(rho.data(), v.data(), p, x0, K, m, dm, prec);
    cauchy_tail(tail, q, K, prec);
    taylor_sup(sum, rho.data(), K, h, prec);
    arb_addmul(sum, M, tail, prec);
    abs_upper(sum, sum);
    Ball radius, rad;
    arb_one(power);
    arb_zero(vsum);
    for (slong k = 0; k < K; ++k) {
      arf_set_mag(arb_midref(rad.get()), arb_radref(rho[k]));
      arb_addmul(radius, rad, power, prec);
      if (k > 0) {
        abs_upper(rad, v[k]);
        arb_addmul(vsum, rad, power, prec);
      }
      arb_mul(power, power, h, prec);
    }
    if (!arb_le(sum, goal)) {
      arb_set(out.rho_sup, sum);
      abs_upper(out.radius, radius);
      arb_mul_2exp_si(t, out.radius, 2);
      return arb_gt(t, goal) ? Status::retry : Status::invalid;
    }
    // inf |v1| on the piece >= |v1(x0)| - sum_{k>=1} |c_k| h^k - v_max tail
    arb_addmul(vsum, v_max, tail, prec);
    abs_upper(vsum, vsum);
    abs_lower(t, v[0]);
    arb_sub(t, t, vsum, prec);
    if (arb_is_positive(t)) {
      abs_lower(t, t);
      arb_min(out.v_inf, out.v_inf, t, prec);
    } else {
      arb_zero(out.v_inf);
    }
    arb_max(out.rho_sup, out.rho_sup, sum, prec);
    abs_upper(radius, radius);
    arb_max(out.radius, out.radius, radius, prec);
    ++out.pieces;
    out.max_terms = std::max(out.max_terms, K);
  }
  return Status::ok;
}

// inf |v1| at the points r cos(pi i / n), or sup where v1 changes sign
// there (a guess that sizes the goal; the proof's digits come from the cover).
void digit_scale(arb_t out, const BallVec& a, const arb_t sup, const arb_t r, slong prec) {
  const slong n = a.size() - 1;
  Ball x, v;
  arb_pos_inf(out);
  bool pos = false, neg = false;
  for (slong i = 0; i <= n; ++i) {
    arb_set_si(x, i);
    arb_div_si(x, x, n, prec);
    arb_cos_pi(x, x, prec);
    arb_mul(x, x, r, prec);
    chebyshev_value(v, a.data(), a.size(), x, r, prec);
    pos = pos || arb_is_positive(v);
    neg = neg || arb_is_negative(v);
    arb_abs(v, v);
    arb_get_mid_arb(v, v);
    arb_min(out, out, v, prec);
  }
  if (pos && neg) arb_set(out, sup);
}

// 10^-(D+1) as a ball.
void digits_factor(arb_t f, slong D, slong prec) {
  arb_set_ui(f, 10);
  arb_pow_ui(f, f, static_cast<ulong>(D + 1), prec);
  arb_inv(f, f, prec);
}

// v1 from collocations of degree n at p -+ delta, delta = 2^-k |p| (2^-k
// for p = 0): a centred difference, exact as numbers (midpoints), with an
// error of order delta^2 + 2^-prec / delta.
bool difference_collocant(BallVec& out, const Model& model, const ParameterField& field, slong n,
                          slong prec) {
  const slong k = prec / 3;
  Rational delta;
  fmpq_one(delta);
  const fmpq* p = model.params.*field.field;
  if (!fmpq_is_zero(p)) {
    // 2^(floor(log2 |p|)) from the sizes of numerator and denominator
    const slong e = static_cast<slong>(fmpz_bits(fmpq_numref(p))) -
                    static_cast<slong>(fmpz_bits(fmpq_denref(p)));
    if (e >= 0) {
      fmpq_mul_2exp(delta, delta, static_cast<ulong>(e));
    } else {
      fmpq_div_2exp(delta, delta, static_cast<ulong>(-e));
    }
  }
  fmpq_div_2exp(delta, delta, static_cast<ulong>(k));
  BallVec sides[2];
  for (int side = 0; side < 2; ++side) {
    Model moved;
    copy_model(moved, model);
    Rational& q = moved.params.*field.field;
    if (side == 0) {
      fmpq_add(q, q, delta);
    } else {
      fmpq_sub(q, q, delta);
    }
    Scalars sc;
    if (model_scalars(sc, moved.params, moved.pi, nullptr, prec) != Status::ok) return false;
    EquationModel m;
    equation_model(m, sc, moved.pi, prec);
    bool accurate = true;
    if (!collocate(sides[side], &accurate, n, m, prec / 2, prec)) return false;
  }
  out = BallVec(n + 1);
  Ball d;
  arb_set_fmpq(d, delta, prec);
  arb_mul_2exp_si(d, d, 1);
  for (slong j = 0; j <= n; ++j) {
    arb_sub(out[j], sides[0][j], sides[1][j], prec);
    arb_div(out[j], out[j], d, prec);
    arb_get_mid_arb(out[j], out[j]);
  }
  return true;
}

}  // namespace

BallVec chebyshev_derivative(const BallVec& a, const arb_t r, slong prec) {
  const slong n1 = a.size();
  BallVec d(std::max<slong>(n1 - 1, 1));
  for (slong k = n1 - 1; k >= 1; --k) {
    arb_mul_si(d[k - 1], a[k], 2 * k, prec);
    if (k + 1 < n1 - 1) arb_add(d[k - 1], d[k - 1], d[k + 1], prec);
  }
  arb_mul_2exp_si(d[0], d[0], -1);
  for (slong k = 0; k < d.size(); ++k)
    arb_div(d[k], d[k], r, prec);
  return d;
}

void derivative_residual_series(arb_ptr rho1, arb_ptr v1s, const BallVec& a0, const BallVec& a1,
                                const arb_t x0, slong len, const EquationModel& m,
                                const EquationModel& dm, slong prec) {
  const Polynomials p = polynomials(a0, a1, m.r, prec);
  series_of(rho1, v1s, p, x0, len, m, dm, prec);
}

Status solve_derivative(DerivativeSolution& out, const EquationSolution& sol, const Model& model,
                        const ParameterField& field, const DerivativeRequest& request,
                        std::string* why) {
  const slong D = request.digits;
  slong prec =
      std::max<slong>(sol.prec, static_cast<slong>(3.33 * static_cast<double>(D)) * 3 + 64);
  const EquationModel& m = sol.model;
  out.field = &field;
  scalar_derivatives(out.dm, sol.sc, field, prec);
  Ball carried, f, goal, t, gap;
  carried_bound(carried, sol.bound, m, out.dm, prec);
  contraction_gap(gap, m.K3, prec);
  slong n = std::max<slong>(sol.degree, 8);
  Ball floor_scale;  // a proven inf |v1| below the guess of the scale, once seen
  arb_pos_inf(floor_scale);
  int refinements = 0;
  for (;;) {
    if (request.deadline.reached()) {
      if (why != nullptr)
        *why = request.deadline.text() + " (--max-seconds) was reached at degree " +
               std::to_string(n) + " of the derivative";
      return Status::timeout;
    }
    if (n > request.max_degree) {
      if (why != nullptr)
        *why = std::to_string(D) + " digits of du*/d" + field.name + " need a degree above " +
               std::to_string(request.max_degree) + " (--max-degree)";
      return Status::capped;
    }
    if (!difference_collocant(out.a, model, field, n, prec)) {
      if (why != nullptr)
        *why = std::string("the parameter ") + field.name +
               " cannot be moved within the model's domain";
      return Status::invalid;
    }
    chebyshev_sup(out.v_sup, out.a.data(), out.a.size(), prec);
    // The goal: bound <= 10^-(D+1) inf |v1| / 4 (sup |v1| where v1 changes
    // sign at the collocation points), half of it for rho1.
    digit_scale(t, out.a, out.v_sup, m.r, prec);
    arb_min(t, t, floor_scale, prec);
    digits_factor(f, D, prec);
    arb_mul(goal, t, f, prec);
    arb_mul_2exp_si(goal, goal, -2);
    // Half of (1 - |K3|) times that for sup |rho1|, and the part carried
    // from u*'s bound below the other half.
    arb_mul(goal, goal, gap, prec);
    arb_mul_2exp_si(goal, goal, -1);
    arb_get_mid_arb(goal, goal);
    if (!arb_lt(carried, goal)) {
      if (why != nullptr)
        *why = "the bound on |v - u*| is too coarse for " + std::to_string(D) + " digits of du*/d" +
               field.name;
      return Status::retry;
    }
    const Status st = bound_derivative(out, sol, goal, prec, request.deadline);
    if (st == Status::timeout) {
      if (why != nullptr)
        *why = request.deadline.text() + " (--max-seconds) was reached in the cover of " +
               "the derivative at degree " + std::to_string(n);
      return Status::timeout;
    }
    if (st == Status::retry) {
      prec += prec / 2;
      continue;
    }
    if (st == Status::invalid) {
      n += std::max<slong>(2, n / 10);
      continue;
    }
    // D digits everywhere: bound <= 10^-(D+1) (inf |v1| - bound); where v1
    // may vanish, relative to sup |v1|.
    Ball room;
    arb_sub(room, out.sign_change ? out.v_sup : out.v_inf, out.bound, prec);
    slong digits = D;
    while (digits >= 1) {
      digits_factor(f, digits, prec);
      arb_mul(t, room, f, prec);
      if (arb_le(out.bound, t)) break;
      --digits;
    }
    out.digits = digits;
    // Fewer than D: the cover's inf |v1| is below the scale that sized the
    // goal; again with the goal from it (the same degree first), a few times.
    if (digits < D && refinements < 3) {
      ++refinements;
      arb_set(floor_scale, out.sign_change ? out.v_sup : out.v_inf);
      if (refinements > 1) n += std::max<slong>(2, n / 10);
      continue;
    }
    return Status::ok;
  }
}

Status prove_derivative(DerivativeSolution& out, const Model& model, const ParameterField& field,
                        const EquationRequest& request, const EquationSolution* sol,
                        std::string* why) {
  DerivativeRequest dr;
  dr.digits = request.digits;
  dr.max_degree = request.max_degree;
  dr.deadline = request.deadline;
  Status st = Status::retry;
  if (sol != nullptr) st = solve_derivative(out, *sol, model, field, dr, why);
  for (const slong more : {0, 3, 6}) {
    if (st != Status::retry) break;
    if (sol != nullptr && more == 0) continue;
    EquationRequest finer;
    finer.digits = request.digits + more;
    finer.max_degree = request.max_degree;
    finer.max_prec = request.max_prec;
    finer.deadline = request.deadline;
    EquationSolution u;
    st = solve_equation(u, model, finer, why);
    if (st != Status::ok) return st;
    st = solve_derivative(out, u, model, field, dr, why);
  }
  return st == Status::retry ? Status::capped : st;
}

Status bound_derivative(DerivativeSolution& out, const EquationSolution& sol, const arb_t goal,
                        slong prec, const Deadline& deadline) {
  const EquationModel& m = sol.model;
  const Polynomials p = polynomials(sol.a, out.a, m.r, prec);
  CoverBound cover;
  const Status st = derivative_cover(cover, p, goal, m, out.dm, prec, deadline);
  if (st != Status::ok) return st;
  out.degree = out.a.size() - 1;
  out.prec = prec;
  arb_set(out.residual, cover.rho_sup);
  carried_bound(out.carried, sol.bound, m, out.dm, prec);
  derivative_bound(out.bound, cover.rho_sup, out.carried, m.K3, prec);
  arb_set(out.v_inf, cover.v_inf);
  chebyshev_sup(out.v_sup, out.a.data(), out.a.size(), prec);
  out.sign_change = !arb_is_positive(out.v_inf);
  out.pieces = cover.pieces;
  out.terms = cover.max_terms;
  return Status::ok;
}

void derivative_value(arb_t out, const DerivativeSolution& d, const arb_t r, const arb_t x,
                      slong prec) {
  chebyshev_enclose(out, d.a.data(), d.a.size(), x, r, d.bound, prec);
  arb_add_error(out, d.bound);
}

}  // namespace ccm_exact

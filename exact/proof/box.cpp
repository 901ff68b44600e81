#include "exact/proof/box.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <utility>

#include "exact/proof/bounds.h"
#include "exact/proof/residual_bound.h"

namespace ccm_exact {

namespace {

constexpr slong kJetLength = 3;

void constant(ArbPoly& out, const fmpq* q, slong prec) {
  Ball b;
  arb_set_fmpq(b, q, prec);
  arb_poly_set_arb(out, b);
}

// Coefficient k of a series times k!: the k-th derivative.
void derivative_of(arb_t out, const ArbPoly& series, slong k) {
  arb_poly_get_coeff_arb(out, series, k);
  if (k == 2) arb_mul_2exp_si(out, out, 1);
}

// sum_j |a_j|: sup |q| on [-r, r] for q = sum_j a_j T_j(x / r).
void abs_sum(arb_t out, const BallVec& a, slong prec) {
  Ball t;
  arb_zero(out);
  for (slong j = 0; j < a.size(); ++j) {
    arb_abs(t, a[j]);
    arb_add(out, out, t, prec);
  }
}

}  // namespace

void scalar_jets(ScalarJets& out, const Model& model, const ParameterField& field, const arb_t p,
                 const Scalars& sc, slong prec) {
  const slong n = kJetLength;
  ArbPoly bet, G, gam, S_bar, sig;
  const std::pair<ArbPoly*, Rational Parameters::*> basics[] = {
      {&bet, &Parameters::bet},     {&G, &Parameters::G},     {&gam, &Parameters::gam},
      {&S_bar, &Parameters::S_bar}, {&sig, &Parameters::sig},
  };
  for (const auto& [poly, member] : basics) {
    if (member == field.field) {
      arb_poly_set_coeff_arb(*poly, 0, p);
      arb_poly_set_coeff_si(*poly, 1, 1);
    } else {
      constant(*poly, model.params.*member, prec);
    }
  }
  ArbPoly t, u, phi, c, K0, a, K3, one;
  arb_poly_one(one);
  // 1 - phi = gam (sig / S_bar)^2, c = sqrt((1 - phi) / gam)
  arb_poly_div_series(t, sig, S_bar, n, prec);
  arb_poly_mullow(t, t, t, n, prec);
  arb_poly_mullow(u, gam, t, n, prec);
  arb_poly_sub(phi, one, u, prec);
  // c = sqrt((1 - phi) / gam) = sqrt((sig / S_bar)^2), without gam, whose
  // ball would not cancel over the box
  arb_poly_div_series(t, sig, S_bar, n, prec);
  arb_poly_mullow(t, t, t, n, prec);
  arb_poly_sqrt_series(c, t, n, prec);
  // K0 = bet exp((1 - gam) log G)
  arb_poly_log_series(t, G, n, prec);
  arb_poly_sub(u, one, gam, prec);
  arb_poly_mullow(t, t, u, n, prec);
  arb_poly_exp_series(t, t, n, prec);
  arb_poly_mullow(K0, bet, t, n, prec);
  // a = sig K2 - sig gam (sig K2 the preset's constant), K3 = K0 exp(a^2 / 2)
  Ball sk2;
  arb_mul(sk2, sc.sig, sc.K2, prec);
  arb_poly_mullow(a, sig, gam, n, prec);
  arb_poly_neg(a, a);
  Ball c0;
  arb_poly_get_coeff_arb(c0, a, 0);
  arb_add(c0, c0, sk2, prec);
  arb_poly_set_coeff_arb(a, 0, c0);
  arb_poly_mullow(t, a, a, n, prec);
  arb_poly_scalar_mul_2exp_si(t, t, -1);
  arb_poly_exp_series(t, t, n, prec);
  arb_poly_mullow(K3, K0, t, n, prec);

  EquationModel point;
  equation_model(point, sc, model.pi, prec);
  for (slong k = 0; k < n; ++k) {
    EquationModel& m = out.value[k];
    derivative_of(m.gam, gam, k);
    derivative_of(m.K3, K3, k);
    derivative_of(m.c, c, k);
    derivative_of(m.sig, sig, k);
    derivative_of(m.phi, phi, k);
    derivative_of(m.a, a, k);
    if (k == 0) {
      arb_set(m.r, point.r);
      arb_set(m.s, point.s);
    } else {
      arb_zero(m.r);
      arb_zero(m.s);
    }
  }
}

namespace {

// |q(r)| and |q(-r)| from q's Chebyshev coefficients: sum a_j, sum (-1)^j a_j.
void end_values(arb_t at_r, arb_t at_mr, const BallVec& a, slong prec) {
  arb_zero(at_r);
  arb_zero(at_mr);
  for (slong j = 0; j < a.size(); ++j) {
    arb_add(at_r, at_r, a[j], prec);
    if (j % 2 == 0) {
      arb_add(at_mr, at_mr, a[j], prec);
    } else {
      arb_sub(at_mr, at_mr, a[j], prec);
    }
  }
  arb_abs(at_r, at_r);
  arb_abs(at_mr, at_mr);
}

// The sizes of q = a + h a1 (a1 may be empty) and of its derivatives on
// [-r, r]: sup |q|, sup |q'|, sup |q''|, |q'(r)|, |q'(-r)|.
struct Sizes {
  Ball sup, sup_d, sup_dd, d_r, d_mr;
};
Sizes sizes_of(const BallVec& a, const BallVec* a1, const arb_t h, const arb_t r, slong prec) {
  Sizes s;
  const BallVec* parts[2] = {&a, a1};
  for (int i = 0; i < 2; ++i) {
    if (parts[i] == nullptr) continue;
    const BallVec d = chebyshev_derivative(*parts[i], r, prec);
    const BallVec dd = chebyshev_derivative(d, r, prec);
    Ball t, u, v, w, z;
    abs_sum(t, *parts[i], prec);
    abs_sum(u, d, prec);
    abs_sum(v, dd, prec);
    end_values(w, z, d, prec);
    if (i == 1) {
      for (arb_ptr x : {t.get(), u.get(), v.get(), w.get(), z.get()})
        arb_mul(x, x, h, prec);
    }
    arb_add(s.sup, s.sup, t, prec);
    arb_add(s.sup_d, s.sup_d, u, prec);
    arb_add(s.sup_dd, s.sup_dd, v, prec);
    arb_add(s.d_r, s.d_r, w, prec);
    arb_add(s.d_mr, s.d_mr, z, prec);
  }
  return s;
}

// The bound of |rho~''| for x in the ball X (and p in the box).
void second_order_on(arb_t out, const ScalarJets& jets, const arb_t X, const Sizes& v,
                     const Sizes& v1, slong prec) {
  const EquationModel& m = jets.value[0];
  const EquationModel& d1 = jets.value[1];
  const EquationModel& d2 = jets.value[2];
  Ball sq, lam, dlam, ddlam, psi, dpsi, ddpsi, t, u;
  arb_mul_2exp_si(sq, X, 1);
  arb_sub_ui(sq, sq, 1, prec);
  arb_neg(sq, sq);
  arb_sqrt(sq, sq, prec);  // sqrt(1 - 2x)
  for (auto [out_l, s] : {std::pair{&lam, &m}, std::pair{&dlam, &d1}, std::pair{&ddlam, &d2}}) {
    arb_mul(*out_l, s->c, sq, prec);
    arb_sub(*out_l, *out_l, s->sig, prec);
  }
  // psi = phi x + a lambda, psi' = phi' x + a' lambda + a lambda',
  // psi'' = phi'' x + a'' lambda + 2 a' lambda' + a lambda''
  arb_mul(psi, m.phi, X, prec);
  arb_addmul(psi, m.a, lam, prec);
  arb_mul(dpsi, d1.phi, X, prec);
  arb_addmul(dpsi, d1.a, lam, prec);
  arb_addmul(dpsi, m.a, dlam, prec);
  arb_mul(ddpsi, d2.phi, X, prec);
  arb_addmul(ddpsi, d2.a, lam, prec);
  arb_mul(t, d1.a, dlam, prec);
  arb_mul_2exp_si(t, t, 1);
  arb_add(ddpsi, ddpsi, t, prec);
  arb_addmul(ddpsi, m.a, ddlam, prec);

  Ball A, B, E1, T1, T2, four_fifths;
  arb_abs(A, dpsi);
  arb_abs(B, dlam);
  arb_set_ui(four_fifths, 4);
  arb_div_ui(four_fifths, four_fifths, 5, prec);
  // E1 = |psi'| + 0.8 |lambda'| >= E|Y'|, Y' = psi' + lambda' Z
  arb_mul(E1, B, four_fifths, prec);
  arb_add(E1, E1, A, prec);
  // T1 = A^2 + 1.6 A B + B^2 >= E Y'^2; T2 = |psi''| + 0.8 |lambda''| >= E|Y''|
  arb_mul(T1, A, A, prec);
  arb_mul(t, A, B, prec);
  arb_mul(t, t, four_fifths, prec);
  arb_mul_2exp_si(t, t, 1);
  arb_add(T1, T1, t, prec);
  arb_addmul(T1, B, B, prec);
  arb_abs(T2, ddlam);
  arb_mul(T2, T2, four_fifths, prec);
  arb_abs(t, ddpsi);
  arb_add(T2, T2, t, prec);
  // The ends: g(+-r) Y'(z+-)^2, g(y) = exp(-z^2 / 2) / (lambda sqrt(2 pi)),
  // z = (y - psi) / lambda.
  Ball ends[2], z, g, c;
  arb_const_pi(c, prec);
  arb_mul_2exp_si(c, c, 1);
  arb_sqrt(c, c, prec);
  arb_mul(c, c, lam, prec);  // lambda sqrt(2 pi)
  for (int side = 0; side < 2; ++side) {
    arb_set(z, m.r);
    if (side == 1) arb_neg(z, z);
    arb_sub(z, z, psi, prec);
    arb_div(z, z, lam, prec);
    arb_mul(g, z, z, prec);
    arb_mul_2exp_si(g, g, -1);
    arb_neg(g, g);
    arb_exp(g, g, prec);
    arb_div(g, g, c, prec);
    arb_abs(t, z);
    arb_mul(t, t, B, prec);
    arb_add(t, t, A, prec);
    arb_mul(t, t, t, prec);
    arb_mul(ends[side], g, t, prec);
  }
  // W''[q] <= s (sup |q''| T1 + sup |q'| T2 + |q'(r)| g(r) Y'^2 + |q'(-r)| g(-r) Y'^2):
  // E[Q(Y)] with Q = q(clamp(y)) differentiated twice in p,
  //   E[Q''(Y) Y'^2 + Q'(Y) Y''], Q'' with the jumps -q'(r) at r and q'(-r) at -r.
  Ball w2;
  arb_mul(w2, v.sup_dd, T1, prec);
  arb_addmul(w2, v.sup_d, T2, prec);
  arb_addmul(w2, v.d_r, ends[0], prec);
  arb_addmul(w2, v.d_mr, ends[1], prec);
  arb_mul(w2, w2, m.s, prec);
  // W'[q] <= s sup |q'| E1
  Ball k3, dk3, ddk3, sum;
  arb_abs(k3, m.K3);
  arb_abs(dk3, d1.K3);
  arb_abs(ddk3, d2.K3);
  // |f''| = gam'^2 x^2 exp(-gam x)
  arb_mul(t, m.gam, X, prec);
  arb_neg(t, t);
  arb_exp(t, t, prec);
  arb_mul(u, X, X, prec);
  arb_mul(t, t, u, prec);
  arb_mul(u, d1.gam, d1.gam, prec);
  arb_mul(sum, t, u, prec);
  arb_abs(sum, sum);
  // + |K3''| sup |v~| + 2 |K3'| (s sup |v~'| E1 + sup |v1|)
  arb_addmul(sum, ddk3, v.sup, prec);
  arb_mul(t, v.sup_d, E1, prec);
  arb_mul(t, t, m.s, prec);
  arb_add(t, t, v1.sup, prec);
  arb_mul(t, t, dk3, prec);
  arb_mul_2exp_si(t, t, 1);
  arb_add(sum, sum, t, prec);
  // + |K3| (W''[v~] + 2 s sup |v1'| E1)
  arb_mul(t, v1.sup_d, E1, prec);
  arb_mul(t, t, m.s, prec);
  arb_mul_2exp_si(t, t, 1);
  arb_add(t, t, w2, prec);
  arb_addmul(sum, k3, t, prec);
  abs_upper(out, sum);
}

}  // namespace

void second_order_bound(arb_t out, const ScalarJets& jets, const BallVec& a, const BallVec& a1,
                        const arb_t h, slong prec) {
  // On 16 parts of [-r, r], so that the balls of psi, lambda and the
  // densities at the ends follow x.
  constexpr slong kParts = 16;
  const EquationModel& m = jets.value[0];
  Ball one;
  arb_one(one);
  const Sizes v = sizes_of(a, &a1, h, m.r, prec);
  const Sizes v1 = sizes_of(a1, nullptr, one, m.r, prec);
  Ball X, step, t;
  arb_mul_2exp_si(step, m.r, 1);
  arb_div_si(step, step, kParts, prec);
  arb_zero(out);
  for (slong i = 0; i < kParts; ++i) {
    // X = -r + (i + 1/2) step +- step / 2
    arb_set_si(X, 2 * i + 1);
    arb_mul(X, X, step, prec);
    arb_mul_2exp_si(X, X, -1);
    arb_sub(X, X, m.r, prec);
    arb_mul_2exp_si(t, step, -1);
    abs_upper(t, t);
    arb_add_error(X, t);
    second_order_on(t, jets, X, v, v1, prec);
    arb_max(out, out, t, prec);
  }
  abs_upper(out, out);
}

namespace {

// The ball [lo, hi].
void interval(arb_t out, const Rational& lo, const Rational& hi, slong prec) {
  Ball b;
  arb_set_fmpq(out, lo, prec);
  arb_set_fmpq(b, hi, prec);
  arb_union(out, out, b, prec);
}

// What the domain and the premises say of the whole box: an empty string,
// or why not, with its status.
Status box_premises(const Model& model, const ParameterField& field, const Rational& lo,
                    const Rational& hi, const ScalarJets& jets, std::string* why) {
  const auto say = [why](const std::string& text) {
    if (why != nullptr) *why = text;
  };
  if (fmpq_sgn(lo) != fmpq_sgn(hi) || fmpq_is_zero(lo) || fmpq_is_zero(hi)) {
    // the rational checks of the domain hold on a box whose ends have one sign
    Model end;
    copy_model(end, model);
    fmpq_zero(end.params.*field.field);
    const std::string zero = domain_error(end.params);
    if (!zero.empty()) {
      say(zero + " (" + field.name + " = 0 lies in the box)");
      return Status::invalid;
    }
  }
  for (const Rational* end_value : {&lo, &hi}) {
    Model end;
    copy_model(end, model);
    fmpq_set(end.params.*field.field, *end_value);
    const std::string error = domain_error(end.params);
    if (!error.empty()) {
      say(error + " (at an end of the box)");
      return Status::invalid;
    }
  }
  // lambda(r) = c sqrt(1/2) - sig > 0 on the whole box
  Ball t, half;
  const EquationModel& m = jets.value[0];
  arb_set_ui(half, 2);
  arb_rsqrt(half, half, 64);
  arb_mul(t, m.c, half, 64);
  arb_sub(t, t, m.sig, 64);
  if (!arb_is_positive(t)) {
    say(std::string("lambda(0.25) = c sqrt(1/2) - sig is not proven positive for every ") +
        field.name + " in the box");
    return Status::refused;
  }
  std::string premise;
  const Status st = contraction_premises(m, &premise);
  if (st != Status::ok) {
    arf_t lo_k, hi_k;
    arf_init(lo_k);
    arf_init(hi_k);
    arb_get_lbound_arf(lo_k, m.K3, 64);
    arb_get_ubound_arf(hi_k, m.K3, 64);
    char range[96];
    std::snprintf(range, sizeof range, "[%.8g, %.8g]", arf_get_d(lo_k, ARF_RND_FLOOR),
                  arf_get_d(hi_k, ARF_RND_CEIL));
    arf_clear(lo_k);
    arf_clear(hi_k);
    say(std::string("--equation needs |K3| < 1 for every ") + field.name +
        " in the box, so that the equation contracts; on the box K3 lies in " + range);
    return Status::refused;
  }
  return Status::ok;
}

// The proofs of one box.
Status prove_piece(BoxPiece& out, const Model& model, const ParameterField& field,
                   const EquationRequest& request, std::string* why) {
  Model centre;
  copy_model(centre, model);
  Rational& p0 = centre.params.*field.field;
  fmpq_add(p0, out.lo, out.hi);
  fmpq_div_2exp(p0, p0, 1);
  // The premises on the whole box first, at a modest precision.
  {
    Scalars sc;
    const Status st = model_scalars(sc, centre.params, centre.pi, why, 128);
    if (st == Status::invalid) return st;
    ScalarJets jets;
    Ball p;
    interval(p, out.lo, out.hi, 128);
    scalar_jets(jets, centre, field, p, sc, 128);
    const Status premises = box_premises(centre, field, out.lo, out.hi, jets, why);
    if (premises != Status::ok) return premises;
  }
  Status st = solve_equation(out.centre, centre, request, why);
  if (st != Status::ok) return st;
  const slong prec = out.centre.prec;
  ScalarJets jets;
  Ball p;
  interval(p, out.lo, out.hi, prec);
  scalar_jets(jets, centre, field, p, out.centre.sc, prec);
  st = box_premises(centre, field, out.lo, out.hi, jets, why);
  if (st != Status::ok) return st;
  // v1 needs few digits: any polynomial gives a bound; a better one a
  // smaller h sup |rho1|.
  EquationRequest slope = request;
  slope.digits = std::min<slong>(request.digits, 8);
  st = prove_derivative(out.slope, centre, field, slope, &out.centre, why);
  if (st != Status::ok) return st;
  arb_set_fmpq(out.h, out.hi, prec);
  arb_set_fmpq(p, out.lo, prec);
  arb_sub(out.h, out.h, p, prec);
  arb_mul_2exp_si(out.h, out.h, -1);
  second_order_bound(out.second, jets, out.centre.a, out.slope.a, out.h, prec);
  // (sup |rho| + h sup |rho1| + h^2 L2 / 2) / (1 - |K3| on the box)
  Ball t, u;
  arb_mul(t, out.h, out.h, prec);
  arb_mul(t, t, out.second, prec);
  arb_mul_2exp_si(t, t, -1);
  arb_addmul(t, out.h, out.slope.residual, prec);
  arb_add(t, t, out.centre.residual, prec);
  contraction_bound(out.bound, t, jets.value[0].K3, prec);
  if (!arb_is_finite(out.bound)) {
    if (why != nullptr) *why = "no bound over the box was proven";
    return Status::capped;
  }
  return Status::ok;
}

// Whether the piece's second-order term is worth halving: above a tenth of
// h sup |v1| (about half the spread of u* where it moves most) and above the
// centre's own bound.
bool worth_halving(const BoxPiece& piece, slong prec) {
  Ball term, spread, t;
  arb_mul(term, piece.h, piece.h, prec);
  arb_mul(term, term, piece.second, prec);
  arb_mul_2exp_si(term, term, -1);
  contraction_bound(term, term, piece.centre.model.K3, prec);
  arb_mul(spread, piece.h, piece.slope.v_sup, prec);
  arb_div_ui(spread, spread, 10, prec);
  return arb_gt(term, spread) && arb_gt(term, piece.centre.bound);
}

}  // namespace

Status box_cover(std::vector<BoxPiece>& out, const Model& model, const ParameterField& field,
                 const Rational& lo, const Rational& hi, const EquationRequest& request,
                 slong max_pieces, std::string* why) {
  out.clear();
  std::deque<BoxPiece> todo;
  todo.emplace_back();
  fmpq_set(todo.back().lo, lo);
  fmpq_set(todo.back().hi, hi);
  std::vector<BoxPiece> done;
  while (!todo.empty()) {
    BoxPiece piece = std::move(todo.front());
    todo.pop_front();
    const Status st = prove_piece(piece, model, field, request, why);
    if (st != Status::ok) return st;
    const slong count = static_cast<slong>(done.size() + todo.size()) + 2;
    if (count <= max_pieces && worth_halving(piece, piece.centre.prec)) {
      BoxPiece left, right;
      Rational mid;
      fmpq_add(mid, piece.lo, piece.hi);
      fmpq_div_2exp(mid, mid, 1);
      fmpq_set(left.lo, piece.lo);
      fmpq_set(left.hi, mid);
      fmpq_set(right.lo, mid);
      fmpq_set(right.hi, piece.hi);
      todo.push_back(std::move(left));
      todo.push_back(std::move(right));
      continue;
    }
    done.push_back(std::move(piece));
  }
  std::sort(done.begin(), done.end(),
            [](const BoxPiece& x, const BoxPiece& y) { return fmpq_cmp(x.lo, y.lo) < 0; });
  out = std::move(done);
  return Status::ok;
}

void box_value(arb_t out, const BoxPiece& piece, const arb_t x, slong prec) {
  Ball w, rad;
  chebyshev_enclose(out, piece.centre.a.data(), piece.centre.a.size(), x, piece.centre.model.r,
                    piece.centre.bound, prec);
  chebyshev_enclose(w, piece.slope.a.data(), piece.slope.a.size(), x, piece.centre.model.r,
                    piece.slope.bound, prec);
  abs_upper(rad, w);
  arb_mul(rad, rad, piece.h, prec);
  arb_add(rad, rad, piece.bound, prec);
  abs_upper(rad, rad);
  arb_add_error(out, rad);
}

void cover_value(arb_t out, const std::vector<BoxPiece>& cover, const arb_t x, slong prec) {
  Ball b;
  for (std::size_t i = 0; i < cover.size(); ++i) {
    box_value(b, cover[i], x, prec);
    if (i == 0) {
      arb_set(out, b);
    } else {
      arb_union(out, out, b, prec);
    }
  }
}

}  // namespace ccm_exact

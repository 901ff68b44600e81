#include "exact/proof/equation.h"

#include <arb_mat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "exact/proof/solve.h"

namespace ccm_exact {

namespace {

// The first degree tried for D digits, and the next one after a failure.
slong first_degree(slong D) {
  return std::max<slong>(8, 2 * D + 6);
}
slong next_degree(slong n) {
  return n + std::max<slong>(2, n / 10);
}

// x_i = r cos(pi i / n), the Chebyshev points of the second kind.
void collocation_point(arb_t x, slong i, slong n, const arb_t r, slong prec) {
  Ball t;
  arb_set_si(t, i);
  arb_div_si(t, t, n, prec);
  arb_cos_pi(x, t, prec);
  arb_mul(x, x, r, prec);
}

// 10^-(D+1) as a ball.
void digits_factor(arb_t f, slong D, slong prec) {
  arb_set_ui(f, 10);
  arb_pow_ui(f, f, static_cast<ulong>(D + 1), prec);
  arb_inv(f, f, prec);
}

// The scale of the digits: inf |v| over the collocation points, or, when
// v changes sign there, the largest |v| at them (then relative digits cannot
// hold near the zero). *sign_change tells which; the scale is a lower bound
// on the largest |v| in the second case.
void digit_scale(arb_t out, bool* sign_change, const BallVec& a, const EquationModel& m,
                 slong prec) {
  const slong n = a.size() - 1;
  Ball x, v, least, most;
  arb_pos_inf(least);
  arb_zero(most);
  bool pos = false, neg = false;
  for (slong i = 0; i <= n; ++i) {
    collocation_point(x, i, n, m.r, prec);
    chebyshev_value(v, a.data(), a.size(), x, m.r, prec);
    pos = pos || arb_is_positive(v);
    neg = neg || arb_is_negative(v);
    arb_set_arf(x, arb_midref(v.get()));
    abs_lower(v, v);
    arb_max(most, most, v, prec);
    arb_abs(x, x);
    arb_min(least, least, x, prec);
  }
  *sign_change = pos && neg;
  arb_set(out, *sign_change ? most : least);
}

// A guess of sup |rho| from the last two Chebyshev coefficients, so that a
// degree far too low is not sent to the proof.
void guess_residual(arb_t out, const BallVec& a, slong prec) {
  const slong n = a.size() - 1;
  Ball t;
  arb_abs(out, a[n]);
  if (n > 0) {
    arb_abs(t, a[n - 1]);
    arb_add(out, out, t, prec);
  }
  arb_get_mid_arb(out, out);
}

// 2 significant digits of x, for a message.
std::string short_text(const arb_t x) {
  char* s = arb_get_str(x, 2, ARB_STR_NO_RADIUS);
  std::string out(s);
  flint_free(s);
  return out;
}

// Below this 1 - |K3| is named as what limits the proof at a cap.
constexpr double kSmallGap = 1e-6;

// What the last try of a degree reached, for the line at a cap: the goal for
// sup |rho| and the bound proven (the whole cover's, or that of the piece
// that failed), or where the proof was not tried the estimate
// |a_n| + |a_(n-1)|.
struct LastTry {
  slong degree = -1;
  slong prec = 0;
  Ball goal, one_minus_k3, scale, reached;
  bool tried = false;  // reached is a proven bound, not the estimate
  bool known = false;  // reached is set
  slong no_piece = 0;  // > 0: a piece could not be bounded with this many terms

  void set(slong n, slong p, const arb_t g, const arb_t gap, const arb_t s) {
    degree = n;
    prec = p;
    arb_set(goal, g);
    arb_set(one_minus_k3, gap);
    arb_set(scale, s);
    known = false;
    no_piece = 0;
  }
  void reach(const arb_t b, bool proven) {
    arb_set(reached, b);
    tried = proven;
    known = true;
  }
  // "; at degree 397 and 2048 bits ..." or "" before any try.
  std::string text(slong D) const {
    if (degree < 0 || !known) return "";
    const std::string at =
        "at degree " + std::to_string(degree) + " and " + std::to_string(prec) + " bits ";
    std::string got = tried ? "the residual bound reached is " + short_text(reached)
                            : "the residual is about " + short_text(reached) +
                                  " (|a_n| + |a_(n-1)|; the proof was not tried)";
    if (no_piece > 0) {
      Ball relative;
      arb_div(relative, goal, scale, 64);
      got = "a piece of the cover could not be bounded to that, " + short_text(relative) +
            " of |v| (" + short_text(scale) + "): its Cauchy remainder needs more than " +
            std::to_string(no_piece) + " Taylor terms, and halving the pieces did not help";
    }
    const std::string need = std::to_string(D) + " digits need sup |rho| <= " + short_text(goal);
    if (arf_cmp_d(arb_midref(one_minus_k3.get()), kSmallGap) < 0) {
      return "; what limits the proof is 1 - |K3| = " + short_text(one_minus_k3) +
             ": the bound on |v - u*| is sup |rho| / (1 - |K3|), so " + need + ", and " + at + got;
    }
    return "; " + at + got + ", where " + need + " (10^-" + std::to_string(D + 1) +
           " (1 - |K3|) min |v| / 2)";
  }
};

}  // namespace

bool collocate(BallVec& a, bool* accurate, slong n, const EquationModel& m, slong bits,
               slong prec) {
  *accurate = true;
  const slong n1 = n + 1;
  ArbMat A(n1, n1), B(n1, 1), X(n1, 1);
  BallVec w(n1);
  Ball x, t;
  for (slong i = 0; i < n1; ++i) {
    collocation_point(x, i, n, m.r, prec);
    basis_images(w.data(), n1, x, m, prec);
    for (slong j = 0; j < n1; ++j) {
      // T_j(x_i / r) = cos(pi i j / n)
      arb_set_si(t, (i * j) % (2 * n));
      arb_div_si(t, t, n, prec);
      arb_cos_pi(A.at(i, j), t, prec);
      arb_submul(A.at(i, j), m.K3, w[j], prec);
      if (mag_cmp_2exp_si(arb_radref(A.at(i, j)), -bits) > 0) *accurate = false;
    }
    arb_mul(t, m.gam, x, prec);
    arb_neg(t, t);
    arb_exp(B.at(i, 0), t, prec);
  }
  if (arb_mat_approx_solve(X, A, B, prec) == 0) return false;
  a = BallVec(n1);
  for (slong j = 0; j < n1; ++j) {
    if (!arf_is_finite(arb_midref(X.at(j, 0)))) return false;
    arb_get_mid_arb(a[j], X.at(j, 0));
  }
  return true;
}

Status solve_equation(EquationSolution& out, const Model& model, const EquationRequest& limits,
                      std::string* why) {
  const Parameters& p = model.params;
  const Pi pi = model.pi;
  const slong D = limits.digits;
  slong prec = first_precision(D, 0) + 64;
  slong n = first_degree(D);
  bool have_a = false;
  bool accurate = true;  // the last collocation's entries to D + 4 digits
  LastTry last;          // what the last try reached, for the lines at the caps
  for (;;) {
    if (limits.deadline.reached()) {
      if (why != nullptr) {
        *why = limits.deadline.text() + " (--max-seconds) was reached before degree " +
               std::to_string(n) + " at " + std::to_string(prec) + " bits" + last.text(D);
      }
      return Status::timeout;
    }
    if (prec > limits.max_prec) {
      if (why != nullptr)
        *why = "the proof of " + std::to_string(D) + " digits needs more than " +
               std::to_string(limits.max_prec) + " bits" + last.text(D);
      return Status::capped;
    }
    const Status st = model_scalars(out.sc, p, pi, why, prec);
    if (st == Status::invalid) return Status::invalid;
    if (st == Status::retry) {
      prec *= 2;
      continue;
    }
    equation_model(out.model, out.sc, pi, prec);
    const Status premises = contraction_premises(out.model, why);
    if (premises == Status::invalid) return Status::refused;
    if (premises == Status::retry) {
      prec *= 2;
      continue;
    }

    if (n > limits.max_degree) {
      if (why != nullptr)
        *why = std::to_string(D) + " digits need a degree above " +
               std::to_string(limits.max_degree) + " (--max-degree)" + last.text(D);
      return Status::capped;
    }
    if (!have_a) {
      // Entries to D + 4 digits; where they are not, a v that fails the proof
      // is made again at twice the precision before the degree grows.
      const auto bits = static_cast<slong>(3.33 * static_cast<double>(D + 4));
      if (!collocate(out.a, &accurate, n, out.model, bits, prec)) {
        prec *= 2;
        continue;
      }
      have_a = true;
    }

    // The goal for sup |rho|: 10^-(D+1) (1 - |K3|) inf |v| with a margin.
    Ball f, goal, t, one_minus_k3;
    digits_factor(f, D, prec);
    contraction_gap(one_minus_k3, out.model.K3, prec);
    bool sign_change = false;
    Ball scale;
    digit_scale(scale, &sign_change, out.a, out.model, prec);
    arb_set(goal, scale);
    arb_mul(goal, goal, f, prec);
    arb_mul(goal, goal, one_minus_k3, prec);
    arb_mul_2exp_si(goal, goal, -1);
    arb_get_mid_arb(goal, goal);
    guess_residual(t, out.a, prec);
    last.set(n, prec, goal, one_minus_k3, scale);
    if (!arb_is_positive(goal) || arb_gt(t, goal)) {
      last.reach(t, false);
      n = next_degree(n);
      have_a = false;
      continue;
    }

    CoverBound cover;
    Ball lo, hi;
    arb_neg(lo, out.model.r);
    arb_set(hi, out.model.r);
    const Status covered = residual_sup(cover, out.a.data(), out.a.size(), lo, hi, goal, out.model,
                                        prec, limits.deadline);
    if (covered == Status::timeout) {
      if (why != nullptr) {
        *why = limits.deadline.text() + " (--max-seconds) was reached at degree " +
               std::to_string(n) + " and " + std::to_string(prec) + " bits, in the cover after " +
               std::to_string(cover.pieces) + " pieces";
      }
      return Status::timeout;
    }
    if (covered != Status::ok) {
      last.reach(cover.rho_sup, true);
      if (cover.halved) last.no_piece = cover.term_cap;
    }
    if (covered == Status::retry) {
      prec *= 2;
      continue;
    }
    if (covered == Status::invalid) {
      if (accurate) {
        n = next_degree(n);
      } else {
        prec *= 2;
      }
      have_a = false;
      continue;
    }

    contraction_bound(out.bound, cover.rho_sup, out.model.K3, prec);
    last.reach(cover.rho_sup, true);

    // D digits everywhere: bound <= 10^-(D+1) (inf |v| - bound), or
    // 10^-(D+1) (max |v| - bound) where v changes sign.
    arb_sub(t, sign_change ? scale : cover.v_inf, out.bound, prec);
    arb_mul(t, t, f, prec);
    if (!arb_le(out.bound, t)) {
      n = next_degree(n);
      have_a = false;
      continue;
    }
    out.degree = n;
    out.prec = prec;
    out.digits = D;
    arb_set(out.residual, cover.rho_sup);
    arb_set(out.v_inf, cover.v_inf);
    out.sign_change = sign_change;
    out.pieces = cover.pieces;
    out.terms = cover.max_terms;
    return Status::ok;
  }
}

void ustar_taylor(BallVec& out, const EquationSolution& sol, slong len, slong prec) {
  out = BallVec(len);
  Ball zero;
  chebyshev_taylor(out.data(), sol.a.data(), sol.a.size(), zero, sol.model.r, len, prec);
  // |[k](u* - v)| <= err(R0) / R0^k for each radius R0 that can be bounded.
  std::vector<Ball> errors;
  std::vector<Ball> radii;
  Ball q, t, k3;
  cauchy_ratio(q);
  arb_abs(k3, sol.model.K3);
  // R0 = 1/128, 1/64, 1/32, 3/64: the box of radius R0 / q = 8 R0 stays in
  // Re z < 1/2.
  for (slong e = 7; e >= 4; --e) {
    {
      Ball R0;
      arb_set_si(R0, e == 4 ? 3 : 1);
      arb_mul_2exp_si(R0, R0, e == 4 ? -6 : -e);
      // |rho| on the complex disk, not only on the real segment.
      Ball rho, w;
      if (!disk_bound(rho, sol.a.data(), sol.a.size(), zero, R0, q, 100, sol.model, prec)) continue;
      if (!weight_bound(w, zero, R0, sol.model, prec)) continue;
      arb_mul(t, w, sol.bound, prec);
      arb_mul(t, t, k3, prec);
      arb_add(t, t, rho, prec);
      errors.emplace_back();
      arb_set(errors.back(), t);
      radii.emplace_back();
      arb_set(radii.back(), R0);
    }
  }
  Ball best, power;
  for (slong k = 0; k < len; ++k) {
    arb_pos_inf(best);
    for (std::size_t i = 0; i < errors.size(); ++i) {
      arb_pow_ui(power, radii[i], static_cast<ulong>(k), prec);
      arb_div(t, errors[i], power, prec);
      arb_min(best, best, t, prec);
    }
    Magnitude m;
    arb_get_mag(m, best);
    mag_add(arb_radref(out[k]), arb_radref(out[k]), m);
  }
}

void equation_value(arb_t out, const EquationSolution& sol, const arb_t x, slong prec) {
  chebyshev_value(out, sol.a.data(), sol.a.size(), x, sol.model.r, prec);
  arb_add_error(out, sol.bound);
}

}  // namespace ccm_exact

#include "exact/proof/equation.h"

#include <arb_mat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "exact/proof/smoothing.h"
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

// log2 |x| roughly, for the guesses below; -1e300 for 0.
double log2_of(const arb_t x) {
  Magnitude m;
  arb_get_mag(m, x);
  if (mag_is_zero(m)) return -1e300;
  return mag_get_d_log2_approx(m);
}

// The log2 of the factor by which v's Chebyshev coefficients fall per
// degree, from the last quarter of them: a guess (nothing about it needs
// proof), within [-4, log2 0.9].
double decay_log2(const BallVec& a) {
  const slong n = a.size() - 1;
  const slong k = std::max<slong>(2, n / 4);
  if (n - k - 1 < 0) return -1;
  Ball hi, lo, t;
  arb_abs(hi, a[n]);
  arb_abs(t, a[n - 1]);
  arb_add(hi, hi, t, 64);
  arb_abs(lo, a[n - k]);
  arb_abs(t, a[n - k - 1]);
  arb_add(lo, lo, t, 64);
  const double rate = (log2_of(hi) - log2_of(lo)) / static_cast<double>(k);
  return std::clamp(rate, -4.0, std::log2(0.9));
}

// An upper bound on sup |v2 - v| over [-r, r]: the Chebyshev coefficients'
// differences (exact) and the grid bound of chebyshev_sup, at 128 bits.
void difference_sup(arb_t out, const BallVec& a2, const BallVec& a) {
  const slong n1 = std::max(a2.size(), a.size());
  BallVec d(n1);
  Ball zero;
  for (slong j = 0; j < n1; ++j) {
    arb_sub(d[j], j < a2.size() ? a2[j] : zero, j < a.size() ? a[j] : zero, ARF_PREC_EXACT);
  }
  chebyshev_sup(out, d.data(), n1, 128);
}

// The finer collocant v2 and the defect bound it gives v.
struct Reference {
  BallVec a;
  slong degree = 0;
  Ball diff;   // >= sup |v2 - v|
  Ball goal;   // for sup |rho2|: (1 - |K3|) diff / 9
  Ball bound;  // the defect bound, once v2's cover is done
  CoverBound cover;
  bool accurate = true;  // v2's collocation entries to the bits of the goal
  slong step = 2;        // the next degree after a cover that failed
};

// v2's first degree above v's (from the rate at which v's coefficients
// fall: |a_m| + |a_(m-1)| falls by 2^rate per degree; the goal is
// (1 - |K3|) / 9 of sup |v2 - v|, which is about a tenth of v's
// |a_n| + |a_(n-1)|) and the bits of its entries (those of the goal relative
// to |v|, with 8 more).
struct ReferenceGuess {
  double rate = 0, need = 0;
  slong first = 0, bits = 0;
};
ReferenceGuess guess_reference(const BallVec& a, const EquationModel& m, const arb_t scale,
                               slong prec) {
  ReferenceGuess g;
  Ball gap, guess;
  contraction_gap(gap, m.K3, prec);
  g.rate = decay_log2(a);
  guess_residual(guess, a, prec);
  g.need = log2_of(gap) - std::log2(100.0);
  g.first = static_cast<slong>(std::clamp(std::ceil(g.need / g.rate) + 1, 2.0, 1e6));
  g.bits = static_cast<slong>(
      std::clamp(std::ceil(log2_of(scale) - log2_of(guess) - g.need) + 8, 16.0, 1e6));
  return g;
}

// Picks v2 for v: the collocant of the least degree from `from` on (0: a
// guess from the decay of v's coefficients), up to cap, with
// |a_m| + |a_(m-1)| <= (1 - |K3|) sup |v2 - v| / 9, the goal of its
// residual, so that the defect bound will be within about 1.11 of
// sup |v2 - v| (a ninth: with the bound of sup |v2 - v| within 0.22 % of it,
// a tenth asked one degree more of the built-in model's v2 than the wider
// bound before did, at no gain in the bound). Returns ok; capped when no degree up to cap will do;
// retry when the collocation fails at prec; timeout.
Status pick_reference(Reference& out, const BallVec& a, const EquationModel& m, const arb_t scale,
                      slong from, slong cap, slong prec, const Deadline& deadline) {
  const slong n = a.size() - 1;
  Ball gap, t;
  contraction_gap(gap, m.K3, prec);
  const ReferenceGuess g = guess_reference(a, m, scale, prec);
  const double rate = g.rate;
  const slong first = g.first, bits = g.bits;
  out.step = std::max<slong>(2, first / 3);
  bool tuned = from > 0;  // the degree was once set from v2's own guess
  for (slong deg = from > 0 ? from : n + first;; ++deg) {
    if (deg > cap) return Status::capped;
    if (deadline.reached()) return Status::timeout;
    if (!collocate(out.a, &out.accurate, deg, m, bits, prec)) return Status::retry;
    difference_sup(out.diff, out.a, a);
    arb_mul(out.goal, out.diff, gap, prec);
    arb_div_ui(out.goal, out.goal, 9, prec);
    arb_get_mid_arb(out.goal, out.goal);
    if (!arb_is_positive(out.goal)) return Status::capped;
    guess_residual(t, out.a, prec);
    if (!tuned) {
      // The degree at which |a_m| + |a_(m-1)| reaches the goal, at that rate:
      // often below the first guess, which took a small sup |v2 - v|.
      tuned = true;
      const double more = std::ceil((log2_of(out.goal) - log2_of(t)) / rate);
      const slong better = std::max(n + 2, deg + static_cast<slong>(std::clamp(more, -1e4, 1e4)));
      if (better != deg) {
        deg = better - 1;
        continue;
      }
    }
    if (arb_gt(t, out.goal)) {
      // Short of the goal: as many degrees more as the rate says, one at least.
      const double more = std::ceil((log2_of(out.goal) - log2_of(t)) / rate);
      deg += static_cast<slong>(std::clamp(more, 1.0, 1e4)) - 1;
      continue;
    }
    out.degree = deg;
    return Status::ok;
  }
}

// The radius that the working precision leaves on rho2's values, the
// largest at five points of [-r, r] (0, +-3r/4, +-r): within a few times
// the part of the cover's bound that the balls' radii make, found at the
// cost of five values instead of a cover.
void probe_radius(arb_t out, const BallVec& a2, const EquationModel& m, slong prec) {
  Ball x, rho, t;
  arb_zero(out);
  for (const slong eighths : {-8, -6, 0, 6, 8}) {
    arb_mul_si(x, m.r, eighths, prec);
    arb_mul_2exp_si(x, x, -3);
    residual_series(rho, nullptr, a2.data(), a2.size(), x, 1, m, prec);
    arf_set_mag(arb_midref(t.get()), arb_radref(rho.get()));
    arb_max(out, out, t, prec);
  }
}

// v2 and its cover, from the degree `from` on (0: guessed), with `also`
// bounded beside it on the same cover (when not null); v2's degree grows
// while its cover does not reach the goal. Returns ok with out.bound the
// defect bound; capped when no v2 up to cap will do (or a piece of its cover
// cannot be bounded); retry when the precision is short; timeout.
Status find_reference(Reference& out, CoverCompanion* also, const BallVec& a,
                      const EquationModel& m, const arb_t scale, slong from, slong cap, slong prec,
                      const Deadline& deadline) {
  Ball lo, hi;
  arb_neg(lo, m.r);
  arb_set(hi, m.r);
  for (;;) {
    const Status picked = pick_reference(out, a, m, scale, from, cap, prec, deadline);
    if (picked != Status::ok) return picked;
    // Short of bits for the goal (with a margin of 2): no cover at prec.
    probe_radius(out.cover.radius, out.a, m, prec);
    arb_mul_2exp_si(out.cover.radius, out.cover.radius, 1);
    Ball t;
    arb_mul_2exp_si(t, out.cover.radius, 2);
    if (arb_gt(t, out.goal)) return Status::retry;
    const Status st = residual_sup(out.cover, out.a.data(), out.a.size(), lo, hi, out.goal, m, prec,
                                   deadline, nullptr, also);
    if (st == Status::timeout || st == Status::retry) return st;
    if (st == Status::ok) {
      defect_bound(out.bound, out.diff, out.cover.rho_sup, m.K3, prec);
      return Status::ok;
    }
    if (out.cover.halved) return Status::capped;
    if (!out.accurate) return Status::retry;
    from = out.degree + out.step;
  }
}

// The precision after a cover whose balls' radii put a piece above the goal
// (4 radius > goal): what they lacked and 32 bits more, in whole words, at
// least one more word and at most four times prec; twice prec where nothing
// was measured.
slong raise_precision(slong prec, const arb_t radius, const arb_t goal) {
  if (!arb_is_positive(radius) || !arb_is_finite(radius) || !arb_is_positive(goal)) {
    return 2 * prec;
  }
  const double lack = std::ceil(log2_of(radius) + 2 - log2_of(goal));
  return next_precision(prec, static_cast<slong>(std::clamp(lack, 0.0, 1e6)), 0);
}

// find_reference at a precision of its own, *prec2 on entry (the model made
// again at it where it is not prec, m's), raised by what v2's cover lacked
// until it is enough, up to max_prec. Returns find_reference's status, or
// capped beyond max_prec; never retry.
Status prove_reference(Reference& out, CoverCompanion* also, const BallVec& a, const Model& model,
                       const EquationModel& m, slong prec, const arb_t scale, slong from, slong cap,
                       slong* prec2, slong max_prec, const Deadline& deadline) {
  Scalars sc;
  EquationModel m2;
  for (;;) {
    if (*prec2 > max_prec) return Status::capped;
    const EquationModel* at = &m;
    if (*prec2 != prec) {
      if (model_scalars(sc, model.params, model.pi, nullptr, *prec2) != Status::ok) {
        return Status::capped;
      }
      equation_model(m2, sc, model.pi, *prec2);
      at = &m2;
    }
    const Status st = find_reference(out, also, a, *at, scale, from, cap, *prec2, deadline);
    if (st != Status::retry) return st;
    *prec2 = raise_precision(*prec2, out.cover.radius, out.goal);
  }
}

// The precision at which the collocation's entries of degree n hold their
// bits where they matter: W[T_j] at x = -r, where the moments' recurrence
// loses the most (its radii grow by 2^2 to 2^4 a step there), measured at
// prec. The coefficients fall about geometrically to 2^-bits of |a_0| at
// degree n, so entry j needs about bits (n - j) / n bits; where some lacks
// them, a precision raised by what they lack and 32 bits more, in words
// (with all_bits: by what the worst entry lacks of all the bits), else prec.
slong moment_precision(slong n, const EquationModel& m, slong bits, slong prec, bool all_bits) {
  const slong n1 = n + 1;
  BallVec w(n1);
  Ball x;
  arb_neg(x, m.r);
  basis_images(w.data(), n1, x, m, prec);
  double weighted = -1e9, all = -1e9;
  for (slong j = 0; j < n1; ++j) {
    if (mag_is_zero(arb_radref(w[j]))) continue;
    const double rad = mag_get_d_log2_approx(arb_radref(w[j]));
    all = std::max(all, rad + static_cast<double>(bits));
    weighted =
        std::max(weighted, rad + static_cast<double>(bits * (n - j)) / static_cast<double>(n));
  }
  if (weighted <= 0) return prec;
  return next_precision(prec, static_cast<slong>(std::ceil(all_bits ? all : weighted)), 0);
}

// The LU factors of the midpoints of an n x n matrix in double precision,
// with partial pivoting, and the solve of L U x = P b with them.
struct DoubleLu {
  slong n = 0;
  std::vector<double> lu;
  std::vector<slong> perm;

  // False where a pivot is 0 or not finite.
  bool factor(const ArbMat& A, slong size) {
    n = size;
    lu.assign(static_cast<std::size_t>(n * n), 0.0);
    perm.resize(static_cast<std::size_t>(n));
    const auto at = [&](slong i, slong j) -> double& {
      return lu[static_cast<std::size_t>(i * n + j)];
    };
    for (slong i = 0; i < n; ++i) {
      perm[static_cast<std::size_t>(i)] = i;
      for (slong j = 0; j < n; ++j)
        at(i, j) = arf_get_d(arb_midref(A.at(i, j)), ARF_RND_NEAR);
    }
    for (slong k = 0; k < n; ++k) {
      slong best = k;
      for (slong i = k + 1; i < n; ++i) {
        if (std::abs(at(i, k)) > std::abs(at(best, k))) best = i;
      }
      if (!std::isfinite(at(best, k)) || at(best, k) == 0.0) return false;
      if (best != k) {
        for (slong j = 0; j < n; ++j)
          std::swap(at(k, j), at(best, j));
        std::swap(perm[static_cast<std::size_t>(k)], perm[static_cast<std::size_t>(best)]);
      }
      for (slong i = k + 1; i < n; ++i) {
        const double l = at(i, k) / at(k, k);
        at(i, k) = l;
        for (slong j = k + 1; j < n; ++j)
          at(i, j) -= l * at(k, j);
      }
    }
    return true;
  }

  // x = A^-1 b, b in the order of A's rows.
  void solve(std::vector<double>& x, const std::vector<double>& b) const {
    x.resize(static_cast<std::size_t>(n));
    const auto at = [&](slong i, slong j) { return lu[static_cast<std::size_t>(i * n + j)]; };
    for (slong i = 0; i < n; ++i) {
      double t = b[static_cast<std::size_t>(perm[static_cast<std::size_t>(i)])];
      for (slong j = 0; j < i; ++j)
        t -= at(i, j) * x[static_cast<std::size_t>(j)];
      x[static_cast<std::size_t>(i)] = t;
    }
    for (slong i = n - 1; i >= 0; --i) {
      double t = x[static_cast<std::size_t>(i)];
      for (slong j = i + 1; j < n; ++j)
        t -= at(i, j) * x[static_cast<std::size_t>(j)];
      x[static_cast<std::size_t>(i)] = t / at(i, i);
    }
  }
};

// X with A X = B (one column) in floating point at prec: A factored in
// double precision, X corrected by the residual R = B - A X (scaled into
// double's range) until the correction is below 2^-goal of X, goal =
// min(prec - 16, bits + 64) (v is exact whatever its digits, and the entries
// are known to about 2^-bits: more would only solve their roundings), or
// until it stops falling once below 2^(32 - goal). Each step gains about 53
// bits less those that A's condition takes; R follows X by R -= A d for the
// step d, whose entries are doubles (products of prec by 53 bits). Where the
// steps stop gaining before, the solve at prec. Returns false when A is
// singular at prec.
bool refined_solve(ArbMat& X, const ArbMat& A, const ArbMat& B, slong bits, slong prec) {
  const slong n = arb_mat_nrows(static_cast<const arb_mat_struct*>(A));
  const slong goal = std::min(prec - 16, bits + 64);
  DoubleLu lu;
  if (lu.factor(A, n)) {
    ArbMat R(n, 1);
    arb_mat_set(R, B);
    arb_mat_zero(X);
    std::vector<double> r(static_cast<std::size_t>(n)), d;
    BallVec step_vec(n);
    Magnitude size, step, last, enough;
    mag_inf(last);
    Ball t;
    for (int round = 0; round < 3 * (prec / 32 + 2); ++round) {
      // R scaled by 2^-e, its largest entry below 1
      slong e = WORD_MIN;
      for (slong i = 0; i < n; ++i) {
        arf_srcptr x = arb_midref(R.at(i, 0));
        if (arf_is_zero(x)) continue;
        if (!arf_is_finite(x)) return arb_mat_approx_solve(X, A, B, prec) != 0;
        e = std::max(e, arf_abs_bound_lt_2exp_si(x));
      }
      if (e == WORD_MIN) return true;
      for (slong i = 0; i < n; ++i) {
        arb_mul_2exp_si(t, R.at(i, 0), -e);
        r[static_cast<std::size_t>(i)] = arf_get_d(arb_midref(t.get()), ARF_RND_NEAR);
      }
      lu.solve(d, r);
      if (!std::all_of(d.begin(), d.end(), [](double x) { return std::isfinite(x); })) break;
      mag_zero(size);
      mag_zero(step);
      for (slong i = 0; i < n; ++i) {
        arb_set_d(step_vec[i], d[static_cast<std::size_t>(i)]);
        arb_mul_2exp_si(step_vec[i], step_vec[i], e);
        arb_add(X.at(i, 0), X.at(i, 0), step_vec[i], prec);
        arb_get_mid_arb(X.at(i, 0), X.at(i, 0));
        Magnitude m;
        arf_get_mag(m, arb_midref(X.at(i, 0)));
        mag_max(size, size, m);
        arf_get_mag(m, arb_midref(step_vec[i]));
        mag_max(step, step, m);
      }
      mag_mul_2exp_si(enough, size, 32 - goal);
      mag_mul_2exp_si(size, size, -goal);
      if (mag_cmp(step, size) <= 0) return true;
      // each step at least 8 bits smaller than the one before
      Magnitude bar;
      mag_mul_2exp_si(bar, last, -8);
      if (round > 0 && mag_cmp(step, bar) > 0) {
        if (mag_cmp(step, enough) <= 0) return true;
        break;
      }
      mag_set(last, step);
      for (slong i = 0; i < n; ++i) {
        arb_approx_dot(t, R.at(i, 0), 1, A.at(i, 0), 1, step_vec.data(), 1, n, prec);
        arb_get_mid_arb(R.at(i, 0), t);
      }
    }
  }
  return arb_mat_approx_solve(X, A, B, prec) != 0;
}

}  // namespace

bool collocate(BallVec& a, bool* accurate, slong n, const EquationModel& m, slong bits,
               slong prec) {
  *accurate = true;
  const slong n1 = n + 1;
  ArbMat A(n1, n1), B(n1, 1), X(n1, 1);
  BallVec w(n1);
  Ball x, t;
  // T_j(x_i / r) = cos(pi i j / n), one of cos(pi k / n), k < 2n
  BallVec cosines(2 * n);
  for (slong k = 0; k < 2 * n; ++k) {
    arb_set_si(t, k);
    arb_div_si(t, t, n, prec);
    arb_cos_pi(cosines[k], t, prec);
  }
  for (slong i = 0; i < n1; ++i) {
    collocation_point(x, i, n, m.r, prec);
    basis_images(w.data(), n1, x, m, prec);
    for (slong j = 0; j < n1; ++j) {
      arb_set(A.at(i, j), cosines[(i * j) % (2 * n)]);
      arb_submul(A.at(i, j), m.K3, w[j], prec);
      if (mag_cmp_2exp_si(arb_radref(A.at(i, j)), -bits) > 0) *accurate = false;
    }
    arb_mul(t, m.gam, x, prec);
    arb_neg(t, t);
    arb_exp(B.at(i, 0), t, prec);
  }
  if (!refined_solve(X, A, B, bits, prec)) return false;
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
  const bool fixed = limits.degree > 0;
  slong prec = first_precision(D, 0) + 64;
  slong n = fixed ? limits.degree : first_degree(D);
  bool have_a = false;
  bool accurate = true;  // the last collocation's entries to D + 4 digits
  LastTry last;          // what the last try reached, for the lines at the caps
  const auto next = [&] {
    n = next_degree(n);
    have_a = false;
  };
  const auto timeout = [&](const std::string& where) {
    if (why != nullptr) {
      *why = limits.deadline.text() + " (--max-seconds) was reached at degree " +
             std::to_string(n) + " and " + std::to_string(prec) + " bits, " + where;
    }
    return Status::timeout;
  };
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

    if (!fixed && n > limits.max_degree) {
      if (why != nullptr)
        *why = std::to_string(D) + " digits need a degree above " +
               std::to_string(limits.max_degree) + " (--max-degree)" + last.text(D);
      return Status::capped;
    }
    if (!have_a) {
      // Entries to D + 4 digits; where they are not, a v that fails the proof
      // is made again at twice the precision before the degree grows.
      const auto bits = static_cast<slong>(3.33 * static_cast<double>(D + 4));
      const slong need = moment_precision(n, out.model, bits, prec, true);
      if (need > prec && need <= limits.max_prec) {
        prec = need;
        continue;
      }
      if (!collocate(out.a, &accurate, n, out.model, bits, prec)) {
        prec *= 2;
        continue;
      }
      have_a = true;
    }

    // The goal for sup |rho|: 10^-(D+1) (1 - |K3|) inf |v| with a margin, so
    // that the contraction bound alone gives D digits (the degree is chosen
    // by it, as the least that the contraction proves); with a fixed degree,
    // the bound of |v| / 20 that some digit needs.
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
    if (!fixed && (!arb_is_positive(goal) || arb_gt(t, goal))) {
      last.reach(t, false);
      // The degrees at which |a_n| + |a_(n-1)|, falling at the rate of v's
      // coefficients, would still be 2^16 above the goal are passed over
      // without a collocation (never beyond --max-degree).
      const double rate = decay_log2(out.a);
      const double at = log2_of(t), want = log2_of(goal) + 16;
      const slong from = n;
      next();
      while (arb_is_positive(goal) && next_degree(n) <= limits.max_degree &&
             at + rate * static_cast<double>(n - from) > want) {
        n = next_degree(n);
      }
      continue;
    }

    // The cover of v, with v2 (the finer collocant of the defect bound)
    // bounded beside it on the same pieces; with a fixed degree v2 shapes the
    // cover and v, with a loose goal, rides along.
    Reference ref;
    CoverCompanion other;
    CoverBound cover;
    Status covered = Status::ok;
    // v2 at the bits that its entries need where the moments lose more of
    // them than v's precision leaves (its degree and bits guessed from v's
    // coefficients, as pick_reference guesses them); the cover then at least
    // at those.
    Scalars sc2;
    EquationModel m2;
    const EquationModel* ref_model = &out.model;
    slong ref_prec = prec;
    const ReferenceGuess guess = guess_reference(out.a, out.model, scale, prec);
    if (!fixed && n + guess.first <= limits.max_degree) {
      const slong need = moment_precision(n + guess.first, out.model, guess.bits, prec, false);
      if (need > prec && need <= limits.max_prec &&
          model_scalars(sc2, p, pi, nullptr, need) == Status::ok) {
        equation_model(m2, sc2, pi, need);
        ref_model = &m2;
        ref_prec = need;
      }
    }
    Status referenced = pick_reference(ref, out.a, *ref_model, scale, 0, limits.max_degree,
                                       ref_prec, limits.deadline);
    if (referenced == Status::timeout) return timeout("in the finer polynomial v2");
    if (referenced == Status::retry) {
      prec *= 2;
      have_a = false;
      continue;
    }
    const bool with_v2 = referenced == Status::ok;
    Ball lo, hi;
    arb_neg(lo, out.model.r);
    arb_set(hi, out.model.r);
    slong prec2 = ref_prec;  // v2's, raised on its own where its cover needs it
    if (fixed && with_v2) {
      // sup |rho| <= (1 + |K3|) sup |v - u*| <= 2.2 sup |v2 - v| once v2's
      // cover reaches its goal: 5 sup |v2 - v| leaves room for the cover.
      other.a = out.a.data();
      other.n1 = out.a.size();
      arb_mul_ui(other.goal, ref.diff, 5, prec);
      arb_get_mid_arb(other.goal, other.goal);
      referenced = prove_reference(ref, &other, out.a, model, out.model, prec, scale, ref.degree,
                                   limits.max_degree, &prec2, limits.max_prec, limits.deadline);
      if (referenced == Status::timeout) return timeout("in the cover of v2");
      // v's bounds on v2's cover hold whatever they are; the goal only
      // tells whether the contraction bound could be the smaller.
      covered = referenced == Status::ok ? Status::ok : Status::invalid;
      if (referenced == Status::ok) cover = std::move(other.out);
    }
    if (!fixed || referenced != Status::ok) {
      if (fixed) {
        arb_mul(goal, scale, one_minus_k3, prec);
        arb_div_ui(goal, goal, 20, prec);
        arb_get_mid_arb(goal, goal);
        last.set(n, prec, goal, one_minus_k3, scale);
      }
      CoverCompanion* also = nullptr;
      Scalars sc3;
      EquationModel m3;
      const EquationModel* at = ref_model;
      slong cover_prec = ref_prec;
      if (referenced == Status::ok) {
        other.a = ref.a.data();
        other.n1 = ref.a.size();
        arb_set(other.goal, ref.goal);
        also = &other;
        // The cover at the bits that v2's goal needs, where they are more
        // (v is the same exact polynomial at any precision).
        probe_radius(t, ref.a, *ref_model, ref_prec);
        arb_mul_2exp_si(t, t, 1);
        Ball four;
        arb_mul_2exp_si(four, t, 2);
        if (arb_gt(four, ref.goal)) {
          cover_prec = raise_precision(ref_prec, t, ref.goal);
          if (cover_prec <= limits.max_prec &&
              model_scalars(sc3, p, pi, nullptr, cover_prec) == Status::ok) {
            equation_model(m3, sc3, pi, cover_prec);
            at = &m3;
            prec2 = cover_prec;
            if (!ref.accurate) {
              // v2's entries short of its goal at prec: its collocation again
              // at the cover's bits, where the moments lose fewer of them.
              Reference again;
              const Status picked = pick_reference(again, out.a, m3, scale, ref.degree,
                                                   limits.max_degree, cover_prec, limits.deadline);
              if (picked == Status::timeout) return timeout("in the finer polynomial v2");
              if (picked == Status::ok) {
                ref = std::move(again);
                other.a = ref.a.data();
                other.n1 = ref.a.size();
                arb_set(other.goal, ref.goal);
              }
            }
          } else {
            cover_prec = ref_prec;
          }
        }
      }
      covered = residual_sup(cover, out.a.data(), out.a.size(), lo, hi, goal, *at, cover_prec,
                             limits.deadline, nullptr, also);
      if (covered == Status::timeout) {
        return timeout("in the cover after " + std::to_string(cover.pieces) + " pieces");
      }
      if (covered != Status::ok) {
        last.reach(cover.rho_sup, true);
        if (cover.halved) last.no_piece = cover.term_cap;
      }
      if (covered == Status::retry) {
        // The balls' radii put a piece above the goal: v made again at the
        // bits they lacked.
        prec = raise_precision(prec, cover.radius, goal);
        have_a = false;
        continue;
      }
      if (covered == Status::invalid) {
        if (fixed) {
          if (why != nullptr) {
            *why = "no bound on |v - u*| below |v| / 20 was proven at degree " + std::to_string(n) +
                   last.text(D);
          }
          return Status::capped;
        }
        if (accurate) {
          next();
        } else {
          prec *= 2;
          have_a = false;
        }
        continue;
      }
      if (also != nullptr) {
        // v2's bounds on v's cover hold whatever they are; within 10 times
        // its goal they keep the defect bound within 2 sup |v2 - v|.
        Ball near;
        arb_mul_ui(near, ref.goal, 10, prec);
        if (other.status == Status::ok || arb_le(other.out.rho_sup, near)) {
          ref.cover = std::move(other.out);
          defect_bound(ref.bound, ref.diff, ref.cover.rho_sup, at->K3, cover_prec);
        } else {
          // v2 short of its goal on v's cover: on its own, at the bits that
          // its balls' radii lacked, or else from a higher degree.
          slong from = ref.degree + ref.step;
          arb_mul_2exp_si(t, other.out.radius, 2);
          if (arb_gt(t, ref.goal)) {
            from = ref.degree;
            prec2 = raise_precision(prec, other.out.radius, ref.goal);
          }
          referenced = prove_reference(ref, nullptr, out.a, model, out.model, prec, scale, from,
                                       limits.max_degree, &prec2, limits.max_prec, limits.deadline);
          if (referenced == Status::timeout) return timeout("in the cover of v2");
        }
      }
    }
    const bool have_ref = referenced == Status::ok;

    // The bound: the smaller of the two that were proven.
    arb_pos_inf(out.contraction);
    arb_pos_inf(out.residual);
    out.pieces = 0;
    out.terms = 0;
    arb_zero(out.v_inf);
    if (covered == Status::ok) {
      contraction_bound(out.contraction, cover.rho_sup, out.model.K3, prec);
      arb_set(out.residual, cover.rho_sup);
      arb_set(out.v_inf, cover.v_inf);
      out.pieces = cover.pieces;
      out.terms = cover.max_terms;
    }
    arb_pos_inf(out.defect);
    if (have_ref) {
      arb_set(out.defect, ref.bound);
      // inf |v| >= inf |v2| - sup |v2 - v|
      arb_sub(t, ref.cover.v_inf, ref.diff, prec);
      if (arb_is_positive(t) && arb_gt(t, out.v_inf)) abs_lower(out.v_inf, t);
    }
    if (arb_lt(out.defect, out.contraction)) {
      arb_set(out.bound, out.defect);
    } else {
      arb_set(out.bound, out.contraction);
    }

    // D digits everywhere: bound <= 10^-(D+1) (inf |v| - bound), or
    // 10^-(D+1) (max |v| - bound) where v changes sign. With a fixed degree,
    // the most digits d <= D for which that holds.
    Ball room;
    arb_sub(room, sign_change ? scale : out.v_inf, out.bound, prec);
    const auto holds = [&](slong d) {
      digits_factor(f, d, prec);
      arb_mul(t, room, f, prec);
      return arb_le(out.bound, t) != 0;
    };
    slong digits = D;
    if (fixed) {
      while (digits >= 1 && !holds(digits))
        --digits;
    } else if (!holds(D)) {
      next();
      continue;
    }
    out.degree = n;
    out.prec = prec;
    out.digits = digits;
    out.digits_asked = D;
    out.fixed_degree = fixed;
    out.sign_change = sign_change;
    out.degree2 = 0;
    arb_pos_inf(out.difference);
    arb_pos_inf(out.residual2);
    out.pieces2 = 0;
    out.terms2 = 0;
    out.a2 = BallVec();
    out.prec2 = have_ref ? prec2 : 0;
    if (have_ref) {
      out.degree2 = ref.degree;
      arb_set(out.difference, ref.diff);
      arb_set(out.residual2, ref.cover.rho_sup);
      out.pieces2 = ref.cover.pieces;
      out.terms2 = ref.cover.max_terms;
      out.a2 = std::move(ref.a);
    }
    return Status::ok;
  }
}

void ustar_taylor(BallVec& out, const EquationSolution& sol, slong len, slong prec) {
  out = BallVec(len);
  if (len == 0) return;
  // [k](u* - v) = K3 [k]W[e] - [k]rho for e = u* - v, |e| <= bound on
  // [-r, r], and |[k]W[e]| <= bound * smooth[k]. The bounds need a few
  // digits only: 64 bits.
  BallVec smooth(len);
  Ball zero;
  if (!smoothing_bounds(smooth.data(), zero, len, sol.model, 64)) {
    for (slong k = 0; k < len; ++k)
      arb_indeterminate(out[k]);
    return;
  }
  Ball k3, t;
  arb_abs(k3, sol.model.K3);
  BallVec error(len);
  for (slong k = 0; k < len; ++k) {
    arb_mul(t, smooth[k], sol.bound, prec);
    arb_mul(error[k], t, k3, prec);
  }
  // v's and rho's coefficients at 0 as balls, at more bits until their
  // radii are within 1/8 of the error: first at the bits that order 0 asks,
  // log2(sum |a_j| / error_0) and 40 more for the cancellation, then raised
  // by what the worst order lacked (the radii grow faster with the order than
  // the error does), while that shrinks (not where the model's own balls
  // hold it), up to 4 times prec. What the first bits lack is measured on the
  // series made through s = sqrt(1 - 2x) (residual_series_through_s: a
  // quarter of the time, and about the same radii from the roundings; not
  // used for the coefficients, whose radii from the model's own balls the
  // composition in s widens at the high orders).
  BallVec rho(len), v(len);
  Magnitude sum, m;
  for (slong j = 0; j < sol.a.size(); ++j) {
    arb_get_mag(m, sol.a[j]);
    mag_add(sum, sum, m);
  }
  arb_get_mag_lower(m, error[0]);
  slong p = 128;
  if (!mag_is_zero(m) && mag_is_finite(sum)) {
    const double bits = mag_get_d_log2_approx(sum) - mag_get_d_log2_approx(m) + 40;
    p = std::clamp<slong>(64 * (static_cast<slong>(bits) / 64 + 1), 128, prec);
  }
  // log2 of the largest radius of rho's and v's coefficients over its error
  const auto worst_of = [&] {
    double worst = -HUGE_VAL;
    for (slong k = 0; k < len; ++k) {
      arb_get_mag_lower(m, error[k]);
      if (mag_is_zero(m)) continue;
      for (arb_srcptr b : {rho[k], v[k]}) {
        if (mag_is_zero(arb_radref(b))) continue;
        worst = std::max(worst, mag_get_d_log2_approx(arb_radref(b)) - mag_get_d_log2_approx(m));
      }
    }
    return worst;
  };
  // p raised by what the worst order lacked, and 20 bits more, in words
  const auto raised = [&](double worst) {
    return std::min(4 * prec,
                    64 * (static_cast<slong>(static_cast<double>(p) + worst + 20) / 64 + 1));
  };
  residual_series_through_s(rho.data(), v.data(), sol.a.data(), sol.a.size(), zero, len, sol.model,
                            p);
  if (const double worst = worst_of(); worst > -3) p = raised(worst);
  for (double last = HUGE_VAL;;) {
    residual_series(rho.data(), v.data(), sol.a.data(), sol.a.size(), zero, len, sol.model, p);
    const double worst = worst_of();
    if (worst <= -3 || worst > last - 1 || p >= 4 * prec) break;
    last = worst;
    p = raised(worst);
  }
  for (slong k = 0; k < len; ++k) {
    arb_sub(out[k], v[k], rho[k], prec);
    arb_add_error(out[k], error[k]);
  }
}

void equation_value(arb_t out, const EquationSolution& sol, const arb_t x, slong prec) {
  chebyshev_enclose(out, sol.a.data(), sol.a.size(), x, sol.model.r, sol.bound, prec);
  arb_add_error(out, sol.bound);
}

}  // namespace ccm_exact

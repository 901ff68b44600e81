#include "exact/proof/solve.h"

#include <algorithm>
#include <cmath>

#include "exact/proof/progress.h"
#include "exact/proof/system.h"

namespace ccm_exact {

bool solve_system(BallVec& U, const ArbMat& A, const ArbMat& F, slong prec) {
  const slong n = A.rows();
  ArbMat X(n, 1);
  // Not arb_mat_solve: at high precision it switches to a plain LU in balls.
  if (arb_mat_solve_precond(X, A, F, prec) == 0) return false;
  BallVec result(n);
  for (slong i = 0; i < n; ++i)
    arb_set(result[i], X.at(i, 0));
  U = std::move(result);
  return true;
}

bool has_digits(arb_srcptr x, slong D) {
  if (arb_is_zero(x)) return true;
  if (arb_contains_zero(x)) return false;
  // rad 10^(D+1) <= |mid| - rad, both sides as balls, decided only if certain.
  const slong prec = 4 * (D + 1) + 64;
  Ball rad, lhs, least;
  arf_set_mag(arb_midref(rad.get()), arb_radref(x));
  arb_ui_pow_ui(lhs, 10, static_cast<ulong>(D + 1), prec);
  arb_mul(lhs, lhs, rad, prec);
  arb_get_abs_lbound_arf(arb_midref(least.get()), x, prec);
  return arb_le(lhs, least) != 0;
}

slong certified_digits(arb_srcptr x) {
  if (arb_is_zero(x)) return 0;
  if (arb_is_exact(x)) return kExactDigits;
  // An estimate from the relative accuracy, then the exact test decides.
  slong d = static_cast<slong>(
                std::floor(static_cast<double>(arb_rel_accuracy_bits(x)) * std::log10(2.0))) +
            1;
  if (d < 0) d = 0;
  if (d > kExactDigits) d = kExactDigits;
  while (d > 0 && !has_digits(x, d))
    --d;
  while (has_digits(x, d + 1))
    ++d;
  return d;
}

slong first_precision(slong D, slong N) {
  const slong bits =
      static_cast<slong>(std::ceil(static_cast<double>(D + 1) * std::log2(10.0))) + 64 + N;
  const slong words = (bits + 63) / 64;
  return words * 64 < 128 ? 128 : words * 64;
}

slong next_precision(slong prec, slong need, slong got) {
  if (got < 0) return 2 * prec;
  slong next = prec + (need - got) + 32;
  next = std::clamp(next, prec + 64, 4 * prec);
  return (next + 63) / 64 * 64;
}

slong default_terms(slong N) {
  if (N <= 50) return 80;
  if (N <= 100) return 160;
  return 200;
}

slong terms_of(const TruncatedRequest& request) {
  return request.terms >= 0 ? request.terms : default_terms(request.order);
}

Status solve_model(Solution& out, const Model& model, const TruncatedRequest& request,
                   std::string* why) {
  const Parameters& p = model.params;
  const Pi pi = model.pi;
  const slong N = request.order, M = terms_of(request), D = request.digits;
  const slong max_bits = request.max_bits;
  Progress* const progress = request.progress;
  const Deadline& deadline = request.deadline;
  const slong n = N + 1;
  // The relative accuracy that D digits take: rad <= 10^-(D+1) |x|.
  const slong need = static_cast<slong>(std::ceil(static_cast<double>(D + 1) * std::log2(10.0)));
  slong got = -1;         // the worst coefficient's accuracy at the last attempt; -1: none
  slong digits_got = -1;  // the fewest digits of a coefficient at the last attempt
  int attempt_number = 0;
  // Where the deadline stopped the run, for *why.
  const auto stopped = [&](const std::string& where) {
    if (why != nullptr) *why = deadline.text() + " (--max-seconds) was reached " + where;
    return Status::timeout;
  };
  // One try at prec: ok when certified, retry when not yet.
  auto attempt = [&](slong prec, bool* undecided) {
    *undecided = false;
    got = -1;
    digits_got = -1;
    const std::string stage =
        "attempt " + std::to_string(++attempt_number) + " at " + std::to_string(prec) + " bits";
    if (progress != nullptr) progress->note(stage + ": the model's scalars and series");
    const Status st = model_scalars(out.sc, p, pi, why, prec);
    if (st != Status::ok) {
      *undecided = st == Status::retry;
      return st;
    }
    ArbMat A(n, n), F(n, 1);
    slong stopped_at = -1;  // the term of the matrix at the deadline; -1: in its powers
    const bool complete = coefficient_matrix(
        A, out.sc, M, prec,
        [&](slong m) {
          if (deadline.reached()) {
            stopped_at = m;
            return false;
          }
          if (progress != nullptr) {
            progress->note(stage + ": the matrix",
                           "term " + std::to_string(m) + " of " + std::to_string(M));
          }
          return true;
        },
        [&] { return !deadline.reached(); });
    if (!complete) {
      if (stopped_at < 0) {
        return stopped("in " + stage + ", the matrix, at the powers of psi and 1/lambda " +
                       "before its terms");
      }
      return stopped("in " + stage + ", the matrix, at term " + std::to_string(stopped_at) +
                     " of " + std::to_string(M));
    }
    system_constants(F, out.sc, prec);
    if (progress != nullptr) progress->note(stage + ": the solve");
    if (!solve_system(out.U, A, F, prec)) return Status::retry;
    // A coefficient beyond the program's magnitudes is refused: its decimals
    // could not be written (the model's scalars are within them).
    for (slong k = 0; k < n; ++k) {
      Ball mid;
      arb_get_mid_arb(mid, out.U[k]);
      if (std::string error = magnitude_error("U(" + std::to_string(k + 1) + ")", mid);
          !error.empty()) {
        if (why != nullptr) *why = error;
        return Status::invalid;
      }
    }
    got = prec;
    digits_got = kExactDigits;
    bool all = true;
    for (slong k = 0; k < n; ++k) {
      got = std::min(got, std::max<slong>(arb_rel_accuracy_bits(out.U[k]), 0));
      if (!has_digits(out.U[k], D)) {
        all = false;
        digits_got = std::min(digits_got, certified_digits(out.U[k]));
      }
    }
    if (!all) return Status::retry;
    out.prec = prec;
    out.terms = M;
    out.digits = D;
    return Status::ok;
  };

  bool undecided = false;  // the sign of lambda(r), at the last precision tried
  slong prec = std::min(first_precision(D, N), max_bits);
  for (;;) {
    if (deadline.reached()) {
      return stopped("before attempt " + std::to_string(attempt_number + 1) + " at " +
                     std::to_string(prec) + " bits" +
                     (digits_got < 0 ? std::string()
                                     : "; the last one had " + std::to_string(digits_got) + " of " +
                                           std::to_string(D) + " digits in its worst coefficient"));
    }
    const Status st = attempt(prec, &undecided);
    if (st != Status::retry) return st;
    if (prec >= max_bits) break;
    // has_digits can miss by a bit where the accuracy looks enough.
    prec = std::min(next_precision(prec, need + 1, got), max_bits);
  }
  if (why != nullptr) {
    const std::string cap = std::to_string(max_bits) + " bits (--max-bits)";
    if (undecided) {
      *why =
          "cannot decide whether lambda(x) = c sqrt(1 - 2x) - sig is positive on "
          "[-0.25, 0.25] within " +
          cap;
    } else {
      *why =
          "could not certify " + std::to_string(D) + " digits of every coefficient within " + cap +
          "; at " + std::to_string(prec) + " bits " +
          (digits_got < 0 ? std::string("the solve could not certify the system")
                          : "the worst coefficient had " + std::to_string(digits_got) + " digits");
    }
  }
  return undecided ? Status::invalid : Status::capped;
}

}  // namespace ccm_exact

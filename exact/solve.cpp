#include "exact/solve.h"

#include <algorithm>
#include <cmath>

#include "exact/system.h"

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

slong first_precision(slong D) {
  const slong bits =
      static_cast<slong>(std::ceil(static_cast<double>(D + 1) * std::log2(10.0))) + 64;
  const slong words = (bits + 63) / 64;
  return words * 64 < 128 ? 128 : words * 64;
}

Status solve_model(Solution& out, const Parameters& p, Pi pi, slong N, slong M, slong D,
                   std::string* why) {
  const slong n = N + 1;
  // One try at prec: ok when certified, retry when not yet.
  auto attempt = [&](slong prec, bool* undecided) {
    *undecided = false;
    const Status st = model_scalars(out.sc, p, pi, why, prec);
    if (st != Status::ok) {
      *undecided = st == Status::retry;
      return st;
    }
    ArbMat A(n, n), F(n, 1);
    coefficient_matrix(A, out.sc, M, prec);
    system_constants(F, out.sc, prec);
    if (!solve_system(out.U, A, F, prec)) return Status::retry;
    for (slong k = 0; k < n; ++k) {
      if (!has_digits(out.U[k], D)) return Status::retry;
    }
    out.prec = prec;
    return Status::ok;
  };

  bool undecided = false;  // the sign of lambda(r), at the last precision tried
  for (slong prec = first_precision(D);; prec = std::min(2 * prec, kMaxPrecision)) {
    const Status st = attempt(prec, &undecided);
    if (st != Status::retry) return st;
    if (prec >= kMaxPrecision) break;
  }
  if (why != nullptr) {
    *why = undecided
               ? "cannot decide whether lambda(x) = c sqrt(1 - 2x) - sig is positive on "
                 "[-0.25, 0.25] within " +
                     std::to_string(kMaxPrecision) + " bits"
               : "could not certify " + std::to_string(D) + " digits of every coefficient within " +
                     std::to_string(kMaxPrecision) + " bits";
  }
  return undecided ? Status::invalid : Status::retry;
}

}  // namespace ccm_exact

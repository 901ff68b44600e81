/*
 * Evaluates polynomials at exact rational points and collects their residuals. The model's domain
 * is settled first, at a doubling precision, because the residual loop assumes a valid model. Each
 * residual then gets the same starting precision and cap, and a callback that rebuilds the model's
 * scalars at whatever precision is requested.
 */
#include "exact/proof/check.h"

#include <algorithm>

namespace ccm_exact {

void check_point(Rational& x, int i, int k) {
  // The fraction is (12 i - 6 (k - 1)) / (25 (k - 1)), so k must be at least 2 or the denominator
  // is 0. With k = 21, i = 20 gives 120/500 = 6/25.
  fmpq_set_si(x, 12 * static_cast<slong>(i) - 6 * static_cast<slong>(k - 1),
              static_cast<ulong>(25 * (k - 1)));
}

Status check_polynomials(std::vector<std::vector<Residual>>& out, const Model& model,
                         const std::vector<const BallVec*>& polynomials,
                         const std::vector<Rational>& points, const CheckRequest& request,
                         std::string* why) {
  const slong prec = request.prec;
  const slong max_prec = request.max_prec > 0 ? request.max_prec : std::max<slong>(16 * prec, 4096);
  // The model's domain, lambda > 0 included, decided at the least precision
  // that decides it.
  Status st = Status::retry;
  // A starting precision above the cap skips the loop, leaving retry, which is reported as capped.
  for (slong wp = prec; st == Status::retry && wp <= max_prec; wp *= 2) {
    Scalars sc;
    st = model_scalars(sc, model.params, model.pi, why, wp);
  }
  if (st == Status::invalid) return Status::invalid;
  if (st == Status::retry) {
    if (why != nullptr)
      *why = "cannot decide whether the model is in its domain within " + std::to_string(max_prec) +
             " bits";
    return Status::capped;
  }
  // Passes a null why, so rebuilding the scalars leaves the caller's message alone.
  const ScalarsAt scalars = [&model](Scalars& sc, slong at) {
    return model_scalars(sc, model.params, model.pi, nullptr, at) == Status::ok;
  };
  const std::size_t k = points.size();
  out.clear();
  out.resize(polynomials.size());
  for (std::vector<Residual>& residuals : out)
    residuals.resize(k);
  for (std::size_t i = 0; i < k; ++i) {
    const std::string where = "point " + std::to_string(i + 1) + " of " + std::to_string(k);
    if (request.deadline.reached()) {
      if (why != nullptr) {
        *why = request.deadline.text() + " (--max-seconds) was reached in the check, at " + where;
      }
      return Status::timeout;
    }
    if (request.progress != nullptr) request.progress->note("the check", where);
    for (std::size_t j = 0; j < polynomials.size(); ++j) {
      const BallVec& u = *polynomials[j];
      out[j][i] = relative_residual(u.data(), u.size(), points[i], scalars, prec, max_prec);
    }
  }
  return Status::ok;
}

}  // namespace ccm_exact

// The check of polynomials against the model's functional equation itself,
//   u(x) = exp(-gam x) + K3 W(x),  W(x) = E[ubar(psi(x) + lambda(x) eps)],
// with eps standard normal and ubar = u inside (-r, r), held at u(+-r)
// outside; W is computed directly (normal moments and tail probabilities),
// not through the series of the linear system.
#pragma once

#include <string>
#include <vector>

#include "exact/proof/ball.h"
#include "exact/proof/model.h"
#include "exact/proof/normal.h"
#include "exact/proof/progress.h"

namespace ccm_exact {

// The check's points x_i = -0.24 + 0.48 i / (k - 1), i = 0..k-1, exactly.
//   check_point(q, 0, 21) sets q = -6/25
void check_point(Rational& x, int i, int k);

// How to check: the first working precision and its cap (0: the larger of
// 16 prec and 4096 bits), the deadline (looked at before each point) and
// whom to tell which point is checked.
struct CheckRequest {
  slong prec = 128;
  slong max_prec = 0;
  Deadline deadline;
  Progress* progress = nullptr;
};

// The relative residual of each polynomial (coefficients of x^0, x^1, ...
// as balls) at each point: out[j][i] for polynomial j at points[i], by
// relative_residual. Returns ok; invalid with *why when the model is outside
// its domain; capped when the cap of the precision does not decide that;
// timeout with *why (at which point) when the deadline is
// reached, with out unfinished.
//   the built-in model's certified polynomial at 0: known, about -1e-20
Status check_polynomials(std::vector<std::vector<Residual>>& out, const Model& model,
                         const std::vector<const BallVec*>& polynomials,
                         const std::vector<Rational>& points, const CheckRequest& request,
                         std::string* why);

}  // namespace ccm_exact

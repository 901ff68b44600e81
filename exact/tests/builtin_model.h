// The built-in model's scalars, formed here on their own, and the printed
// coefficients, for the tests of the check.
#pragma once

#include <string>
#include <vector>

#include "exact/proof/model.h"

namespace ccm_exact_test {

// The built-in parameters (single-precision values, exactly) with the derived
// scalars formed in ball arithmetic at prec. With model_pi the density's pi is
// the single-precision one, otherwise pi itself.
ccm_exact::Scalars builtin_model(bool model_pi, slong prec);

// A title for the figure of that model.
//   "CC-Model: bet = 0.99, ..., sig = 0.004330127, single-precision pi"
std::string builtin_title(bool model_pi);

// U(1)..U(51) as the golden run report prints them (ten digits).
std::vector<double> printed_coefficients(const std::string& report_path);

}  // namespace ccm_exact_test

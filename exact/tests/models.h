// Models of the tests given as a few decimals over the built-in ones, and
// balls as text for the failure messages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "exact/proof/decimal.h"
#include "exact/proof/model.h"
#include "exact/proof/model_functions.h"

namespace ccm_exact_test {

// Parameters by name with their decimals: {{"gam", "3"}, {"sig", "0.01"}}.
using Given = std::vector<std::pair<const char*, const char*>>;

// The built-in model with the given parameters.
inline ccm_exact::Model model_of(const Given& given) {
  ccm_exact::Model m;
  for (const auto& [name, value] : given) {
    EXPECT_TRUE(ccm_exact::parse_decimal(value, m.params.*ccm_exact::parameter_field(name)->field))
        << name << " = " << value;
  }
  return m;
}

// The equation's scalars of that model as balls at prec bits.
inline ccm_exact::EquationModel equation_model_of(const Given& given, slong prec = 256) {
  const ccm_exact::Model model = model_of(given);
  ccm_exact::Scalars sc;
  EXPECT_EQ(ccm_exact::model_scalars(sc, model.params, model.pi, nullptr, prec),
            ccm_exact::Status::ok);
  ccm_exact::EquationModel m;
  ccm_exact::equation_model(m, sc, model.pi, prec);
  return m;
}

// A ball to `digits` digits, with its radius.
inline std::string ball_text(const arb_t b, slong digits = 20) {
  char* s = arb_get_str(b, digits, 0);
  std::string out(s);
  flint_free(s);
  return out;
}

}  // namespace ccm_exact_test

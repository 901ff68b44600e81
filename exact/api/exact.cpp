#include "exact/api/exact.h"

#include "exact/proof/decimal.h"
#include "exact/proof/residual_bound.h"

namespace ccm_exact {

namespace {

std::string range_error(const char* option, slong value, slong lo, slong hi) {
  if (value >= lo && value <= hi) return "";
  return std::string(option) + ": must be from " + std::to_string(lo) + " to " +
         std::to_string(hi) + ": " + std::to_string(value);
}

}  // namespace

std::string request_error(const TruncatedRequest& r) {
  std::string e = range_error("--digits", r.digits, 1, kMaxDigits);
  if (e.empty()) e = range_error("--order", r.order, 0, kMaxOrder);
  if (e.empty() && r.terms != -1) e = range_error("--terms", r.terms, 0, kMaxTerms);
  if (e.empty()) e = range_error("--max-bits", r.max_bits, kMaxBitsLow, kMaxBitsHigh);
  return e;
}

std::string request_error(const EquationRequest& r) {
  std::string e = range_error("--digits", r.digits, 1, kMaxDigits);
  if (e.empty()) e = range_error("--max-degree", r.max_degree, 1, kMaxEquationDegree);
  if (e.empty()) e = range_error("--max-bits", r.max_prec, kMaxBitsLow, kMaxBitsHigh);
  return e;
}

std::string set_parameter(Model& model, std::string_view name, std::string_view decimal) {
  const ParameterField* f = parameter_field(name);
  if (f == nullptr) {
    return "not a parameter (bet, G, gam, S_bar or sig): " + std::string(name);
  }
  Rational q;
  if (!parse_decimal(std::string(decimal), q)) {
    return std::string(name) + ": not a decimal number: " + std::string(decimal);
  }
  fmpq_set(model.params.*f->field, q);
  return "";
}

bool UStar::enclose(arb_t out, const arb_t x) const {
  Ball r;
  arb_set(r, sol_.model.r);
  arb_neg(r, r);
  arb_union(r, r, sol_.model.r, sol_.prec);  // [-r, r]
  if (!arb_contains(r, x)) return false;
  equation_value(out, sol_, x, sol_.prec);
  return true;
}

void UStar::taylor(BallVec& out, slong len) const {
  ustar_taylor(out, sol_, len, sol_.prec);
  if (len < 1) return;
  Ball zero, u;
  equation_value(u, sol_, zero, sol_.prec);
  arb_intersection(out[0], out[0], u, sol_.prec);
}

void UStar::v_taylor(BallVec& out, slong len) const {
  out = BallVec(len);
  Ball zero;
  chebyshev_taylor(out.data(), sol_.a.data(), sol_.a.size(), zero, sol_.model.r, len, sol_.prec);
}

Status solve_ustar(UStar& out, const Model& model, const EquationRequest& request,
                   std::string* why) {
  return solve_equation(out.sol_, model, request, why);
}

}  // namespace ccm_exact

/*
 * Builds reference data for the tests. The scalars start from stored single-precision bits and are
 * derived one after another in ball arithmetic, so each block needs the ones above it: c uses phi,
 * a uses K2, and K3 uses K0 and a. The coefficients are picked out of a text report by their
 * running order.
 */
#include "exact/tests/builtin_model.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "model/parameters.h"

namespace ccm_exact_test {

namespace {

void set_float_bits(arb_t b, std::uint32_t bits) {
  // A double holds every finite single-precision value exactly and arb_set_d adds no radius, so
  // the inputs carry no error.
  arb_set_d(b, ccm::single_value(bits));
}

}  // namespace

ccm_exact::Scalars builtin_model(bool model_pi, slong prec) {
  using ccm_exact::Ball;
  ccm_exact::Scalars m;
  Ball t;
  set_float_bits(m.bet, ccm::kBetBits);
  set_float_bits(m.G, ccm::kGBits);
  arb_set_si(m.gam, 2);
  set_float_bits(m.S_bar, ccm::kSBarBits);
  set_float_bits(m.sig, ccm::kSigBits);

  // phi = 1 - gam sig^2 / S_bar^2, c = sqrt((1 - phi) / gam)
  arb_sqr(t, m.sig, prec);
  arb_mul(t, t, m.gam, prec);
  arb_div(t, t, m.S_bar, prec);
  arb_div(t, t, m.S_bar, prec);
  // Arb subtracts an integer from a ball, not the reverse, so 1 - t is formed as -(t - 1), here
  // and below.
  arb_sub_si(m.phi, t, 1, prec);
  arb_neg(m.phi, m.phi);
  arb_sub_si(t, m.phi, 1, prec);
  arb_neg(t, t);
  arb_div(t, t, m.gam, prec);
  arb_sqrt(m.c, t, prec);

  // K1 = (gam sig / S_bar)^2
  arb_mul(t, m.gam, m.sig, prec);
  arb_div(t, t, m.S_bar, prec);
  arb_sqr(m.K1, t, prec);

  // K2 = numerator / (sig sqrt12), a = sig (K2 - gam)
  set_float_bits(t, ccm::kSqrt12Bits);
  arb_mul(t, t, m.sig, prec);
  set_float_bits(m.K2, ccm::kK2NumeratorBits);
  arb_div(m.K2, m.K2, t, prec);
  arb_sub(m.a, m.K2, m.gam, prec);
  arb_mul(m.a, m.a, m.sig, prec);

  // K0 = bet G^(1 - gam), K3 = K0 exp(a^2 / 2)
  arb_sub_si(t, m.gam, 1, prec);
  // With gam = 2 the exponent is -1, so K0 is bet / G.
  arb_neg(t, t);
  arb_pow(m.K0, m.G, t, prec);
  arb_mul(m.K0, m.K0, m.bet, prec);
  arb_sqr(t, m.a, prec);
  arb_mul_2exp_si(t, t, -1);
  arb_exp(t, t, prec);
  arb_mul(m.K3, m.K0, t, prec);

  arb_set_d(m.r, 0.25);
  if (model_pi) {
    set_float_bits(m.pi, ccm::kPiBits);
  } else {
    arb_const_pi(m.pi, prec);
  }
  return m;
}

std::string builtin_title(bool model_pi) {
  return std::string(
             "CC-Model: bet = 0.99, G = 1.001575, gam = 2, S_bar = 0.057, sig = 0.004330127") +
         (model_pi ? ", single-precision pi" : "");
}

std::vector<double> printed_coefficients(const std::string& report_path) {
  std::ifstream in(report_path);
  if (!in) throw std::runtime_error("cannot read " + report_path);
  std::vector<double> u;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int order = 0;
    std::string value;
    // A row counts only if its first field is the next order due, starting at 0; other lines are
    // skipped.
    if (!(fields >> order >> value) || order != static_cast<int>(u.size())) continue;
    if (value.find('E') == std::string::npos) continue;
    u.push_back(std::strtod(value.c_str(), nullptr));
  }
  // Orders 0 to 50 must all be found; a missing row stops the count there and ends in this error.
  if (u.size() != 51) throw std::runtime_error("no table of 51 coefficients in " + report_path);
  return u;
}

}  // namespace ccm_exact_test

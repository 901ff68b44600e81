// Decimal numbers as exact rationals.
#pragma once

#include <string>

#include "exact/proof/ball.h"

namespace ccm_exact {

// Parses a decimal [+-]digits[.digits][(e|E)[+-]digits] into its exact
// rational value. Returns false for anything else, or for more than 10000
// digits or an exponent beyond +-10000.
//   "0.99" -> 99/100, "-2.5e-3" -> -1/400, "-.25E+01" -> -5/2
bool parse_decimal(const std::string& text, Rational& out);

// Sets q = 10^e exactly, for any sign of e.
//   e = -2: q = 1/100
void power_of_ten(Rational& q, slong e);

}  // namespace ccm_exact

// Decimal numbers as exact rationals.
#pragma once

#include <string>

#include "exact/proof/ball.h"

namespace ccm_exact {

// The most digits of a decimal, and the largest exponent in its e part.
constexpr slong kMaxDecimalDigits = 10000;
constexpr slong kMaxDecimalExponent = 10000;

// Parses a decimal [+-]digits[.digits][(e|E)[+-]digits] into its exact
// rational value. Returns false for anything else, or for more than
// kMaxDecimalDigits digits or an exponent beyond +-kMaxDecimalExponent; then
// *why (when given) says which, without the text.
//   "0.99" -> 99/100, "-2.5e-3" -> -1/400, "-.25E+01" -> -5/2
//   "1e99999" -> false, *why == "its exponent is beyond -10000 to 10000"
bool parse_decimal(const std::string& text, Rational& out, std::string* why = nullptr);

// Parses `text` as parse_decimal does. Returns an empty string, or what is
// wrong in one line that names `name` and shows the text (its first 40
// characters and its length when it is longer than 64).
//   ("--gam", "2x")      -> "--gam: not a decimal number: 2x"
//   ("--gam", "1e99999") -> "--gam: its exponent is beyond -10000 to 10000: 1e99999"
std::string decimal_error(Rational& out, const std::string& name, const std::string& text);

// Sets q = 10^e exactly, for any sign of e.
//   e = -2: q = 1/100
void power_of_ten(Rational& q, slong e);

}  // namespace ccm_exact

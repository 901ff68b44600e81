// The coefficients that cc_model prints for its built-in model, read as exact
// numbers, and how many of their digits are correct.
#pragma once

#include <string>
#include <vector>

#include "exact/proof/ball.h"
#include "exact/proof/model.h"

namespace ccm_exact {

// The 51 coefficients U(1)..U(51) that cc_model prints for its built-in
// model, as it prints them.
//   kPrinted[0] == "0.8488223934E+02", kPrinted[1] == "-.2259527146E+02"
constexpr slong kPrintedCount = 51;
extern const char* const kPrinted[kPrintedCount];

// True when cc_model prints this model: the built-in parameters at order 50
// with the series terms m = 0..80.
//   printed_applies(builtin, 50, 80) == true, (builtin, 50, 160) == false
bool printed_applies(const Parameters& p, slong order, slong terms);

// The exact value of a printed field [-]0.dddddddddd[E[+-]xx] or [-].ddd...
// Returns false for anything else.
//   "-.2259527146E+02" -> -22.59527146
bool parse_printed(const std::string& text, Rational& out);

// kPrinted as exact rationals, and as the doubles they read as.
//   printed_values()[1] == -2259527146/10^8, printed_doubles()[0] == 84.88223934
std::vector<Rational> printed_values();
std::vector<double> printed_doubles();

// How many significant digits of the printed value p are correct for the
// certified value u: the largest d <= 10 with |p - u| <= 10^(E-d+1) / 2,
// E = floor(log10 |u|), for every u in the ball; 0 when there is none or
// the signs differ.
//   p = 84.88223934, u = 85.0070...: 2
int printed_digits(const Rational& p, arb_srcptr u);

}  // namespace ccm_exact

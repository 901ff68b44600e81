// Numbers as the program writes them: rounded values, radii and bounds
// rounded up, enclosures, exact and short decimals of rationals.
#pragma once

#include <string>

#include "exact/proof/ball.h"

namespace ccm_exact {

// x rounded to d significant digits, as d.ddd...e+XX (0 as "0").
//   (85.00700405 +/- 1e-20, 5) -> "8.5007e+01"
std::string format_value(arb_srcptr x, slong d);

// An upper bound on the radius of x with two digits.
//   [1 +/- 4.21e-24] -> "4.3e-24"
std::string format_radius(arb_srcptr x);

// An upper bound on q >= 0 with two significant digits, rounded up.
//   1/3 -> "3.4e-01", 0 -> "0"
std::string format_bound(const Rational& q);

// x as value and radius such that [value - radius, value + radius] holds
// every number in the ball: value is the midpoint rounded to d significant
// digits, radius covers that rounding and the ball's radius (two digits,
// rounded up).
//   ([85.00700405 +/- 1e-20], 5) -> {"8.5007e+01", "4.1e-05"}
struct Enclosure {
  std::string value, radius;
};
Enclosure format_enclosure(arb_srcptr x, slong d);

// The exact decimal expansion of q when it has one (its denominator divides
// a power of 10), else q to 30 significant digits, or to more where a
// simpler fraction than q would round to the same text: the text then tells
// q from every other fraction (q is the simplest one that rounds to it).
//   1/400 -> "0.0025", -2 -> "-2", 1/3 -> "3.33333333333333333333333333333e-01"
//   1 + 10^-33/3 -> "1.00000000000000000000000000000000033333333333333333333333333333333333e+00"
std::string exact_decimal(const Rational& q);

// q as short as it reads: a single-precision value (exactly a float) as the
// shortest decimal that reads back as that float, with *single set to true;
// any other q as exact_decimal(q), *single untouched.
//   0.9900000095367431640625 -> "0.99" (single), 1/400 -> "0.0025", 2 -> "2"
std::string short_decimal(const Rational& q, bool* single);

// An upper bound on |b| with two digits, rounded up, as a radius is written.
//   [1.13e-21 +/- 1e-30] -> "1.2e-21"
std::string upper_bound_text(arb_srcptr b);

}  // namespace ccm_exact

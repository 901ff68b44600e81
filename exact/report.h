// What cc_model_exact writes: the model, the certified coefficients beside
// the coefficients that cc_model prints, and the CSV table.
#pragma once

#include <string>
#include <vector>

#include "exact/ball.h"
#include "exact/options.h"
#include "exact/solve.h"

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
// a power of 10), else q to 30 significant digits.
//   1/400 -> "0.0025", -2 -> "-2"
std::string exact_decimal(const Rational& q);

// q as short as it reads: a single-precision value (exactly a float) as the
// shortest decimal that reads back as that float, with *single set to true;
// any other q as exact_decimal(q), *single untouched.
//   0.9900000095367431640625 -> "0.99" (single), 1/400 -> "0.0025", 2 -> "2"
std::string short_decimal(const Rational& q, bool* single);

// The model in one line, for the title of the figure: the basic parameters
// as short_decimal writes them, the order, the series terms and pi.
//   "bet=0.99 G=1.001575 gam=2 S_bar=0.057 sig=0.004330127 (single-precision
//    values), N=50, M=80, single-precision pi"
std::string model_title(const Options& opt);

// Shortens the numbers in a title: a number of more than `digits`
// significant digits or more than 20 characters is rounded to `digits`
// significant digits in scientific form (trailing zeros dropped), and the
// whole text is cut to at most `max_chars` bytes, ending in "...".
//   short_title("bet=0.0000000000000123456789012345678", 12, 200)
//     == "bet=1.23456789012e-14"
std::string short_title(const std::string& text, int digits, std::size_t max_chars);

// The model's lines of a report: the basic parameters exactly, then the
// derived scalars with their certified digits, opt.digits at most.
//   "Basic parameters (exact):\n  bet   = 0.9900000095367431640625\n..."
std::string parameters_text(const Options& opt, const Scalars& sc);

// The report on standard output, and the CSV table, for a solved model.
// printed holds the exact printed values, or nothing when the model is not
// the built-in one.
std::string report_text(const Options& opt, const Solution& sol,
                        const std::vector<Rational>& printed);
std::string csv_text(const Solution& sol, const std::vector<Rational>& printed);

}  // namespace ccm_exact

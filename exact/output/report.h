// What cc_model_exact writes: the model, the certified coefficients beside
// the coefficients that cc_model prints, and the CSV table.
#pragma once

#include <string>
#include <vector>

#include "exact/output/decimal_text.h"
#include "exact/proof/ball.h"
#include "exact/proof/solve.h"

namespace ccm_exact {

// The model in one line, for the title of the figure: the basic parameters
// as short_decimal writes them (after "decimal model: " for that preset), the
// order, the series terms and pi.
//   "bet=0.99 G=1.001575 gam=2 S_bar=0.057 sig=0.004330127 (single-precision
//    values), N=50, M=80, single-precision pi"
std::string model_title(const Model& model, slong order, slong terms);

// Shortens the numbers in a title: a number of more than `digits`
// significant digits or more than 20 characters is rounded to `digits`
// significant digits in scientific form (trailing zeros dropped), and the
// whole text is cut to at most `max_chars` bytes, ending in "...".
//   short_title("bet=0.0000000000000123456789012345678", 12, 200)
//     == "bet=1.23456789012e-14"
std::string short_title(const std::string& text, int digits, std::size_t max_chars);

// The model's preset as a report's line says it, after "Model: ".
//   "single (the built-in single-precision numbers, as cc_model has them)"
std::string model_text(const Parameters& p);

// The model's lines of a report: the preset (model_text), the basic
// parameters exactly, then the derived scalars with their certified digits,
// `digits` at most.
//   "Model: single (...)\nBasic parameters (exact):\n  bet   = 0.9900000095367431640625\n..."
std::string parameters_text(const Parameters& p, const Scalars& sc, slong digits);

// The line of the density's pi in a report.
//   "pi of the density: the true pi"
std::string pi_text(Pi pi);

// The model's columns of a single run's CSV, appended to every line after
// the table's own columns so that a reader of those keeps working and each
// line says its model: the header's ",bet,G,gam,S_bar,sig,pi,model", and a
// line's five exact parameters, "single" or "exact" (pi) and the preset.
//   ",0.9900000095367431640625,1.001574993133544921875,2,...,single,single"
extern const char kModelCsvHeader[];
std::string model_csv_fields(const Model& model);

// The report on standard output, and the CSV table, for a solved model.
// printed holds the exact printed values, or nothing when the model is not
// the built-in one. The CSV's columns: order,uN_coefficient (of u_N, the
// truncated system's polynomial),radius,printed,printed_digits and then the
// model's (kModelCsvHeader).
std::string report_text(const Model& model, const Solution& sol,
                        const std::vector<Rational>& printed);
std::string csv_text(const Model& model, const Solution& sol, const std::vector<Rational>& printed);

}  // namespace ccm_exact

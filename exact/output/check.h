// What the check of a polynomial against the model's equation writes: its
// residuals as text, the table file, the short table and the figure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "exact/output/plot.h"
#include "exact/proof/ball.h"
#include "exact/proof/normal.h"
#include "exact/proof/solve.h"

namespace ccm_exact {

// b with its certified digits only, `digits` significant digits at most, as
// the table of the check writes it; a ball that holds 0 as 0e-N, zero to
// within about 10^-N.
//   [-3.6212e-9 +/- 1e-20], 6 -> "-3.62120e-9"
std::string check_text(arb_srcptr b, slong digits);
constexpr slong kCheckDigitsU = 20;        // of u in the table
constexpr slong kCheckDigitsResidual = 6;  // of the residual in the table

// A residual to the digits known (at most `digits`), or empty when only a
// bound on it is known.
//   known [-3.6212e-9 +/- 1e-20], 6 -> "-3.62120e-9"; not known -> ""
std::string residual_text(const Residual& r, slong digits);

// An upper bound on |b|, as a double rounded up.
//   [-2 +/- 0.5] -> 2.5
double abs_bound(arb_srcptr b);

// One point of a check: the certified polynomial's residual there and, when
// the printed coefficients are checked too, theirs.
struct CheckRow {
  double x = 0;
  Residual certified;
  std::optional<Residual> printed;
};

// The table file of a check: a header line, then one line per point; with
// a model, its columns (kModelCsvHeader) after the check's, the same in
// every line.
//   "x,u,residual,residual_bound,u_printed,residual_printed,residual_printed_bound\n..."
std::string check_table_text(const std::vector<CheckRow>& rows, const Model* model = nullptr);

// The short table on standard output, with the printed columns when asked.
//   "       x  u              residual  ..."
std::string check_short_table_text(const std::vector<CheckRow>& rows, bool with_printed);

// The caption of a check's figure: the model (model_caption), the truncated
// system's order and terms, the digits and precision, and what the printed
// polynomial is when it is drawn.
//   "Model single: bet=0.99, ... Mode: truncated system of order N=50 with
//    series terms M=80. Digits: 20, certified at 192 bits. ..."
std::string check_caption(const Model& model, const Solution& sol, bool with_printed);

// The figure of a check: u of both polynomials over the interval, and the
// |residual| at the points below (known values as points, bounds as open
// triangles). printed is empty when only the certified one is checked.
Figure check_figure(const std::vector<CheckRow>& rows, const BallVec& certified,
                    const BallVec& printed, const std::string& caption, slong prec);

}  // namespace ccm_exact

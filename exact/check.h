// Checks a polynomial against the model's functional equation itself,
//   u(x) = exp(-gam x) + K3 W(x),  W(x) = E[ubar(psi(x) + lambda(x) eps)],
// with eps standard normal and ubar = u inside (-r, r), held at u(+-r)
// outside; W is computed directly (normal moments and tail probabilities),
// not through the series of the linear system.
#pragma once

#include <string>
#include <vector>

#include "exact/ball.h"
#include "exact/normal.h"
#include "exact/output_file.h"
#include "exact/progress.h"

namespace ccm_exact {

class Progress;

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

// The files are opened by the caller (before the work, so that a name that
// cannot be written stops it early) and committed by run_check.
struct CheckRequest {
  OutputFile* table = nullptr;   // open: the CSV goes here; null: no table file
  OutputFile* figure = nullptr;  // open: the figure goes here; null: no figure
  int points = 21;               // evenly spaced in [-0.24, 0.24]
  std::string title;             // the model in one line, under the figure's headline
  slong max_prec = 0;            // the check's precision cap; 0: max(16 prec, 4096)
  Progress* progress = nullptr;  // told which point is checked, when given
  Deadline deadline;             // looked at before each point
  bool short_table = true;       // the short table on standard output
};

// The check's points x_i = -0.24 + 0.48 i / (k - 1), i = 0..k-1, exactly.
//   check_point(q, 0, 21) sets q = -6/25
void check_point(Rational& x, int i, int k);

// Evaluates the relative residual of `certified` (U(1)..U(n) as balls) and,
// when `printed` is not empty, of the printed coefficients, at the request's
// points, from the model's scalars at each working precision (starting at
// prec); writes the table and the figure asked for and commits them, and
// (short_table) a short table on standard output. Errors go to standard
// error as one line.
// Returns kExitDone; kExitBadRequest for fewer than 2 points, no
// coefficients or a figure in a build that cannot draw (before any work and
// any output); kExitFileError when a file cannot be written, kExitOutputError
// when standard output cannot; kExitTimeLimit, with nothing written, when the
// deadline is reached.
int run_check(const CheckRequest& request, const ScalarsAt& scalars, const BallVec& certified,
              const std::vector<double>& printed, slong prec);

}  // namespace ccm_exact

// cc_model_exact --equation: the solution u* of the functional equation to
// D proven digits, its table, CSV and figure.
#pragma once

#include <string>

#include "exact/equation.h"
#include "exact/options.h"

namespace ccm_exact {

// The report on standard output: the model, the degree, the proven bound,
// u*(0), u*(x) at opt.points points of [-0.24, 0.24] with radii, and the
// Taylor coefficients at 0 of u* (proven digits only) beside those of the
// polynomial found.
//   contains "u*(0) = 8.5007059247844354026e+01" for the built-in model
std::string equation_report_text(const Options& opt, const EquationSolution& sol);

// The CSV x,value,radius: [value - radius, value + radius] holds u*(x),
// the rounding of value to D + 3 digits included.
//   "x,value,radius\n-0.24,...\n"
std::string equation_csv_text(const Options& opt, const EquationSolution& sol);

// Runs --equation: checks the request, opens the outputs, solves, writes.
// Returns kExitDone, kExitBadRequest (also for a model the proof does not
// cover), kExitEquationCap, kExitTimeLimit (the deadline reached before the
// proof, or in the figure's truncated system), kExitFileError or
// kExitOutputError.
int run_equation_command(const Options& opt, const Deadline& deadline);

}  // namespace ccm_exact

// The commands of cc_model_exact, each from a request to its outputs and
// its exit status (see help_text()); failures go to standard error as one
// line with the prefix "cc_model_exact: ".
#pragma once

#include "exact/cli/options.h"

namespace ccm_exact {

// The command that opt asks for: a sweep, --equation, or the truncated
// system with its check.
int run(const Options& opt);

// The truncated system: the report, --csv, --json, and the check of
// --check and --plot.
int run_truncated_command(const Options& opt);

// --equation: u* proven, its report, --csv and --plot.
int run_equation_command(const Options& opt);

// --sweep: the rows on standard output as they come, --csv, --json, --plot.
int run_sweep_command(const Options& opt);

}  // namespace ccm_exact

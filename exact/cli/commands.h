// The commands of cc_model_exact, each from a request to its outputs and
// its exit status (see help_text()); failures go to standard error as one
// line with the prefix "cc_model_exact: ".
#pragma once

#include "exact/cli/options.h"
#include "exact/platform/guard.h"
#include "exact/platform/outputs.h"

namespace ccm_exact {

// The command that opt asks for: a sweep, --equation, or the truncated
// system with its check.
int run(const Options& opt);

// With --max-seconds, a single run's last resort: the steps that do not
// read the clock (the solve of a linear system, the collocation) are ended
// kGraceSeconds after the limit, with status 8 (a sweep's sets are not).
constexpr double kGraceSeconds = 1.0;
void start_time_guard(TimeGuard& guard, const Options& opt);

// The truncated system: the report, --csv, --json, and the check of
// --check and --plot.
int run_truncated_command(const Options& opt);

// --equation: u* proven, its report, --csv and --plot.
int run_equation_command(const Options& opt);

// --equation with a parameter given as an interval LO:HI: u* proven for
// every value in it, its report, --csv and --json.
int run_box_command(const Options& opt);

// Opens the outputs declared for a command: a figure in a build that cannot
// draw, or two outputs on one name, is a bad request (status 2), an output
// that cannot be written a file error (3); kExitDone when all are open.
int open_outputs(const Options& opt, Outputs& outputs);

// --sweep: the rows on standard output as they come, --csv, --json, --plot.
int run_sweep_command(const Options& opt);

}  // namespace ccm_exact

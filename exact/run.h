// The whole run of cc_model_exact after its command line is read.
#pragma once

#include "exact/options.h"

namespace ccm_exact {

// Solves the model of opt, writes the report on standard output, the CSV
// and the check asked for; failures go to standard error as one line with
// the prefix "cc_model_exact: ". Returns the exit status (see help_text()).
int run(const Options& opt);

}  // namespace ccm_exact

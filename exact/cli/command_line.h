// The command line of the run, as main received it, for the documents that
// say how they were made.
#pragma once

#include "exact/output/run_json.h"

namespace ccm_exact {

// Keeps argv[0] to argv[argc - 1] as given; main calls it first.
//   keep_command_line(3, {"cc_model_exact", "--json", "-"})
void keep_command_line(int argc, const char* const* argv);

// What keep_command_line kept (empty before it).
const CommandLine& command_line();

}  // namespace ccm_exact

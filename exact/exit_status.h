// The exit statuses of cc_model_exact (listed in help_text()).
#pragma once

namespace ccm_exact {

enum ExitStatus : int {
  kExitDone = 0,
  kExitNotCertified = 1,  // the digits asked for need more than the precision cap
  kExitBadRequest = 2,    // command line, parameters outside the domain, no plotting
  kExitFileError = 3,     // an output file that cannot be written
};

}  // namespace ccm_exact

// The exit statuses of cc_model_exact (listed in help_text()), and its
// error line.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "exact/platform/console.h"

namespace ccm_exact {

enum ExitStatus : int {
  kExitDone = 0,
  kExitNotCertified = 1,  // the digits asked for need more than the precision cap
  kExitBadRequest = 2,    // command line, parameters outside the domain, no plotting
  kExitFileError = 3,     // an output file that cannot be written, or is refused
  kExitSomeFailed = 4,    // a sweep in which some parameter set failed (its row says why)
  kExitOutputError = 5,   // standard output that cannot be written
  kExitNoMemory = 6,      // an allocation failed
  kExitEquationCap = 7,   // --equation: the digits need more than its degree or precision cap
  kExitTimeLimit = 8,     // the time limit of --max-seconds was reached
};

// Writes "cc_model_exact: <message>" as one line on standard error, control
// characters escaped (printable()), and returns `status`.
//   return fail(kExitBadRequest, "unknown option: --x");
inline int fail(int status, std::string_view message) {
  const std::string line = printable(message);
  std::fprintf(stderr, "cc_model_exact: %s\n", line.c_str());
  return status;
}

}  // namespace ccm_exact

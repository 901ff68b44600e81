// The exit statuses of cc_model_exact (listed in help_text()), and its
// error line.
#pragma once

#include <cstdio>
#include <string_view>

namespace ccm_exact {

enum ExitStatus : int {
  kExitDone = 0,
  kExitNotCertified = 1,  // the digits asked for need more than the precision cap
  kExitBadRequest = 2,    // command line, parameters outside the domain, no plotting
  kExitFileError = 3,     // an output file that cannot be written
  kExitSomeFailed = 4,    // a sweep in which some parameter set failed (its row says why)
};

// Writes "cc_model_exact: <message>" as one line on standard error and
// returns `status`.
//   return fail(kExitBadRequest, "unknown option: --x");
inline int fail(int status, std::string_view message) {
  std::fprintf(stderr, "cc_model_exact: %.*s\n", static_cast<int>(message.size()), message.data());
  return status;
}

}  // namespace ccm_exact

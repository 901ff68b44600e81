// cc_model_exact: the model's Taylor coefficients, certified in ball
// arithmetic. See help_text() in options.cpp.
#include <cstdio>

#include "exact/exit_status.h"
#include "exact/options.h"
#include "exact/run.h"

int main(int argc, char** argv) {
  ccm_exact::Options opt;
  const std::string error = ccm_exact::parse_options(argc, argv, &opt);
  if (!error.empty()) return ccm_exact::fail(ccm_exact::kExitBadRequest, error);
  if (opt.help) {
    std::fputs(ccm_exact::help_text().c_str(), stdout);
    return ccm_exact::kExitDone;
  }
  if (opt.version) {
    std::fputs(ccm_exact::version_text().c_str(), stdout);
    return ccm_exact::kExitDone;
  }
  return ccm_exact::run(opt);
}

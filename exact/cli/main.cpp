// cc_model_exact: the model's Taylor coefficients, certified in ball
// arithmetic. See help_text() in options.cpp.
#include <new>
#include <string>

#include "exact/cli/command_line.h"
#include "exact/cli/commands.h"
#include "exact/cli/exit_status.h"
#include "exact/cli/options.h"
#include "exact/platform/console.h"
#include "exact/platform/guard.h"

namespace {

int run_main(int argc, char** argv) {
  ccm_exact::keep_command_line(argc, argv);
  ccm_exact::Options opt;
  const std::string error = ccm_exact::parse_options(argc, argv, &opt);
  if (!error.empty()) return ccm_exact::fail(ccm_exact::kExitBadRequest, error);
  if (opt.help) {
    const std::string written = ccm_exact::write_stdout(ccm_exact::help_text());
    return written.empty() ? ccm_exact::kExitDone
                           : ccm_exact::fail(ccm_exact::kExitOutputError, written);
  }
  if (opt.version) {
    const std::string written = ccm_exact::write_stdout(ccm_exact::version_text());
    return written.empty() ? ccm_exact::kExitDone
                           : ccm_exact::fail(ccm_exact::kExitOutputError, written);
  }
  return ccm_exact::run(opt);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: descriptors 0 to 2 taken, signals that end a
  // run remove its temporary files, a reader of standard output that goes
  // away ends it quietly, failed allocations end it cleanly.
  ccm_exact::open_standard_descriptors();
  ccm_exact::install_signal_guards();
  ccm_exact::install_quiet_pipe_end(ccm_exact::kExitOutputError);
  ccm_exact::install_memory_guard(ccm_exact::kExitNoMemory);
  try {
    return run_main(argc, argv);
  } catch (const std::bad_alloc&) {
    // The output files' owners have removed their temporary files; the line
    // is written once, also where another thread's allocation fails now.
    ccm_exact::out_of_memory(ccm_exact::kExitNoMemory);
  }
}

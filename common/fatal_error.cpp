#include "common/fatal_error.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/fd_io.h"

namespace ccm {
namespace {

// The routines between the dialog's entry and an error are few and do not
// recurse; a fixed stack is enough.
constexpr int kMaxActive = 16;
const char* active[kMaxActive];
int active_count = 0;

// One line of the error report on standard error, with the console's CR LF.
bool write_error_record(std::string_view line) {
  std::string record(line);
  record += "\r\n";
  return write_all(STDERR_FILENO, record);
}

}  // namespace

ActiveRoutine::ActiveRoutine(const char* name) {
  if (active_count < kMaxActive) active[active_count] = name;
  ++active_count;
}

ActiveRoutine::~ActiveRoutine() {
  --active_count;
}

std::string error_line(IoError error, int unit, std::string_view file) {
  return "runlib: severe (" + std::to_string(error_number(error)) +
         "): " + std::string(error_message(error)) + ", unit " + std::to_string(unit) + ", file " +
         std::string(file);
}

void fatal_io_error(IoError error, int unit, std::string_view file) {
  std::fflush(stdout);
  // Once standard error fails as well, nothing more is tried: the exit status
  // alone tells.
  bool written = write_error_record(error_line(error, unit, file)) &&
                 write_error_record("Active routines, innermost first:");
  for (int i = std::min(active_count, kMaxActive) - 1; written && i >= 0; --i)
    written = write_error_record(std::string("  ") + active[i]);
  std::exit(error_number(error));
}

}  // namespace ccm

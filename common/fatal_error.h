// Fatal input/output errors: one error line and the chain of active routines
// on standard error, then the end of the program with the error number as its
// exit status.
#pragma once

#include <string>
#include <string_view>

#include "common/io_error.h"

namespace ccm {

// Marks a routine as active for as long as the object lives, so that a fatal
// error can list the routines it happened in.
class ActiveRoutine {
 public:
  explicit ActiveRoutine(const char* name);
  ~ActiveRoutine();
  ActiveRoutine(const ActiveRoutine&) = delete;
  ActiveRoutine& operator=(const ActiveRoutine&) = delete;
};

// The error line for an error, a unit and a file name.
//   error_line(IoError::kFileExists, 1, "/tmp/c.txt")
//     -> "runlib: severe (10): cannot overwrite existing file, unit 1, file /tmp/c.txt"
std::string error_line(IoError error, int unit, std::string_view file);

// Flushes standard output, writes the error line and the active routines
// (innermost first) to standard error, and exits with the error number; when
// standard error fails, the rest of the lines is dropped.
[[noreturn]] void fatal_io_error(IoError error, int unit, std::string_view file);

// The console's units and file names in error lines: input, output.
constexpr int kConsoleUnit = -4;
constexpr std::string_view kConsoleFile = "CONIN$";
constexpr int kConsoleOutputUnit = -1;
constexpr std::string_view kConsoleOutputFile = "CONOUT$";

}  // namespace ccm

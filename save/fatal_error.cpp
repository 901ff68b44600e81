/*
 * Reports a failed file operation as a severe error and ends the process with the error number as
 * exit status. ActiveRoutine objects keep the list of running routines that the report prints: the
 * constructor adds a name and the destructor drops the newest, so their lifetimes must nest.
 */
#include "save/fatal_error.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "report/records.h"

namespace ccm {
namespace {

// The routines between the dialog's entry and an error are few and do not
// recurse; a fixed stack is enough.
constexpr int kMaxActive = 16;
const char* active[kMaxActive];
int active_count = 0;

struct ErrorText {
  int number;
  const char* message;  // followed by ", unit <unit>, file <file>"
};

constexpr ErrorText kErrorTexts[] = {
    {9, "permission to access file denied"},
    {10, "cannot overwrite existing file"},
    {24, "end-of-file during read"},
    {29, "file not found"},
    {30, "open failure"},
    {38, "error during write"},
    {42, "no such device"},
    {43, "file name specification error"},
};

}  // namespace

ActiveRoutine::ActiveRoutine(const char* name) {
  if (active_count < kMaxActive) active[active_count] = name;
  // Counts past the array's end too, so that each destructor balances its constructor; at depth 18
  // the array holds the 16 outermost names.
  ++active_count;
}

ActiveRoutine::~ActiveRoutine() {
  --active_count;
}

std::string error_line(int number, int unit, std::string_view file) {
  // Kept for a number that the table lacks, such as 99.
  std::string message = "open failure";
  for (const ErrorText& e : kErrorTexts)
    if (e.number == number) message = e.message;
  return "runlib: severe (" + std::to_string(number) + "): " + message + ", unit " +
         std::to_string(unit) + ", file " + std::string(file);
}

void FATAL_IO_ERROR(int number, int unit, std::string_view file) {
  // Output already buffered goes out ahead of the error lines.
  std::fflush(stdout);
  write_error_line(error_line(number, unit, file));
  write_error_line("Active routines, innermost first:");
  for (int i = std::min(active_count, kMaxActive) - 1; i >= 0; --i)
    write_error_line(std::string("  ") + active[i]);
  std::exit(number);
}

}  // namespace ccm

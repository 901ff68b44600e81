/*
 * Holds the arguments in one function-local static, made on first use and replaced by each
 * keep_command_line call.
 */
#include "exact/cli/command_line.h"

namespace ccm_exact {
namespace {

CommandLine& kept() {
  static CommandLine line;
  return line;
}

}  // namespace

void keep_command_line(int argc, const char* const* argv) {
  kept().assign(argv, argv + argc);
}

const CommandLine& command_line() {
  return kept();
}

}  // namespace ccm_exact

// cc_model_exact run as a child process, and the pieces of its text output,
// for the command-line tests.
#pragma once

#include <string>
#include <vector>

namespace ccm_exact_test {

struct Result {
  int status = -1;  // the exit status, or -1 when a signal ended the run
  std::string out, err;
};

// Runs cc_model_exact with args, in cwd (empty: this directory), with an
// empty standard input.
//   run_exact({"--version"}).status == 0
Result run_exact(const std::vector<std::string>& args, const std::string& cwd = "");

// The lines of text, without their line feeds.
//   "a\nb\n" -> {"a", "b"}
std::vector<std::string> lines(const std::string& text);

// The comma-separated fields of one CSV line (no quoting).
//   "1,,x" -> {"1", "", "x"}
std::vector<std::string> fields(const std::string& line);

}  // namespace ccm_exact_test

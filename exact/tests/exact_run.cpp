/*
 * Captures a child process's exit code and output, then splits such text into lines and a line
 * into comma-separated fields.
 */
#include "exact/tests/exact_run.h"

#include <sstream>

#include "tests/process.h"

namespace ccm_exact_test {

Result run_exact(const std::vector<std::string>& args, const std::string& cwd) {
  ccm_test::ProcessOptions options;
  options.cwd = cwd;
  options.args = args;
  const ccm_test::ProcessResult p = ccm_test::run_process(CC_MODEL_EXACT_PATH, "", options);
  return {p.exit_code, p.out, p.err};
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // A final line feed adds no empty entry, but a blank line does; empty text gives no lines.
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos;) {
    out.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
  // The rest after the last comma counts even when empty: "1," gives {"1", ""}, and an empty line
  // one empty field.
  out.push_back(line.substr(start));
  return out;
}

}  // namespace ccm_exact_test

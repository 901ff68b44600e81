// Runs a program as a child process with a given standard input, and
// collects its standard output, standard error and exit status.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ccm_test {

struct ProcessResult {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 when the child did not exit normally
  int signal = 0;      // the signal that ended it, if any
};

struct ProcessOptions {
  std::string cwd;             // working directory of the child; empty: unchanged
  off_t file_size_limit = -1;  // RLIMIT_FSIZE for the child (SIGXFSZ ignored); -1: none
};

ProcessResult run_process(const std::string& path, const std::string& input,
                          const ProcessOptions& options = {});

// A fresh, empty directory below the system's temporary directory, removed
// with its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// Splits console output into lines at CR LF; a missing final terminator
// leaves the rest as the last line.
std::vector<std::string> split_lines(const std::string& text);

}  // namespace ccm_test

// Runs a program as a child process with a given standard input, and
// collects its standard output, standard error and exit status.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ccm_test {

struct ProcessResult {
  std::string out;
  std::string err;
  int exit_code = -1;    // -1 when the child did not exit normally
  int signal = 0;        // the signal that ended it, if any
  long max_rss_kib = 0;  // the child's peak resident memory
};

// Where the child's standard output goes.
enum class Output {
  kFile,        // a regular file, read back afterwards
  kPipe,        // a pipe that the parent drains while the child runs
  kPath,        // the file at output_path (a device such as /dev/full)
  kClosed,      // no standard output at all
  kBrokenPipe,  // a pipe whose reading end is closed before the child starts
};

struct ProcessOptions {
  std::string cwd;                // working directory of the child; empty: unchanged
  off_t file_size_limit = -1;     // RLIMIT_FSIZE for the child; -1: none
  long address_space_limit = -1;  // RLIMIT_AS for the child, in bytes; -1: none
  Output output = Output::kFile;
  std::string output_path = {};  // for Output::kPath
  std::string error_path = {};   // standard error goes here (a device) instead of a file
  std::string input_path = {};   // standard input from this file instead of `input`
  // Standard input is a pipe that the parent fills with `input` and closes,
  // instead of a file.
  bool input_through_pipe = false;
  // Child only: standard input is a pipe in non-blocking mode, as a parent
  // process may leave it.
  bool nonblocking_input = false;
  // The child ignores SIGPIPE, as a parent may make it inherit.
  bool ignore_sigpipe = false;
  // NAME=value settings added to the child's environment.
  std::vector<std::string> environment = {};
  std::vector<std::string> args = {};  // the program's arguments after its name
};

// On Windows (process_windows.cpp) the child's standard output is a file
// (Output::kFile) or none (Output::kClosed), an argument holds no blank or quotation mark, and the
// options without a Windows counterpart (a size limit, SIGPIPE, non-blocking
// input, the environment) are refused.
ProcessResult run_process(const std::string& path, const std::string& input,
                          const ProcessOptions& options = {});

#if !defined(_WIN32)
// A system call as the tracer sees it on entry.
struct Syscall {
  long number;
  long args[6];
};

// What the tracer does next.
enum class TraceAction {
  kContinue,
  kTerminate,  // send SIGTERM: it arrives when this call returns
  kDetach,     // let the child run on untraced
};

// run_process under ptrace: `on_entry` sees every system call of the child as
// it is entered, and may end the child there. Fails (throws) where ptrace is
// not permitted; x86-64 only.
ProcessResult trace_process(const std::string& path, const std::string& input,
                            const ProcessOptions& options,
                            const std::function<TraceAction(const Syscall&)>& on_entry);
bool tracing_supported();

// The state letter of a process in /proc (R running, S sleeping, ...).
char process_state(pid_t pid);

// A child process in a dialog: its standard input, output and error are pipes,
// so the test sees what the child has written at each moment and answers it.
class Child {
 public:
  explicit Child(const std::string& path, const ProcessOptions& options = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads the child's output until standard output ends with `tail`; false
  // when the output ends or the time runs out first.
  bool wait_for_output(std::string_view tail,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));
  void send(std::string_view bytes);
  // Closes standard input, reads the rest of the output and waits for the end.
  ProcessResult finish();

  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_; }

 private:
  // Reads what is available within `timeout`; false when both outputs ended.
  bool pump(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int in_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::string out_, err_;
};

#endif  // !_WIN32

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
// The names in a directory, sorted.
std::vector<std::string> files_in(const std::string& dir);
void write_file(const std::string& path, const std::string& bytes);

// Splits console output into lines at CR LF; a missing final terminator
// leaves the rest as the last line.
std::vector<std::string> split_lines(const std::string& text);

}  // namespace ccm_test

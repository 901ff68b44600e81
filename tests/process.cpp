/*
 * Runs a program as a child process, feeds its standard input and gathers its output and its exit
 * code or signal. run_process and trace_process share start, which puts the stream files in a
 * TempDir and forks; the child goes on through exec_child, while the parent waits and reads the
 * files back with collect before the TempDir is removed. Child holds three pipes open instead, so
 * that a test can alternate send and wait_for_output and close with finish. Pipes are read to
 * their end before the wait, since a child blocked on a full pipe would not end.
 */
#include "tests/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ccm_test {
namespace {

std::string temp_file(const std::string& dir, const char* name) {
  return dir + "/" + name;
}

// In the forked child: the limits and signal actions of the options, then
// the program. Only calls that are safe between fork and exec.
// The command line that starts the program at `path` with `args`. In a cross build the
// program runs under the build's emulator: CC_MODEL_EMULATOR holds the
// emulator's command, one argument per line, and the program follows it.
// Made before the fork, so that the child only has to exec it.
class CommandLine {
 public:
  CommandLine(const std::string& path, const std::vector<std::string>& args) {
#ifdef CC_MODEL_EMULATOR
    std::istringstream emulator(CC_MODEL_EMULATOR);
    for (std::string arg; std::getline(emulator, arg);)
      if (!arg.empty()) args_.push_back(arg);
#endif
    args_.push_back(path);
    args_.insert(args_.end(), args.begin(), args.end());
    // The pointers refer to the strings inside args_, so they are taken only after the last
    // insertion; if args_ grew later, its strings could move and leave them dangling.
    for (std::string& arg : args_)
      argv_.push_back(arg.data());
    argv_.push_back(nullptr);
  }
  char* const* argv() const {
    return argv_.data();
  }

 private:
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

// Does not return: either the program replaces this process, or the child ends with 127, which the
// parent sees as its exit code. _exit skips the exit handlers and stdio buffers copied from the
// parent.
[[noreturn]] void exec_child(const CommandLine& command, const ProcessOptions& options) {
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
  // The program starts with the default actions, whatever this process set.
  signal(SIGXFSZ, SIG_DFL);
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    signal(sig, SIG_DFL);
  // An ignored signal stays ignored across exec. start and Child set SIGPIPE to SIG_IGN in the
  // parent, and the program would inherit that if the default were not restored here.
  signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
  if (options.file_size_limit >= 0) {
    rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                 static_cast<rlim_t>(options.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  if (options.address_space_limit >= 0) {
    rlimit limit{static_cast<rlim_t>(options.address_space_limit),
                 static_cast<rlim_t>(options.address_space_limit)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
  }
  for (const std::string& setting : options.environment) {
    // The split is at the first '=', so "A=b=c" sets A to "b=c"; a setting without '=' ends the
    // child.
    const std::size_t eq = setting.find('=');
    if (eq == std::string::npos ||
        setenv(setting.substr(0, eq).c_str(), setting.c_str() + eq + 1, 1) != 0)
      _exit(127);
  }
  execvp(command.argv()[0], command.argv());
  _exit(127);
}

// Makes `fd` the child's stream `target` and drops the spare descriptor. A failed open arrives
// here as -1 and ends the child, so the callers pass its result on unchecked.
void redirect(int fd, int target) {
  if (fd < 0 || dup2(fd, target) < 0) _exit(127);
  close(fd);
}

// Waits for the child and fills in how it ended.
void wait_child(pid_t pid, ProcessResult& result) {
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.max_rss_kib = usage.ru_maxrss;
}

// Appends what `fd` has to `sink`; false at its end.
bool drain(int fd, std::string& sink) {
  char buf[65536];
  for (;;) {
    // One successful read ends the call, even if more is waiting, so that pump can return to poll
    // and serve the other stream; only EINTR repeats the loop.
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      sink.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

namespace {

// A child with its standard streams set up as the options say; its output
// either in files or (kPipe) in out_pipe.
struct Started {
  pid_t pid = -1;
  // Stays -1 when there is nothing to drain, which includes kBrokenPipe, whose reading end is
  // already closed.
  int out_pipe = -1;
};

Started start(const std::string& path, const TempDir& io, const std::string& input,
              const ProcessOptions& options, bool traced) {
  const std::string in_path = temp_file(io.path(), "stdin");
  const std::string out_path = temp_file(io.path(), "stdout");
  const std::string err_path = temp_file(io.path(), "stderr");
  write_file(in_path, input);
  int in_pipe[2] = {-1, -1};
  if (options.input_through_pipe && pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
  int out_pipe[2] = {-1, -1};
  const bool piped = options.output == Output::kPipe || options.output == Output::kBrokenPipe;
  if (piped && pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  // Closed before the fork, so that no process holds a reading end and the child's write fails
  // with EPIPE or raises SIGPIPE.
  if (options.output == Output::kBrokenPipe) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }

  const CommandLine command(path, options.args);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (options.input_through_pipe) {
      // If the child kept this copy of the writing end, it would hold its own input open and not
      // see the end of file.
      close(in_pipe[1]);
      redirect(in_pipe[0], 0);
    } else {
      redirect(
          open(options.input_path.empty() ? in_path.c_str() : options.input_path.c_str(), O_RDONLY),
          0);
    }
    switch (options.output) {
      case Output::kFile:
        redirect(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        break;
      case Output::kPipe:
      case Output::kBrokenPipe:
        if (out_pipe[0] >= 0) close(out_pipe[0]);
        redirect(out_pipe[1], 1);
        break;
      case Output::kPath:
        redirect(open(options.output_path.c_str(), O_WRONLY), 1);
        break;
      case Output::kClosed:
        // The open of the error file below then gets descriptor 1, the lowest free one; redirect
        // closes it again after dup2, so standard output is still closed at exec.
        close(1);
        break;
    }
    if (options.error_path.empty())
      redirect(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    else
      redirect(open(options.error_path.c_str(), O_WRONLY), 2);
    // Makes the parent the tracer, so that a successful exec stops the child with SIGTRAP;
    // trace_process waits for that stop.
    if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    exec_child(command, options);
  }
  // While the parent held a writing end itself, its reads would not report the end of the output.
  if (piped) close(out_pipe[1]);
  if (options.input_through_pipe) {
    // The input is small: the pipe holds it all, so the write cannot wait
    // for the child. A child that has ended early makes it fail, which the
    // result then shows.
    close(in_pipe[0]);
    signal(SIGPIPE, SIG_IGN);
    for (std::string_view rest = input; !rest.empty();) {
      const ssize_t n = write(in_pipe[1], rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    close(in_pipe[1]);
  }
  return {pid, out_pipe[0]};
}

void collect(const TempDir& io, const ProcessOptions& options, ProcessResult& result) {
  if (options.output == Output::kFile) result.out = read_file(temp_file(io.path(), "stdout"));
  result.err = read_file(temp_file(io.path(), "stderr"));
}

}  // namespace

ProcessResult run_process(const std::string& path, const std::string& input,
                          const ProcessOptions& options) {
  TempDir io;
  const Started child = start(path, io, input, options, false);
  ProcessResult result;
  if (child.out_pipe >= 0) {
    while (drain(child.out_pipe, result.out)) {
    }
    close(child.out_pipe);
  }
  wait_child(child.pid, result);
  collect(io, options, result);
  return result;
}

bool tracing_supported() {
#if defined(__x86_64__)
  return true;
#else
  return false;
#endif
}

ProcessResult trace_process(
    const std::string& path, const std::string& input, const ProcessOptions& options,
    [[maybe_unused]] const std::function<TraceAction(const Syscall&)>& on_entry) {
  if (!tracing_supported()) throw std::runtime_error("tracing needs x86-64");
  if (options.output == Output::kPipe || options.output == Output::kBrokenPipe)
    throw std::runtime_error("trace_process writes the output to files");
  TempDir io;
  const Started child = start(path, io, input, options, true);
  ProcessResult result;
  int status = 0;
  // The stop after exec.
  if (waitpid(child.pid, &status, 0) != child.pid || !WIFSTOPPED(status)) {
    wait_child(child.pid, result);
    throw std::runtime_error("the child did not stop for the tracer");
  }
  // TRACESYSGOOD adds 0x80 to the signal number of a system call stop, which tells it from a real
  // SIGTRAP. EXITKILL ends the child if the tracer goes first.
  ptrace(PTRACE_SETOPTIONS, child.pid, nullptr,
         reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  bool in_call = false;
  int inject = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child.pid, nullptr, reinterpret_cast<void*>(inject)) != 0) break;
    inject = 0;
    if (waitpid(child.pid, &status, 0) != child.pid) break;
    // The waitpid above has already reaped the child, so wait_child must not run on this path, and
    // max_rss_kib keeps its 0.
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
      collect(io, options, result);
      return result;
    }
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {  // a signal on its way: deliver it
      inject = WSTOPSIG(status);
      continue;
    }
    // A call stops the child on entry and again on exit, and the two stops look alike, so this
    // flag tells them apart: two calls give true, false, true, false, and on_entry runs at the
    // first and third. Signal stops must not flip it, hence the `continue` above.
    in_call = !in_call;
    if (!in_call) continue;
#if defined(__x86_64__)
    // On entry rax no longer holds the call number, so it comes from orig_rax; the fourth argument
    // is in r10 because the syscall instruction overwrites rcx.
    user_regs_struct regs{};
    ptrace(PTRACE_GETREGS, child.pid, nullptr, &regs);
    const Syscall call{
        static_cast<long>(regs.orig_rax),
        {static_cast<long>(regs.rdi), static_cast<long>(regs.rsi), static_cast<long>(regs.rdx),
         static_cast<long>(regs.r10), static_cast<long>(regs.r8), static_cast<long>(regs.r9)}};
    const TraceAction action = on_entry(call);
    // The signal shows up as a stop of its own in a later round, and `inject` then passes it on to
    // the child.
    if (action == TraceAction::kTerminate) kill(child.pid, SIGTERM);
    if (action == TraceAction::kDetach) {
      ptrace(PTRACE_DETACH, child.pid, nullptr, nullptr);
      break;
    }
#endif
  }
  wait_child(child.pid, result);
  collect(io, options, result);
  return result;
}

char process_state(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself contain blanks or ')', so the search
  // runs from the end: in "12 (a) b) S 1" the last ')' is followed by a blank and then the state
  // S.
  const std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

Child::Child(const std::string& path, const ProcessOptions& options) {
  // A write to a child that has ended must fail here, not end the test.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  // The flag belongs to the open pipe end, so it survives fork, dup2 and exec. The parent's end
  // does not have it, and send still blocks.
  if (options.nonblocking_input && fcntl(in[0], F_SETFL, O_NONBLOCK) != 0)
    throw std::runtime_error("fcntl failed");
  const CommandLine command(path, options.args);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    redirect(in[0], 0);
    redirect(out[1], 1);
    redirect(err[1], 2);
    exec_child(command, options);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
}

Child::~Child() {
  if (in_ >= 0) close(in_);
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
  // finish sets pid_ to -1 once the child is reaped, so that a process number the system may have
  // given out again is not killed.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool Child::pump(std::chrono::milliseconds timeout) {
  // poll skips a negative descriptor and sets its revents to 0, so a stream that has ended needs
  // no case of its own.
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (out_fd_ < 0 && err_fd_ < 0) return false;
  const int n = poll(fds, 2, static_cast<int>(timeout.count()));
  if (n < 0 && errno != EINTR) throw std::runtime_error("poll failed");
  if (n <= 0) return true;
  if (fds[0].revents != 0 && !drain(out_fd_, out_)) {
    close(out_fd_);
    out_fd_ = -1;
  }
  if (fds[1].revents != 0 && !drain(err_fd_, err_)) {
    close(err_fd_);
    err_fd_ = -1;
  }
  return out_fd_ >= 0 || err_fd_ >= 0;
}

bool Child::wait_for_output(std::string_view tail, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // out_ keeps all the output read so far, so text taken in by an earlier call counts too, and
    // an empty `tail` matches at once.
    if (out_.size() >= tail.size() &&
        out_.compare(out_.size() - tail.size(), tail.size(), tail) == 0)
      return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_fd_ < 0) return false;
    pump(left);
  }
}

void Child::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(in_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot write to the child");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

ProcessResult Child::finish() {
  close(in_);
  in_ = -1;
  // pump returns true on a timeout as well, so the 60 seconds bound a single poll and not the
  // whole wait.
  while (pump(std::chrono::seconds(60))) {
  }
  ProcessResult result;
  wait_child(pid_, result);
  pid_ = -1;
  result.out = out_;
  result.err = err_;
  return result;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ccm_test_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all does not throw on a file system error, which would end the
  // program if it left a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace ccm_test

// A reader of cc_model_exact's standard output that goes away (`| head -1`)
// ends the run quietly: status 5, nothing on standard error, no temporary
// file left. The reader here is a real pipe that the test closes after the
// first line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/process.h"

namespace {

struct PipeRun {
  int status = -1;  // the exit status, -1 when a signal ended the run
  std::string first_line, err;
};

// Runs the program in `cwd` with standard output into a pipe, reads its
// first line, closes the pipe and waits for the end. Standard error goes to
// a file outside cwd.
PipeRun first_line_then_close(const std::vector<std::string>& args, const std::string& cwd) {
  PipeRun out;
  char err_name[] = "/tmp/ccm_quiet_pipe_err.XXXXXX";
  const int err_fd = ::mkstemp(err_name);
  int p[2];
  if (err_fd < 0 || ::pipe(p) != 0) {
    ADD_FAILURE() << "no pipe or error file";
    return out;
  }
  std::vector<std::string> argv_text = {CC_MODEL_EXACT_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    if (::chdir(cwd.c_str()) != 0 || ::dup2(p[1], STDOUT_FILENO) < 0 ||
        ::dup2(err_fd, STDERR_FILENO) < 0) {
      ::_exit(127);
    }
    ::close(p[0]);
    ::close(p[1]);
    ::close(err_fd);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(p[1]);
  char ch = 0;
  while (::read(p[0], &ch, 1) == 1 && ch != '\n')
    out.first_line += ch;
  ::close(p[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  out.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  ::close(err_fd);
  out.err = ccm_test::read_file(err_name);
  ::unlink(err_name);
  return out;
}

TEST(QuietPipe, AReaderThatGoesAwayEndsTheRunWithStatusFiveAndNoLine) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* first_line;  // a part of standard output's first line
  } cases[] = {
      // The CSV on standard output, far more than a pipe holds.
      {"--equation's CSV", {"--equation", "--points", "20000", "--csv", "-"}, "x,value,radius"},
      // The rows as they come: the header, then a row once its set is solved.
      {"a sweep's rows",
       {"--sweep", "gam=1:4:60", "--quantity", "U1", "--order", "5", "--terms", "5", "--jobs", "1"},
       "quantity,value,radius,"},
      // The same with a file of its own, which is then not put in place.
      {"a sweep's rows beside its CSV file",
       {"--sweep", "gam=1:4:60", "--quantity", "U1", "--order", "5", "--terms", "5", "--jobs", "1",
        "--csv", "s.csv", "--json", "s.json"},
       "quantity,value,radius,"},
      // The check's table on standard output (200 KB), by "-" and by
      // /dev/stdout.
      {"the check on -", {"--check", "-", "--points", "2000"}, "x,u,residual,residual_bound,"},
      {"the check on /dev/stdout after the report",
       {"--check", "/dev/stdout", "--points", "2000"},
       "Certified Taylor coefficients of "},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    ccm_test::TempDir dir;
    const PipeRun r = first_line_then_close(cs.args, dir.path());
    EXPECT_NE(r.first_line.find(cs.first_line), std::string::npos) << r.first_line;
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ccm_test::files_in(dir.path()).empty());
  }
}

}  // namespace

// Faults around the save, through the built program: size limits, failing
// and closed console output, odd names, long lines, non-blocking input, and a
// run ended while it writes. Each run is judged by its exit status, its first
// line on standard error and the files it leaves behind.
#if defined(_WIN32)
#include <gtest/gtest.h>

TEST(SaveFaults, NeedPosix) {
  GTEST_SKIP() << "needs POSIX: fork, ptrace, resource limits, FIFOs, /dev/full, mount namespaces "
                  "and a preloaded library; the Windows save is tested in save_windows_test.cpp";
}
#else
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/process.h"

namespace {

namespace fs = std::filesystem;
using ccm_test::files_in;
using ccm_test::Output;
using ccm_test::ProcessOptions;
using ccm_test::ProcessResult;
using ccm_test::read_file;
using ccm_test::run_process;
using ccm_test::TempDir;

const std::string kConsoleOut = "unit -1, file CONOUT$";
const std::string kPrompt = " Please enter the name of the data file:\r\n";
const std::string kQuestion =
    " Do you want to save the above coefficients? --- yes (y) or no (n)\r\n";

std::string first_line(const std::string& text) {
  return text.substr(0, text.find("\r\n"));
}

std::string error_line(int number, const std::string& message, const std::string& where) {
  return "runlib: severe (" + std::to_string(number) + "): " + message + ", " + where;
}

// A complete coefficient file: 51 records of 80 bytes, order k in record k + 1.
void expect_complete_file(const std::string& path) {
  const std::string bytes = read_file(path);
  ASSERT_EQ(bytes.size(), 4080u) << path;
  for (int k = 0; k <= 50; ++k)
    EXPECT_EQ(std::stoi(bytes.substr(80 * k + 3, 4)), k) << path;
}

struct FaultCase {
  const char* what;
  std::string input;
  ProcessOptions options;  // cwd is set to the test's directory
  int status;
  std::string first_error_line;  // "%d" stands for the test's directory
  std::vector<std::string> files_left;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.what;
}

ProcessOptions limited(off_t bytes, Output output) {
  ProcessOptions o;
  o.file_size_limit = bytes;
  o.output = output;
  return o;
}

ProcessOptions output_to(Output output, std::string path = {}) {
  ProcessOptions o;
  o.output = output;
  o.output_path = std::move(path);
  return o;
}

ProcessOptions with_sigpipe_ignored() {
  ProcessOptions o = output_to(Output::kBrokenPipe);
  o.ignore_sigpipe = true;
  return o;
}

const std::string kWriteFile = "error during write, unit 1, file %d/";
const std::string kBadName = "file name specification error, unit 1, file %d/";

const FaultCase kFaultCases[] = {
    // The limit holds for the file alone: SIGXFSZ is not ignored by this
    // harness, the program must turn it into a failed write itself.
    {"FileSizeLimitOnTheFile",
     "y\ncoef\n",
     limited(1000, Output::kPipe),
     38,
     "runlib: severe (38): " + kWriteFile + "coef",
     {}},
    // The console output is a regular file under the same limit.
    {"FileSizeLimitOnTheConsole",
     "y\ncoef\n",
     limited(1000, Output::kFile),
     38,
     error_line(38, "error during write", kConsoleOut),
     {}},
    {"ConsoleIsFull",
     "n\n",
     output_to(Output::kPath, "/dev/full"),
     38,
     error_line(38, "error during write", kConsoleOut),
     {}},
    {"ConsoleIsClosed",
     "n\n",
     output_to(Output::kClosed),
     38,
     error_line(38, "error during write", kConsoleOut),
     {}},
    {"ConsoleReaderGoneWithSigpipeIgnored",
     "n\n",
     with_sigpipe_ignored(),
     38,
     error_line(38, "error during write", kConsoleOut),
     {}},
    // The NUL is shown as \0.
    {"NulInsideTheName",
     std::string("y\nab\0cd\n", 8),
     {},
     43,
     "runlib: severe (43): " + kBadName + "ab\\0cd",
     {}},
    {"NulFirstInTheName",
     std::string("y\n\0abc\n", 7),
     {},
     43,
     "runlib: severe (43): " + kBadName + "\\0abc",
     {}},
    // Control characters of a typed name reach the console escaped: a
    // terminal escape sequence, a tab and a DEL in a missing directory.
    {"ControlCharactersOfTheNameEscaped",
     "y\nno/\x1b[2J\t\x7f\n",
     {},
     29,
     "runlib: severe (29): file not found, unit 1, file %d/no/\\x1b[2J\\x09\\x7f",
     {}},
};

class SaveFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SaveFault, EndsWithItsErrorAndLeavesNoFile) {
  const FaultCase& c = GetParam();
  TempDir dir;
  ProcessOptions options = c.options;
  options.cwd = dir.path();
  const ProcessResult run = run_process(CC_MODEL_PATH, c.input, options);
  EXPECT_EQ(run.signal, 0) << strsignal(run.signal);
  EXPECT_EQ(run.exit_code, c.status);
  std::string expected = c.first_error_line;
  const std::size_t at = expected.find("%d");
  if (at != std::string::npos) expected.replace(at, 2, fs::canonical(dir.path()).string());
  EXPECT_EQ(first_line(run.err), expected);
  EXPECT_EQ(files_in(dir.path()), c.files_left);
}

INSTANTIATE_TEST_SUITE_P(SaveFaults, SaveFault, ::testing::ValuesIn(kFaultCases),
                         [](const auto& test) { return std::string(test.param.what); });

// Whatever has the name stays as it was: error 10.
TEST(SaveFaults, ExistingNamesStayUntouched) {
  const struct {
    const char* what;
    void (*make)(const std::string& path);
  } kinds[] = {
      {"directory", [](const std::string& p) { fs::create_directory(p); }},
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"dangling link", [](const std::string& p) { fs::create_symlink("nowhere", p); }},
  };
  for (const auto& kind : kinds) {
    TempDir dir;
    kind.make(dir.path() + "/coef");
    ProcessOptions options;
    options.cwd = dir.path();
    const ProcessResult run = run_process(CC_MODEL_PATH, "y\ncoef\n", options);
    EXPECT_EQ(run.exit_code, 10) << kind.what;
    EXPECT_EQ(first_line(run.err),
              error_line(10, "cannot overwrite existing file",
                         "unit 1, file " + fs::canonical(dir.path()).string() + "/coef"))
        << kind.what;
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"coef"}) << kind.what;
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(dir.path() + "/coef"))) << kind.what;
  }
}

// Runs the body in a private mount namespace (root only), so that mounts
// made for a test vanish with it.
bool private_mounts(std::string& reason) {
  if (geteuid() != 0) {
    reason = "needs root for mounts";
    return false;
  }
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

// An existing name in a place where nothing can be created: the name is
// taken (10), not the place read-only (9), as with a plain exclusive create.
TEST(SaveFaults, ExistingFileInAReadOnlyPlace) {
  TempDir dir;
  const std::string ro = dir.path() + "/ro";
  fs::create_directory(ro);
  ccm_test::write_file(ro + "/coef", "keep");
  bool mounted = false;
  if (geteuid() == 0) {
    std::string reason;
    if (!private_mounts(reason)) GTEST_SKIP() << reason;
    ASSERT_EQ(mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    mounted = true;
    ASSERT_EQ(mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
  } else {
    ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
  }
  ProcessOptions options;
  options.cwd = dir.path();
  const ProcessResult run = run_process(CC_MODEL_PATH, "y\nro/coef\n", options);
  const ProcessResult absent = run_process(CC_MODEL_PATH, "y\nro/new\n", options);
  if (mounted) umount2(ro.c_str(), MNT_DETACH);
  EXPECT_EQ(run.exit_code, 10);
  EXPECT_EQ(first_line(run.err),
            error_line(10, "cannot overwrite existing file",
                       "unit 1, file " + fs::canonical(dir.path()).string() + "/ro/coef"));
  EXPECT_EQ(absent.exit_code, 9);
  EXPECT_EQ(read_file(ro + "/coef"), "keep");
  EXPECT_EQ(files_in(ro), std::vector<std::string>{"coef"});
}

// A file system that cannot make unnamed files (the message-queue file
// system, whose files also refuse writes): the program falls back to the
// exclusive create, and the failed write removes the file again.
TEST(SaveFaults, FallbackWithoutUnnamedFilesRemovesItsFile) {
  std::string reason;
  if (!private_mounts(reason)) GTEST_SKIP() << reason;
  // Its own message queues, so that the mount shows none of the system's.
  if (unshare(CLONE_NEWIPC) != 0) GTEST_SKIP() << std::strerror(errno);
  TempDir dir;
  if (mount("mqueue", dir.path().c_str(), "mqueue", 0, nullptr) != 0)
    GTEST_SKIP() << "no message-queue file system: " << std::strerror(errno);
  ProcessOptions options;
  options.cwd = dir.path();
  const ProcessResult run = run_process(CC_MODEL_PATH, "y\ncoef\n", options);
  const std::vector<std::string> left = files_in(dir.path());
  umount2(dir.path().c_str(), MNT_DETACH);
  EXPECT_EQ(run.exit_code, 38);
  EXPECT_EQ(first_line(run.err),
            error_line(38, "error during write", "unit 1, file " + dir.path() + "/coef"));
  EXPECT_EQ(left, std::vector<std::string>{});
}

// With SIGPIPE at its default action, a console reader that has gone ends the
// run by the signal, as for any program writing into a closed pipe.
TEST(SaveFaults, ConsoleReaderGoneEndsTheRunBySigpipe) {
  TempDir dir;
  ProcessOptions options = output_to(Output::kBrokenPipe);
  options.cwd = dir.path();
  const ProcessResult run = run_process(CC_MODEL_PATH, "n\n", options);
  EXPECT_EQ(run.signal, SIGPIPE);
  EXPECT_EQ(run.err, "");
}

// A failing standard error does not stop the run from ending with its status.
TEST(SaveFaults, FailingStandardErrorStillGivesTheStatus) {
  TempDir dir;
  ccm_test::write_file(dir.path() + "/coef", "keep");
  ProcessOptions options;
  options.cwd = dir.path();
  options.error_path = "/dev/full";
  const ProcessResult run = run_process(CC_MODEL_PATH, "y\ncoef\n", options);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_code, 10);
  EXPECT_EQ(read_file(dir.path() + "/coef"), "keep");
}

// Lines of 50 MB, the answer's and the name's (without a line end): the
// reader keeps what it needs and no more, so the peak memory of the run stays
// that of a run without them. (The input is written in pieces, so that this
// process stays small: a child's peak counts from the fork.)
TEST(SaveFaults, LongLinesDoNotGrowMemory) {
  constexpr int kMiB = 1 << 20;
  constexpr int kLineMiB = 50;
  TempDir dir, io;
  ProcessOptions options;
  options.cwd = dir.path();
  const ProcessResult plain = run_process(CC_MODEL_PATH, "n\n", options);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  options.input_path = io.path() + "/input";
  {
    std::ofstream input(options.input_path, std::ios::binary);
    const std::string answer(kMiB, 'y'), name(kMiB, 'c');
    for (int i = 0; i < kLineMiB; ++i)
      input << answer;
    input << '\n';
    for (int i = 0; i < kLineMiB; ++i)
      input << name;
    ASSERT_TRUE(input.good());
  }
  const ProcessResult run = run_process(CC_MODEL_PATH, "", options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{std::string(12, 'c')});
  EXPECT_LT(run.max_rss_kib, plain.max_rss_kib + 4096)
      << "peak " << run.max_rss_kib << " KiB against " << plain.max_rss_kib << " KiB";
}

// Waits until the child sleeps, that is, waits for input.
bool sleeps(pid_t pid) {
  for (int i = 0; i < 10000; ++i) {
    if (ccm_test::process_state(pid) == 'S') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Standard input in non-blocking mode, as a parent process may leave it:
// the program waits for each answer, also for the rest of a name typed in
// two parts, instead of taking the empty pipe for the end of input.
TEST(SaveFaults, NonBlockingInputIsWaitedFor) {
  TempDir dir;
  ProcessOptions options;
  options.cwd = dir.path();
  options.nonblocking_input = true;
  ccm_test::Child child(CC_MODEL_PATH, options);
  ASSERT_TRUE(child.wait_for_output(kQuestion)) << child.out();
  ASSERT_TRUE(sleeps(child.pid()));
  child.send("y\n");
  ASSERT_TRUE(child.wait_for_output(kPrompt)) << child.out();
  ASSERT_TRUE(sleeps(child.pid()));
  child.send("co");
  ASSERT_TRUE(sleeps(child.pid()));
  child.send("ef\n");
  const ProcessResult run = child.finish();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  expect_complete_file(dir.path() + "/coef");
}

// The true end of input at the question is still the end of input.
TEST(SaveFaults, NonBlockingInputAtItsEnd) {
  TempDir dir;
  ProcessOptions options;
  options.cwd = dir.path();
  options.nonblocking_input = true;
  ccm_test::Child child(CC_MODEL_PATH, options);
  ASSERT_TRUE(child.wait_for_output(kQuestion)) << child.out();
  const ProcessResult run = child.finish();
  EXPECT_EQ(run.exit_code, 24);
  EXPECT_EQ(first_line(run.err),
            "runlib: severe (24): end-of-file during read, unit -4, file CONIN$");
}

// A run ended by SIGTERM at any point of the save leaves either no file or
// the complete one: the name appears only once the file is whole and synced.
// The tracer stops the program at a chosen system call of the save and sends
// SIGTERM there; it takes effect as that call returns.
TEST(SaveFaults, TerminatedWhileSavingLeavesNoPartialFile) {
  if (!ccm_test::tracing_supported()) GTEST_SKIP() << "tracing needs x86-64";
  const struct {
    const char* what;
    long syscall;
    int nth;             // the nth such call of the run
    bool file_expected;  // the name holds the complete file afterwards
  } cases[] = {
      {"first record", SYS_pwrite64, 1, false},  {"record 26", SYS_pwrite64, 26, false},
      {"last record", SYS_pwrite64, 51, false},  {"file sync", SYS_fsync, 1, false},
      {"link to the name", SYS_linkat, 1, true}, {"directory sync", SYS_fsync, 2, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ProcessOptions options;
    options.cwd = dir.path();
    int seen = 0;
    ProcessResult run;
    try {
      run = ccm_test::trace_process(CC_MODEL_PATH, "y\ncoef\n", options,
                                    [&](const ccm_test::Syscall& call) {
                                      if (call.number != c.syscall || ++seen != c.nth)
                                        return ccm_test::TraceAction::kContinue;
                                      return ccm_test::TraceAction::kTerminate;
                                    });
    } catch (const std::exception& e) {
      GTEST_SKIP() << "cannot trace the program: " << e.what();
    }
    EXPECT_EQ(run.signal, SIGTERM) << c.what;
    EXPECT_EQ(run.out.find("have been saved"), std::string::npos) << c.what;
    if (c.file_expected) {
      EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"coef"}) << c.what;
      expect_complete_file(dir.path() + "/coef");
    } else {
      EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{}) << c.what;
    }
  }
}

// The order of a save: all records written, the file synced, the name linked,
// the directory synced, and only then the confirmation.
TEST(SaveFaults, ConfirmationComesAfterTheFileIsOnDisk) {
  if (!ccm_test::tracing_supported()) GTEST_SKIP() << "tracing needs x86-64";
  TempDir dir;
  ProcessOptions options;
  options.cwd = dir.path();
  std::vector<std::string> steps;
  ProcessResult run;
  try {
    run = ccm_test::trace_process(
        CC_MODEL_PATH, "y\ncoef\n", options, [&](const ccm_test::Syscall& call) {
          if (call.number == SYS_pwrite64 && (steps.empty() || steps.back() != "records"))
            steps.push_back("records");
          if (call.number == SYS_fsync) steps.push_back("sync");
          if (call.number == SYS_linkat) steps.push_back("link");
          if (call.number == SYS_write && call.args[0] == 1 && !steps.empty()) {
            steps.push_back("console");
            return ccm_test::TraceAction::kDetach;
          }
          return ccm_test::TraceAction::kContinue;
        });
  } catch (const std::exception& e) {
    GTEST_SKIP() << "cannot trace the program: " << e.what();
  }
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(steps, (std::vector<std::string>{"records", "sync", "link", "sync", "console"}));
  expect_complete_file(dir.path() + "/coef");
}

// The file systems without unnamed files, met through the preloaded library
// tests/save_shim.cpp: the save goes through a temporary name and a hard
// link, or a rename that refuses an existing name where there are no hard
// links. A run killed at any call of the save leaves at its name nothing or
// the complete file, and at most its hidden temporary file beside it.
#if defined(SAVE_SHIM_PATH)
ProcessOptions preloaded(std::vector<std::string> settings) {
  ProcessOptions o;
  o.environment = std::move(settings);
  o.environment.push_back(std::string("LD_PRELOAD=") + SAVE_SHIM_PATH);
  // The sanitizers' runtime would refuse to come after the library.
  o.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return o;
}

const std::vector<std::string> kNoUnnamed = {"CCM_SHIM_NO_UNNAMED=1"};
const std::vector<std::string> kNoLink = {"CCM_SHIM_NO_UNNAMED=1", "CCM_SHIM_NO_LINK=1"};
const std::vector<std::string> kNeither = {"CCM_SHIM_NO_UNNAMED=1", "CCM_SHIM_NO_LINK=1",
                                           "CCM_SHIM_NO_RENAME=1"};

bool is_temporary(const std::string& name) {
  return name.size() == 26 && name.rfind(".cc_model-", 0) == 0;
}
#endif

TEST(SaveFaults, KilledWhileSavingWithoutUnnamedFilesLeavesNoPartialFile) {
#if !defined(SAVE_SHIM_PATH)
  GTEST_SKIP() << "needs a preloaded library (LD_PRELOAD), which an emulator would load itself";
#else
  const struct {
    const char* what;
    const std::vector<std::string>& file_system;
    const char* kill_at;
    bool file_expected;       // the name holds the complete file afterwards
    bool temporary_expected;  // the hidden temporary file is left beside it
  } cases[] = {
      {"first record", kNoUnnamed, "pwrite:1", false, true},
      {"record 26", kNoUnnamed, "pwrite:26", false, true},
      {"last record", kNoUnnamed, "pwrite:51", false, true},
      {"file sync", kNoUnnamed, "fsync:1", false, true},
      {"link to the name", kNoUnnamed, "linkat:1", false, true},
      {"removal of the temporary name", kNoUnnamed, "unlinkat:1", true, true},
      {"directory sync", kNoUnnamed, "fsync:2", true, false},
      {"no links: record 26", kNoLink, "pwrite:26", false, true},
      {"no links: rename to the name", kNoLink, "renameat2:1", false, true},
      {"no links: directory sync", kNoLink, "fsync:2", true, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ProcessOptions options = preloaded(c.file_system);
    options.environment.push_back(std::string("CCM_SHIM_KILL=") + c.kill_at);
    options.cwd = dir.path();
    const ProcessResult run = run_process(CC_MODEL_PATH, "y\ncoef\n", options);
    EXPECT_EQ(run.signal, SIGKILL) << c.what << ": " << run.err;
    EXPECT_EQ(run.out.find("have been saved"), std::string::npos) << c.what;
    std::vector<std::string> left = files_in(dir.path());
    const auto temporary = std::find_if(left.begin(), left.end(), is_temporary);
    EXPECT_EQ(temporary != left.end(), c.temporary_expected) << c.what;
    if (temporary != left.end()) {
      EXPECT_LE(read_file(dir.path() + "/" + *temporary).size(), 4080u) << c.what;
      left.erase(temporary);
    }
    if (c.file_expected) {
      EXPECT_EQ(left, std::vector<std::string>{"coef"}) << c.what;
      expect_complete_file(dir.path() + "/coef");
    } else {
      EXPECT_EQ(left, std::vector<std::string>{}) << c.what;
    }
  }
#endif
}

// Without unnamed files, and without hard links or even a rename that
// refuses an existing name: each way saves the complete file and leaves
// nothing else, and an existing name is still error 10.
TEST(SaveFaults, SavesWithoutUnnamedFiles) {
#if !defined(SAVE_SHIM_PATH)
  GTEST_SKIP() << "needs a preloaded library (LD_PRELOAD), which an emulator would load itself";
#else
  const struct {
    const char* what;
    const std::vector<std::string>& file_system;
  } cases[] = {{"no unnamed files", kNoUnnamed},
               {"no hard links", kNoLink},
               {"no rename without replacing", kNeither}};
  for (const auto& c : cases) {
    TempDir dir;
    ProcessOptions options = preloaded(c.file_system);
    options.cwd = dir.path();
    const ProcessResult run = run_process(CC_MODEL_PATH, "y\ncoef\n", options);
    EXPECT_EQ(run.exit_code, 0) << c.what << ": " << run.err;
    EXPECT_NE(run.out.find("have been saved"), std::string::npos) << c.what;
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"coef"}) << c.what;
    expect_complete_file(dir.path() + "/coef");
    const ProcessResult again = run_process(CC_MODEL_PATH, "y\ncoef\n", options);
    EXPECT_EQ(again.exit_code, 10) << c.what;
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"coef"}) << c.what;
  }
#endif
}

}  // namespace
#endif  // _WIN32

// cc_model_exact under faults, as a child process: what stands at an output
// name, standard output that fails, signals, limits; each leaves one error
// line, a documented status and no temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "exact/output/plot.h"
#include "tests/process.h"
#include "tests/sanitizer.h"

namespace {

using ccm_test::files_in;
using ccm_test::Output;
using ccm_test::ProcessOptions;
using ccm_test::ProcessResult;

constexpr const char* kReportStart = "Certified Taylor coefficients";
constexpr const char* kCsvHeader =
    "order,uN_coefficient,radius,printed,printed_digits,bet,G,gam,S_bar,sig,pi,model\n";

ProcessResult run(const std::vector<std::string>& args, ProcessOptions options = {}) {
  options.args = args;
  return ccm_test::run_process(CC_MODEL_EXACT_PATH, "", options);
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}

// Standard output that cannot be written: status 5, one line, and no output
// file put in place (the report comes before them). A closed standard output
// does not become the CSV's temporary file. A reader that has gone (a broken
// pipe) ends the run with status 5 too, but without a line: it wanted no
// more (quiet_pipe_test.cpp closes one part way).
TEST(ExactFaults, StandardOutputThatCannotBeWritten) {
  const struct {
    std::vector<std::string> args;
    Output output;
    const char* why;
  } cases[] = {
      {{}, Output::kPath, "No space left on device"},  // /dev/full
      {{}, Output::kClosed, "Bad file descriptor"},
      {{}, Output::kBrokenPipe, "Broken pipe"},
      {{"--csv", "u.csv"}, Output::kClosed, "Bad file descriptor"},
      {{"--csv", "u.csv", "--check", "c.csv"}, Output::kBrokenPipe, "Broken pipe"},
      {{"--help"}, Output::kPath, "No space left on device"},
      {{"-h"}, Output::kClosed, "Bad file descriptor"},
      {{"--version"}, Output::kBrokenPipe, "Broken pipe"},
      {{"--sweep", "bet=0.9:0.95:2", "--quantity", "uN0", "--order", "5", "--terms", "5", "--csv",
        "u.csv"},
       Output::kPath,
       "No space left on device"},
  };
  for (const auto& cs : cases) {
    std::string name;
    for (const std::string& a : cs.args)
      name += a + " ";
    SCOPED_TRACE(name + std::to_string(static_cast<int>(cs.output)));
    ccm_test::TempDir dir;
    ProcessOptions options;
    options.cwd = dir.path();
    options.output = cs.output;
    options.output_path = "/dev/full";
    const ProcessResult r = run(cs.args, options);
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.err, cs.output == Output::kBrokenPipe
                         ? std::string()
                         : std::string("cc_model_exact: standard output: ") + cs.why + "\n");
    EXPECT_TRUE(files_in(dir.path()).empty());
  }
}

// What stands at an output name. "DIR" stands for the run's directory.
TEST(ExactFaults, WhatStandsAtTheName) {
  const struct {
    const char* name;
    std::function<void(const std::string& dir)> make;
    std::vector<std::string> args;
    int status;
    const char* err;  // after "cc_model_exact: "; empty: none
    std::function<void(const std::string& dir, const ProcessResult&)> after;
  } cases[] = {
      {"a symbolic link to /dev/null is written through",
       [](const std::string& d) { ASSERT_EQ(::symlink("/dev/null", (d + "/null").c_str()), 0); },
       {"--csv", "null"},
       0,
       "",
       [](const std::string& d, const ProcessResult&) {
         struct stat st {};
         ASSERT_EQ(::lstat((d + "/null").c_str(), &st), 0);
         EXPECT_TRUE(S_ISLNK(st.st_mode));
       }},
      {"a symbolic link to a file is refused",
       [](const std::string& d) {
         ccm_test::write_file(d + "/f", "old\n");
         ASSERT_EQ(::symlink("f", (d + "/l").c_str()), 0);
       },
       {"--csv", "l"},
       3,
       "l: a symbolic link to a file, not written (give the file's own name)",
       [](const std::string& d, const ProcessResult&) {
         EXPECT_EQ(ccm_test::read_file(d + "/f"), "old\n");
       }},
      {"a hard link is refused",
       [](const std::string& d) {
         ccm_test::write_file(d + "/f", "old\n");
         ASSERT_EQ(::link((d + "/f").c_str(), (d + "/h").c_str()), 0);
       },
       {"--check", "h"},
       3,
       "h: a file with 2 hard links, not written (replacing it would cut them off)",
       [](const std::string& d, const ProcessResult&) {
         EXPECT_EQ(ccm_test::read_file(d + "/h"), "old\n");
       }},
      {"a private file stays private",
       [](const std::string& d) {
         ccm_test::write_file(d + "/u.csv", "old\n");
         ASSERT_EQ(::chmod((d + "/u.csv").c_str(), 0600), 0);
       },
       {"--csv", "u.csv"},
       0,
       "",
       [](const std::string& d, const ProcessResult&) {
         struct stat st {};
         ASSERT_EQ(::stat((d + "/u.csv").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0600u);
         EXPECT_TRUE(starts_with(ccm_test::read_file(d + "/u.csv"), kCsvHeader));
       }},
      {"the file of standard output gets the CSV after the report",
       [](const std::string& d) { ccm_test::write_file(d + "/out", ""); },
       {"--csv", "out"},
       0,
       "",
       [](const std::string& d, const ProcessResult&) {
         const std::string out = ccm_test::read_file(d + "/out");
         EXPECT_TRUE(starts_with(out, kReportStart)) << out.substr(0, 80);
         EXPECT_NE(out.find(std::string("\n") + kCsvHeader), std::string::npos);
       }},
      {"a long name",
       [](const std::string&) {},
       {"--csv", std::string(255, 'a')},
       0,
       "",
       [](const std::string& d, const ProcessResult&) {
         EXPECT_TRUE(starts_with(ccm_test::read_file(d + "/" + std::string(255, 'a')), kCsvHeader));
       }},
      {"two names of one file",
       [](const std::string&) {},
       {"--csv", "s.csv", "--check", "./s.csv"},
       2,
       "--csv s.csv and --check ./s.csv name the same file",
       {}},
      {"two outputs on standard output",
       [](const std::string&) {},
       {"--csv", "-", "--check", "-"},
       2,
       "--csv - and --check - both write to standard output",
       {}},
      {"the CSV on standard output",
       [](const std::string&) {},
       {"--csv", "-"},
       0,
       "",
       [](const std::string&, const ProcessResult& r) {
         EXPECT_TRUE(starts_with(r.out, kCsvHeader)) << r.out.substr(0, 80);
         EXPECT_EQ(r.out.find(kReportStart), std::string::npos);
       }},
      {"the check on standard output",
       [](const std::string&) {},
       {"--check", "-", "--points", "3"},
       0,
       "",
       [](const std::string&, const ProcessResult& r) {
         EXPECT_TRUE(starts_with(r.out,
                                 "x,u,residual,residual_bound,u_printed,residual_printed,residual_"
                                 "printed_bound,bet,G,gam,S_bar,sig,pi,model\n"))
             << r.out;
         EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);
       }},
      {"a control character in an option's value",
       [](const std::string&) {},
       {"--pi", "x\ny"},
       2,
       "--pi: must be single or exact: x\\ny",
       {}},
      {"a terminal escape in a file name",
       [](const std::string&) {},
       {"--csv", "nodir/\x1b[2J"},
       3,
       "nodir/\\x1b[2J: cannot create a file in its directory: No such file or directory",
       {}},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    ccm_test::TempDir dir;
    cs.make(dir.path());
    const std::vector<std::string> before = files_in(dir.path());
    ProcessOptions options;
    options.cwd = dir.path();
    if (cs.args.size() == 2 && cs.args[1] == "out") {
      options.output = Output::kPath;
      options.output_path = dir.path() + "/out";
    }
    const ProcessResult r = run(cs.args, options);
    EXPECT_EQ(r.exit_code, cs.status);
    EXPECT_EQ(r.err, *cs.err ? std::string("cc_model_exact: ") + cs.err + "\n" : "");
    if (cs.after) cs.after(dir.path(), r);
    // Nothing but the outputs asked for, and no temporary file.
    for (const std::string& f : files_in(dir.path()))
      EXPECT_NE(f[0], '.') << f;
    if (cs.status != 0) {
      EXPECT_EQ(files_in(dir.path()), before);
    }
  }
}

// A FIFO and standard output through /dev/stdout are written in place.
TEST(ExactFaults, FifoAndDevStdout) {
  ccm_test::TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = ccm_test::read_file(fifo); });
  ProcessOptions options;
  options.cwd = dir.path();
  options.output = Output::kPipe;
  const ProcessResult r =
      run({"--csv", "fifo", "--check", "/dev/stdout", "--points", "3"}, options);
  reader.join();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(starts_with(received, kCsvHeader)) << received.substr(0, 80);
  EXPECT_TRUE(starts_with(r.out, kReportStart));
  EXPECT_NE(
      r.out.find("\nx,u,residual,residual_bound,u_printed,residual_printed,residual_printed_bound,"
                 "bet,G,gam,S_bar,sig,pi,model\n"),
      std::string::npos);
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"fifo"});
}

// '%' in a figure's name reaches the file as it is.
TEST(ExactFaults, PercentInTheFigureName) {
  if (!ccm_exact::plot_available()) GTEST_SKIP() << "this build cannot draw";
  ccm_test::TempDir dir;
  ProcessOptions options;
  options.cwd = dir.path();
  const ProcessResult r = run({"--plot", "x%n.svg", "--points", "3"}, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"x%n.svg"});
  const std::string svg = ccm_test::read_file(dir.path() + "/x%n.svg");
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

// SIGINT, SIGTERM or SIGHUP while the run computes ends it by that signal,
// with every temporary file removed.
TEST(ExactFaults, SignalsLeaveNoTemporaryFiles) {
  const bool draw = ccm_exact::plot_available();
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    ccm_test::TempDir dir;
    ProcessOptions options;
    options.cwd = dir.path();
    options.args = {"--digits", "2000", "--csv", "u.csv", "--check", "c.csv"};
    if (draw) options.args.insert(options.args.end(), {"--plot", "p.svg"});
    const std::size_t temporaries = draw ? 3 : 2;
    ccm_test::Child child(CC_MODEL_EXACT_PATH, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (files_in(dir.path()).size() < temporaries && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(files_in(dir.path()).size(), temporaries);
    ::kill(child.pid(), sig);
    const ProcessResult r = child.finish();
    EXPECT_EQ(r.signal, sig);
    EXPECT_TRUE(files_in(dir.path()).empty());
  }
}

// Every other signal whose default ends the process, from outside or as a
// fault, removes the temporary files too and then ends it by that signal;
// also in a sweep, whose threads may take it.
TEST(ExactFaults, EveryEndingSignalLeavesNoTemporaryFiles) {
  // No core files from the signals that dump one.
  const rlimit no_core = {0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
  const struct {
    int sig;
    bool sweep;
  } cases[] = {
      {SIGQUIT, false},   {SIGALRM, false}, {SIGUSR1, false}, {SIGUSR2, false}, {SIGXCPU, false},
      {SIGVTALRM, false}, {SIGPROF, false}, {SIGPWR, false},  {SIGIO, false},   {SIGRTMIN, false},
      {SIGRTMAX, false},  {SIGABRT, false}, {SIGSEGV, false}, {SIGUSR1, true},  {SIGQUIT, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sig) + (c.sweep ? " sweep" : ""));
#ifdef CCM_ADDRESS_SANITIZER
    if (c.sig == SIGSEGV) continue;  // the sanitizer's own handler reports it
#endif
    ccm_test::TempDir dir;
    ProcessOptions options;
    options.cwd = dir.path();
    options.args = {"--digits", "2000", "--csv", "u.csv", "--json", "u.json"};
    // The truncated system's sweep, as long as the single run (a sweep of u*
    // at 2000 digits ends at once: the degree they need is above the cap).
    if (c.sweep) {
      options.args.insert(options.args.end(),
                          {"--sweep", "gam=1:2:4", "--quantity", "uN0", "--jobs", "4"});
    }
    ccm_test::Child child(CC_MODEL_EXACT_PATH, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (files_in(dir.path()).size() < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::vector<std::string> seen = files_in(dir.path());
    ASSERT_EQ(seen.size(), 2u);
    // Still the temporary files: the run is computing.
    for (const std::string& name : seen)
      ASSERT_EQ(name.front(), '.') << name;
    ::kill(child.pid(), c.sig);
    const ProcessResult r = child.finish();
    EXPECT_EQ(r.signal, c.sig);
    const std::vector<std::string> left = files_in(dir.path());
    EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left.front();
  }
}

// A directory renamed while the run computes: the temporary file is made
// and removed through the directory's descriptor, so it goes from the
// renamed directory too, when the rename of the commit finds no name and
// when a signal ends the run.
TEST(ExactFaults, RenamedDirectoryKeepsNoTemporaryFile) {
  for (const int sig : {0, SIGTERM}) {
    SCOPED_TRACE(sig);
    ccm_test::TempDir dir;
    ASSERT_EQ(::mkdir((dir.path() + "/d").c_str(), 0755), 0);
    ProcessOptions options;
    options.cwd = dir.path();
    options.args = {"--digits", "150", "--csv", "d/o.csv"};
    ccm_test::Child child(CC_MODEL_EXACT_PATH, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (files_in(dir.path() + "/d").empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(files_in(dir.path() + "/d").size(), 1u);
    ASSERT_EQ(::rename((dir.path() + "/d").c_str(), (dir.path() + "/d_old").c_str()), 0);
    if (sig != 0) ::kill(child.pid(), sig);
    const ProcessResult r = child.finish();
    if (sig == 0) {
      EXPECT_EQ(r.exit_code, 3);
      EXPECT_EQ(r.err, "cc_model_exact: d/o.csv: No such file or directory\n");
    } else {
      EXPECT_EQ(r.signal, sig);
    }
    EXPECT_TRUE(files_in(dir.path() + "/d_old").empty());
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"d_old"});
  }
}

// The file size limit (SIGXFSZ ignored, EFBIG reported) and an address space
// too small for the run: one line, a status, no temporary file.
TEST(ExactFaults, LimitsOfFileSizeAndMemory) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    long file_size, address_space;
    int status;
    const char* err;
  } cases[] = {
      {"file size", {"--csv", "u.csv"}, 1000, -1, 3, "u.csv: File too large"},
      {"address space", {"--order", "200", "--csv", "u.csv"}, -1, 30000000, 6, "out of memory"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
#ifdef CCM_ADDRESS_SANITIZER
    if (cs.address_space >= 0) continue;  // the sanitizer reserves more than any such limit
#endif
    ccm_test::TempDir dir;
    ProcessOptions options;
    options.cwd = dir.path();
    options.output = Output::kPath;
    options.output_path = "/dev/null";
    options.file_size_limit = cs.file_size;
    options.address_space_limit = cs.address_space;
    const ProcessResult r = run(cs.args, options);
    EXPECT_EQ(r.exit_code, cs.status);
    EXPECT_EQ(r.err, std::string("cc_model_exact: ") + cs.err + "\n");
    EXPECT_TRUE(files_in(dir.path()).empty());
  }
}

// A sweep under an address space limit: its threads fit it (glibc's
// malloc arena of 64 MB a thread, and the stacks), so that the sets, a few
// MB each, are solved and every row written.
TEST(ExactFaults, SweepThreadsFitTheAddressSpace) {
#ifdef CCM_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer reserves more address space than any such limit";
#endif
  const struct {
    std::vector<std::string> args;
    long address_space;
    std::size_t rows;
  } cases[] = {
      {{"--sweep", "gam=1:4:30", "--quantity", "uN0", "--jobs", "15"}, 800000000, 30},
      {{"--order", "20", "--terms", "20", "--sweep", "gam=1:4:300", "--quantity", "uN0", "--jobs",
        "1024"},
       2000000000,
       300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    ccm_test::TempDir dir;
    ProcessOptions options;
    options.cwd = dir.path();
    options.address_space_limit = c.address_space;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--csv", "s.csv"});
    const ProcessResult r = run(args, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), c.rows + 1);
    EXPECT_EQ(ccm_test::read_file(dir.path() + "/s.csv"), r.out);
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"s.csv"});
  }
}

// exact/tests/output_shim.cpp fails one call of the output files: up to
// the rename the old file stays and the temporary file goes; a failed sync
// of the directory comes after the rename, so the new file is in place but
// the run says that it may not be on the disk. A file that takes the name
// between the rename and the end of the commit is not reported as ours.
TEST(ExactFaults, FailedCallsOfTheOutputFiles) {
#if !defined(OUTPUT_SHIM_PATH)
  GTEST_SKIP() << "needs a preloaded library (LD_PRELOAD), which an emulator would load itself";
#else
  const struct {
    const char* fault;
    const char* err;  // after "cc_model_exact: u.csv: "
    const char* now;  // what the name holds afterwards: "old", "new" or the planted file
  } cases[] = {
      {"write:1:28", "No space left on device", "old"},
      {"fsync:1:5", "Input/output error", "old"},
      {"rename:1:18", "Invalid cross-device link", "old"},
      {"fsync:2:5", "cannot sync its directory: Input/output error", "new"},
      {"plant:1:0", "replaced by another file during the commit", "planted"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.fault);
    ccm_test::TempDir dir;
    ccm_test::write_file(dir.path() + "/u.csv", "old\n");
    ProcessOptions options;
    options.cwd = dir.path();
    options.output = Output::kPath;
    options.output_path = "/dev/null";
    options.environment = {std::string("LD_PRELOAD=") + OUTPUT_SHIM_PATH,
                           std::string("CCM_FAIL=") + cs.fault,
                           "ASAN_OPTIONS=verify_asan_link_order=0"};
    const ProcessResult r = run({"--csv", "u.csv"}, options);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, std::string("cc_model_exact: u.csv: ") + cs.err + "\n");
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"u.csv"});
    const std::string now = ccm_test::read_file(dir.path() + "/u.csv");
    if (std::string(cs.now) == "new") {
      EXPECT_TRUE(starts_with(now, kCsvHeader));
    } else {
      EXPECT_EQ(now, std::string(cs.now) + "\n");
    }
  }
#endif
}

}  // namespace

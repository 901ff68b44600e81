// The process guards and the error lines of cc_model_exact, each run in a
// child process where it changes the process.
#include "exact/platform/guard.h"

#include <fcntl.h>
#include <flint/flint.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "exact/platform/console.h"
#include "exact/platform/output_file.h"
#include "tests/process.h"
#include "tests/sanitizer.h"

namespace {

struct ChildEnd {
  int status = -1;  // the exit status, or -1
  int signal = 0;   // the signal that ended it
  std::string err;  // what it wrote on standard error
};

// Runs `body` in a child with standard error into a file; its return value
// is the child's exit status.
ChildEnd in_child(const std::function<int()>& body) {
  ccm_test::TempDir io;
  const std::string err = io.path() + "/err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(120);
    ::_exit(body());
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  ChildEnd end;
  if (WIFEXITED(st)) end.status = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) end.signal = WTERMSIG(st);
  end.err = ccm_test::read_file(err);
  return end;
}

TEST(ErrorLine, PrintableEscapesWhatATerminalWouldNotShowAsText) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"x\ny", "x\\ny"},
      {"nodir/\x1b[2J", "nodir/\\x1b[2J"},
      {"a\tb\rc", "a\\tb\\rc"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"plain ~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./", "plain ~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"c1 \xc2\x9b", "c1 \\xc2\\x9b"},              // CSI as a UTF-8 C1 control
      {"raw \x9b", "raw \\x9b"},                     // CSI as one byte
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},  // '/' in two bytes
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
  };
  for (const auto& cs : cases)
    EXPECT_EQ(ccm_exact::printable(cs.in), cs.out) << cs.out;
}

// SIGINT, SIGTERM and SIGHUP end the process as they would, after removing
// the temporary files held at that moment; a name no longer held stays.
TEST(SignalGuard, EndingSignalsRemoveHeldTemporaryFiles) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    ccm_test::TempDir dir;
    ccm_test::write_file(dir.path() + "/kept", "x");
    const ChildEnd end = in_child([&] {
      ccm_exact::install_signal_guards();
      ccm_exact::OutputFile a, b;
      if (!a.open(dir.path() + "/a.csv").empty() || !b.open(dir.path() + "/b.svg").empty())
        return 1;
      ccm_exact::TemporaryName released;
      released.hold((dir.path() + "/kept").c_str());
      released.release();
      std::raise(sig);
      return 2;
    });
    EXPECT_EQ(end.signal, sig);
    EXPECT_EQ(ccm_test::files_in(dir.path()), std::vector<std::string>{"kept"});
  }
}

// A signal ignored before the guards are installed stays ignored; SIGPIPE
// becomes EPIPE on the write.
TEST(SignalGuard, IgnoredSignalsStayIgnoredAndBrokenPipesFailTheWrite) {
  const ChildEnd end = in_child([] {
    std::signal(SIGHUP, SIG_IGN);
    ccm_exact::install_signal_guards();
    std::raise(SIGHUP);
    int p[2];
    if (::pipe(p) != 0) return 1;
    ::close(p[0]);
    ::dup2(p[1], STDOUT_FILENO);
    const std::string error = ccm_exact::write_stdout("x\n");
    return error == "standard output: Broken pipe" ? 0 : 3;
  });
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.status, 0);
}

// A closed standard output gets /dev/null, so that the next file opened does
// not become it, and every write to it fails as on a closed descriptor.
TEST(StandardDescriptors, ClosedStandardOutputStaysClosedForWrites) {
  ccm_test::TempDir dir;
  const ChildEnd end = in_child([&] {
    ::close(STDOUT_FILENO);
    ccm_exact::open_standard_descriptors();
    if (!ccm_exact::stdout_was_closed()) return 1;
    ccm_exact::OutputFile f;
    if (!f.open(dir.path() + "/u.csv").empty()) return 2;
    if (::fcntl(STDOUT_FILENO, F_GETFD) < 0) return 3;
    if (ccm_exact::write_stdout("report\n") != "standard output: Bad file descriptor") return 4;
    if (!f.write("csv\n").empty() || !f.commit().empty()) return 5;
    return 0;
  });
  EXPECT_EQ(end.status, 0) << end.err;
  EXPECT_EQ(ccm_test::read_file(dir.path() + "/u.csv"), "csv\n");
}

// An allocation that fails inside FLINT or GMP ends the process with one
// line and the status given, and removes the temporary files.
TEST(MemoryGuard, FailedAllocationIsOneLineAndAStatus) {
#ifdef CCM_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer ends the process itself when an allocation fails";
#endif
  const std::function<void()> allocations[] = {
      [] { flint_malloc(std::size_t{1} << 32); },
      [] { flint_realloc(flint_malloc(16), std::size_t{1} << 32); },
      [] { flint_calloc(std::size_t{1} << 20, std::size_t{1} << 12); },
      [] {
        mpz_t z;
        mpz_init(z);
        mpz_realloc2(z, std::size_t{1} << 35);  // bits: 4 GiB
      },
  };
  for (std::size_t i = 0; i < std::size(allocations); ++i) {
    SCOPED_TRACE(i);
    ccm_test::TempDir dir;
    const ChildEnd end = in_child([&] {
      ccm_exact::install_memory_guard(6);
      ccm_exact::OutputFile f;
      if (!f.open(dir.path() + "/u.csv").empty()) return 1;
      const rlimit limit = {rlim_t{1} << 30, rlim_t{1} << 30};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
      allocations[i]();
      return 3;
    });
    EXPECT_EQ(end.status, 6);
    EXPECT_EQ(end.err, "cc_model_exact: out of memory\n");
    EXPECT_TRUE(ccm_test::files_in(dir.path()).empty());
  }
}

// Threads that fail an allocation at once: one line, one status.
TEST(MemoryGuard, ThreadsThatFailTogetherWriteOneLine) {
#ifdef CCM_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer ends the process itself when an allocation fails";
#endif
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const ChildEnd end = in_child([] {
      ccm_exact::install_memory_guard(6);
      constexpr int kThreads = 16;
      std::atomic<int> ready{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
          ++ready;
          while (ready.load() < kThreads) {
          }
          ccm_exact::out_of_memory(6);
        });
      }
      for (std::thread& t : threads)
        t.join();
      return 3;
    });
    EXPECT_EQ(end.status, 6);
    EXPECT_EQ(end.err, "cc_model_exact: out of memory\n");
  }
}

// Under an address space limit the threads and malloc arenas fit it: as
// many threads as fit (at least 1) then take memory side by side; without
// a limit every thread asked for.
TEST(MemoryGuard, ThreadsFitTheAddressSpace) {
#ifdef CCM_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer reserves more address space than any such limit";
#endif
  EXPECT_EQ(ccm_exact::threads_within_memory(15), 15);
  EXPECT_EQ(ccm_exact::threads_within_memory(0), 1);
  const struct {
    long limit;  // bytes of address space beyond what the child takes
    int wanted, most;
  } cases[] = {
      {800 << 20, 15, 15},
      {800 << 20, 1024, 25},
      {60 << 20, 15, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const ChildEnd end = in_child([&] {
      ccm_exact::install_memory_guard(6);
      std::FILE* statm = std::fopen("/proc/self/statm", "r");
      unsigned long pages = 0;
      if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) return 10;
      std::fclose(statm);
      const rlim_t bytes =
          static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
          static_cast<rlim_t>(c.limit);
      const rlimit limit = {bytes, bytes};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) return 11;
      const int n = ccm_exact::threads_within_memory(c.wanted);
      if (n < 1 || n > c.most) return 12;
      // Each thread takes 2 MB in small pieces, all at once.
      std::atomic<int> ready{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < n; ++t) {
        threads.emplace_back([&] {
          std::vector<void*> pieces;
          for (int k = 0; k < 512; ++k)
            pieces.push_back(flint_malloc(4096));
          ++ready;
          while (ready.load() < n) {
          }
          for (void* p : pieces)
            flint_free(p);
        });
      }
      for (std::thread& t : threads)
        t.join();
      return 0;
    });
    EXPECT_EQ(end.status, 0) << end.err;
  }
}

}  // namespace

#include "exact/platform/guard.h"

#include <fcntl.h>
#include <flint/flint.h>
#include <gmp.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exact/platform/console.h"

namespace ccm_exact {
namespace {

bool stdout_closed = false;

// The held temporary names, each relative to a directory's descriptor. A
// signal handler reads them, so they are plain arrays: a slot's name and
// descriptor are complete before its flag is set.
constexpr int kSlots = 8;
constexpr std::size_t kNameBytes = 4096;
char held_names[kSlots][kNameBytes];
int held_dirs[kSlots];
volatile sig_atomic_t held[kSlots];

// The signals sent from outside whose default action ends the process
// (SIGPIPE and SIGXFSZ aside, which are ignored), and then the real-time
// signals SIGRTMIN to SIGRTMAX.
constexpr int kExternalSignals[] = {
    SIGHUP,    SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// The faults of the process itself, which end it too.
constexpr int kFaultSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

sigset_t external_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kExternalSignals)
    sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    sigaddset(&set, sig);
  return set;
}

// Async-signal-safe: unlinkat() only.
void remove_held() {
  for (int i = 0; i < kSlots; ++i)
    if (held[i] != 0) ::unlinkat(held_dirs[i], held_names[i], 0);
}

extern "C" void on_ending_signal(int sig) {
  const int saved = errno;
  remove_held();
  // SA_RESETHAND has put back the default action and SA_NODEFER lets it
  // through at once: the process ends by this signal, as without the guard.
  ::raise(sig);
  errno = saved;
}

int memory_status = 1;
// The status of a quiet end when standard output's reader has gone; -1: not
// installed.
std::atomic<int> pipe_end_status{-1};

void* guarded_malloc(std::size_t n) {
  void* p = std::malloc(n);
  if (p == nullptr && n != 0) out_of_memory(memory_status);
  return p;
}

void* guarded_calloc(std::size_t n, std::size_t size) {
  void* p = std::calloc(n, size);
  if (p == nullptr && n != 0 && size != 0) out_of_memory(memory_status);
  return p;
}

void* guarded_realloc(void* old, std::size_t n) {
  void* p = std::realloc(old, n);
  if (p == nullptr && n != 0) out_of_memory(memory_status);
  return p;
}

void* gmp_realloc(void* old, std::size_t, std::size_t n) {
  return guarded_realloc(old, n);
}

void gmp_free(void* p, std::size_t) {
  std::free(p);
}

}  // namespace

void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is this one.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
    if (fd == 1) stdout_closed = true;
  }
}

bool stdout_was_closed() {
  return stdout_closed;
}

void install_signal_guards() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);

  struct sigaction cleanup {};
  cleanup.sa_handler = on_ending_signal;
  cleanup.sa_mask = external_signals();
  cleanup.sa_flags = SA_RESETHAND | SA_NODEFER;
  const auto guard = [&](int sig) {
    // A signal the parent made us ignore (nohup, a background job) stays
    // ignored, and one that is handled already (a sanitizer's) stays so.
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
        old.sa_handler != SIG_DFL) {
      return;
    }
    ::sigaction(sig, &cleanup, nullptr);
  };
  for (int sig : kExternalSignals)
    guard(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    guard(sig);
  for (int sig : kFaultSignals)
    guard(sig);
}

void install_memory_guard(int status) {
  memory_status = status;
  __flint_set_memory_functions(guarded_malloc, guarded_calloc, guarded_realloc, std::free);
  // MPFR and the big integers of FLINT allocate through GMP.
  mp_set_memory_functions(guarded_malloc, gmp_realloc, gmp_free);
}

void out_of_memory(int status) {
  // One line, from the first thread that gets here; the others wait for
  // the end that it brings.
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;)
      ::pause();
  }
  static const char kLine[] = "cc_model_exact: out of memory\n";
  if (::write(STDERR_FILENO, kLine, sizeof kLine - 1) < 0) {
    // Nothing more can be said; the status tells.
  }
  remove_held();
  ::_exit(status);
}

void install_quiet_pipe_end(int status) {
  pipe_end_status = status;
}

void end_if_reader_gone(int fd, int err) {
  const int status = pipe_end_status.load();
  if (status < 0 || err != EPIPE) return;
  if (fd != STDOUT_FILENO) {
    struct stat a {};
    struct stat b {};
    if (::fstat(fd, &a) != 0 || ::fstat(STDOUT_FILENO, &b) != 0 || a.st_dev != b.st_dev ||
        a.st_ino != b.st_ino) {
      return;
    }
  }
  remove_held();
  ::_exit(status);
}

int threads_within_memory(int wanted) {
  wanted = std::max(wanted, 1);
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
  // The address space the process takes now: the first field of statm, in pages.
  double used = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    unsigned long pages = 0;
    if (std::fscanf(statm, "%lu", &pages) == 1) {
      used = static_cast<double>(pages) * static_cast<double>(::sysconf(_SC_PAGESIZE));
    }
    std::fclose(statm);
  }
  const double room = static_cast<double>(limit.rlim_cur) - used;
  std::size_t stack = std::size_t{8} << 20;
#if defined(__GLIBC__)
  pthread_attr_t attr;
  if (::pthread_getattr_default_np(&attr) == 0) {
    if (::pthread_attr_getstacksize(&attr, &stack) != 0) stack = std::size_t{8} << 20;
    ::pthread_attr_destroy(&attr);
  }
#endif
  constexpr double kArena = 64.0 * (1 << 20), kWork = 8.0 * (1 << 20);
  const double fit = room / 2 / (static_cast<double>(stack) + kWork);
  const int threads = fit < 1 ? 1 : static_cast<int>(std::min(fit, static_cast<double>(wanted)));
#if defined(__GLIBC__)
  // The main arena and, in what the threads leave, at most one more per
  // thread (threads that share an arena wait for each other: 15 threads on
  // 3 arenas take three times as long as on 16).
  const double left = room - threads * (static_cast<double>(stack) + kWork);
  const double arenas = std::clamp(left / kArena, 0.0, static_cast<double>(threads));
  ::mallopt(M_ARENA_MAX, 1 + static_cast<int>(arenas));
#endif
  return threads;
}

void TimeGuard::start(double after, double late, int status, const std::string& line) {
  disarm();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
    status_ = status;
    late_ = late;
    line_ = line;
    stage_.clear();
  }
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(after));
  thread_ = std::thread([this, end] { watch(end); });
}

void TimeGuard::stage(const std::string& where) {
  std::lock_guard<std::mutex> lock(mutex_);
  stage_ = where;
}

void TimeGuard::disarm() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TimeGuard::watch(std::chrono::steady_clock::time_point end) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (wake_.wait_until(lock, end, [this] { return !armed_; })) return;
  // Still armed at the end, and no Hold: the run ends here, holding the
  // lock, so that nothing is put in place meanwhile.
  char late[32];
  std::snprintf(late, sizeof late, "%g", late_);
  const std::string line =
      "cc_model_exact: " +
      printable(line_ + (stage_.empty() ? std::string() : " in " + stage_) +
                ", at a step that the limit does not divide (ended " + late + " s after it)") +
      "\n";
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // The status tells.
  }
  remove_held();
  ::_exit(status_);
}

bool TemporaryName::hold(int dir_fd, const char* name) {
  release();
  const std::size_t n = std::strlen(name);
  if (n >= kNameBytes) return false;
  for (int i = 0; i < kSlots; ++i) {
    if (held[i] != 0) continue;
    std::memcpy(held_names[i], name, n + 1);
    held_dirs[i] = dir_fd;
    held[i] = 1;
    slot_ = i;
    return true;
  }
  return false;
}

void TemporaryName::release() {
  if (slot_ >= 0) held[slot_] = 0;
  slot_ = -1;
}

SignalBlock::SignalBlock() {
  // The faults too, as another process may send them (kill -ABRT): one that
  // the process raises itself in these few steps (abort) still ends it.
  sigset_t block = external_signals();
  for (int sig : kFaultSignals)
    sigaddset(&block, sig);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_);
}

SignalBlock::~SignalBlock() {
  ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace ccm_exact

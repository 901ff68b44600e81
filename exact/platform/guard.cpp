#include "exact/platform/guard.h"

#include <fcntl.h>
#include <flint/flint.h>
#include <gmp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ccm_exact {
namespace {

bool stdout_closed = false;

// The held temporary names. A signal handler reads them, so they are plain
// arrays: a slot's name is complete before its flag is set.
constexpr int kSlots = 8;
constexpr std::size_t kNameBytes = 4096;
char held_names[kSlots][kNameBytes];
volatile sig_atomic_t held[kSlots];

constexpr std::array<int, 3> kEndingSignals = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe: unlink() only.
void remove_held() {
  for (int i = 0; i < kSlots; ++i)
    if (held[i] != 0) ::unlink(held_names[i]);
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
  sigemptyset(&cleanup.sa_mask);
  for (int sig : kEndingSignals)
    sigaddset(&cleanup.sa_mask, sig);
  cleanup.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : kEndingSignals) {
    // A signal the parent made us ignore (nohup, a background job) stays
    // ignored.
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &cleanup, nullptr);
  }
}

void install_memory_guard(int status) {
  memory_status = status;
  __flint_set_memory_functions(guarded_malloc, guarded_calloc, guarded_realloc, std::free);
  // MPFR and the big integers of FLINT allocate through GMP.
  mp_set_memory_functions(guarded_malloc, gmp_realloc, gmp_free);
}

void out_of_memory(int status) {
  static const char kLine[] = "cc_model_exact: out of memory\n";
  if (::write(STDERR_FILENO, kLine, sizeof kLine - 1) < 0) {
    // Nothing more can be said; the status tells.
  }
  remove_held();
  ::_exit(status);
}

bool TemporaryName::hold(const char* name) {
  release();
  const std::size_t n = std::strlen(name);
  if (n >= kNameBytes) return false;
  for (int i = 0; i < kSlots; ++i) {
    if (held[i] != 0) continue;
    std::memcpy(held_names[i], name, n + 1);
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
  sigset_t block;
  sigemptyset(&block);
  for (int sig : kEndingSignals)
    sigaddset(&block, sig);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_);
}

SignalBlock::~SignalBlock() {
  ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace ccm_exact

// A library preloaded into the program (LD_PRELOAD) that makes the save meet
// the file systems the tests cannot mount, and kills the program at a chosen
// call of the save:
//   CCM_SHIM_NO_UNNAMED=1  an O_TMPFILE open fails with EOPNOTSUPP (vfat, NFS)
//   CCM_SHIM_NO_LINK=1     linkat fails with EPERM (no hard links)
//   CCM_SHIM_NO_RENAME=1   renameat2 fails with EINVAL (no RENAME_NOREPLACE)
//   CCM_SHIM_KILL=pwrite:26  SIGKILL on entry to the 26th pwrite (also fsync,
//                            linkat, renameat2, unlinkat)
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool enabled(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// Counts the calls of `call` and kills the process at the one CCM_SHIM_KILL
// names.
void maybe_kill(const char* call) {
  static int counts[8];
  static const char* const kCalls[8] = {"pwrite", "fsync", "linkat", "renameat2", "unlinkat"};
  const char* plan = std::getenv("CCM_SHIM_KILL");
  if (plan == nullptr) return;
  const char* colon = std::strchr(plan, ':');
  if (colon == nullptr) return;
  for (int i = 0; kCalls[i] != nullptr; ++i) {
    if (std::strcmp(kCalls[i], call) != 0) continue;
    ++counts[i];
    if (std::strncmp(plan, call, static_cast<std::size_t>(colon - plan)) == 0 &&
        std::strlen(call) == static_cast<std::size_t>(colon - plan) &&
        counts[i] == std::atoi(colon + 1))
      kill(getpid(), SIGKILL);
  }
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int open_at(const char* which, int dirfd, const char* path, int flags, mode_t mode) {
  if (enabled("CCM_SHIM_NO_UNNAMED") && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return next<int (*)(int, const char*, int, ...)>(which)(dirfd, path, flags, mode);
}

}  // namespace

extern "C" {

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const auto mode = static_cast<mode_t>(va_arg(args, unsigned));
  va_end(args);
  return open_at("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const auto mode = static_cast<mode_t>(va_arg(args, unsigned));
  va_end(args);
  return open_at("openat64", dirfd, path, flags, mode);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  maybe_kill("pwrite");
  return next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
  maybe_kill("pwrite");
  return next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, buf, count, offset);
}

int fsync(int fd) {
  maybe_kill("fsync");
  return next<int (*)(int)>("fsync")(fd);
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
  maybe_kill("linkat");
  if (enabled("CCM_SHIM_NO_LINK")) {
    errno = EPERM;
    return -1;
  }
  return next<int (*)(int, const char*, int, const char*, int)>("linkat")(olddirfd, oldpath,
                                                                          newdirfd, newpath, flags);
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
              unsigned flags) {
  maybe_kill("renameat2");
  if (enabled("CCM_SHIM_NO_RENAME")) {
    errno = EINVAL;
    return -1;
  }
  return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
      olddirfd, oldpath, newdirfd, newpath, flags);
}

int unlinkat(int dirfd, const char* path, int flags) {
  maybe_kill("unlinkat");
  return next<int (*)(int, const char*, int)>("unlinkat")(dirfd, path, flags);
}

}  // extern "C"

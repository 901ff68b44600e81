/*
 * Loops around write, pwrite and read that sort failures by errno: EINTR repeats the call at once,
 * a would-block error in write_all and read_some first sleeps in poll, and other errors reach the
 * caller.
 */
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "common/fd_io.h"

namespace ccm {
namespace {

bool would_block(int errnum) {
  return errnum == EAGAIN || errnum == EWOULDBLOCK;
}

// Waits until `fd` is ready for `events` (or has failed, which the next call
// then reports).
void wait_for(int fd, short events) {
  pollfd p{fd, events, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (would_block(errno)) {
        wait_for(fd, POLLOUT);
        continue;
      }
      return false;
    }
    // A zero count sets no errno and would repeat forever, so it becomes EIO.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool write_all_at(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    // Keeps offset in step with the bytes left: after 3 of 10 bytes at 100, the other 7 go to 103.
    offset += n;
  }
  return true;
}

ssize_t read_some(int fd, char* buf, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buf, size);
    // A short count is returned as it is, without filling buf.
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (!would_block(errno)) return -1;
    wait_for(fd, POLLIN);
  }
}

void ignore_file_size_signal() {
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace ccm

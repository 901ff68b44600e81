// The console on Windows: the standard handles, read and written with
// ReadFile and WriteFile, which translate nothing (the C runtime's text mode
// would turn each CR LF record into CR CR LF).
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "common/fd_io.h"

namespace ccm {
namespace {

// The handle of standard input, output or error; nullptr for another
// descriptor or where the program was started without that handle.
HANDLE standard_handle(int fd) {
  DWORD which = 0;
  switch (fd) {
    case 0:
      which = STD_INPUT_HANDLE;
      break;
    case 1:
      which = STD_OUTPUT_HANDLE;
      break;
    case 2:
      which = STD_ERROR_HANDLE;
      break;
    default:
      return nullptr;
  }
  const HANDLE h = GetStdHandle(which);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// At most this much per call, which a DWORD count holds.
constexpr std::size_t kChunk = std::size_t{1} << 20;

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  const HANDLE h = standard_handle(fd);
  if (h == nullptr) {
    errno = EBADF;
    return false;
  }
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min(bytes.size(), kChunk));
    if (!WriteFile(h, bytes.data(), size, &written, nullptr)) {
      const DWORD error = GetLastError();
      errno = error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ? EPIPE : EIO;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

ssize_t read_some(int fd, char* buf, std::size_t size) {
  const HANDLE h = standard_handle(fd);
  if (h == nullptr) {
    errno = EBADF;
    return -1;
  }
  // A console gives a line at a time, and no bytes at a Ctrl+Z at the start
  // of a line; a pipe whose writer has gone fails with ERROR_BROKEN_PIPE; a
  // file gives no bytes at its end. Each of those ends the input.
  DWORD got = 0;
  if (!ReadFile(h, buf, static_cast<DWORD>(std::min(size, kChunk)), &got, nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
  }
  return static_cast<ssize_t>(got);
}

void ignore_file_size_signal() {
  // Windows has no file size signal: a write beyond a quota simply fails.
}

}  // namespace ccm

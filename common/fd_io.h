// Reads and writes on file descriptors that see a call through: interrupted
// calls are repeated, short writes continued, and a descriptor in
// non-blocking mode is waited for (poll) instead of failing with EAGAIN. On
// Windows (fd_io_windows.cpp) descriptors 0, 1 and 2 are the standard
// handles, read and written as they are.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace ccm {

// Writes all of `bytes`; false on failure, with errno set.
bool write_all(int fd, std::string_view bytes);

#if !defined(_WIN32)
// Writes all of `bytes` at `offset`; false on failure, with errno set.
bool write_all_at(int fd, std::string_view bytes, off_t offset);
#endif

// Reads up to `size` bytes: their count, 0 at the end of input, -1 on a
// failure (errno set).
ssize_t read_some(int fd, char* buf, std::size_t size);

// From now on a write beyond the file size limit fails with EFBIG, like any
// failed write, instead of ending the program by SIGXFSZ.
void ignore_file_size_signal();

}  // namespace ccm

// A new file that is either complete and on disk under its name, or absent.
//
// The file is made in its directory without a name (O_TMPFILE), written,
// synced, and only then linked to the name; the link fails where the name is
// taken, exactly as an exclusive create would. Where the unnamed create fails
// (a file system without unnamed files, a platform without O_TMPFILE, or any
// other reason), the file is written and synced under a random hidden name in
// the same directory instead, then linked to the name (or, where the file
// system has no hard links, renamed to it with RENAME_NOREPLACE), and the
// hidden name removed. Only where the file system has neither is the file
// created under its name with O_CREAT | O_EXCL, and a failure removes it
// again. A removal happens only if the name still holds this very file (same
// device and inode), and through the directory opened at the start, so that a
// path changed meanwhile cannot lead it elsewhere. Every way, the directory
// is synced after the name appears.
//
// The errors are those that the plain O_CREAT | O_EXCL open at the name
// would have met: an existing name (any kind of file, a link too) is
// IoError::kFileExists even where the directory is read-only.
//
// On Windows (new_file_windows.cpp) there is one way, whatever `creation`
// says: under a hidden temporary name, flushed, then moved to the name
// without replacing anything; a name Windows cannot hold (<>:"|?*, control
// characters, device names such as CON or nul.txt) is IoError::kBadFileName.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/io_error.h"

namespace ccm {

enum class Creation {
  kUnnamedFirst,    // unnamed, then linked; the ways below where unsupported
  kTemporaryFirst,  // under a temporary name, then linked (the fallback)
  kNamedAtOnce,     // under its name from the start (the last resort, for tests)
};

// Called before the write of each record with its index; a false return makes
// that write fail (tests use it to meddle between the create and the write).
using BeforeWrite = std::function<bool(std::size_t index)>;

#if defined(_WIN32)
// The error for a Windows error code of a failed create or move.
//   windows_open_error(ERROR_FILE_EXISTS) -> IoError::kFileExists
//   windows_open_error(ERROR_ACCESS_DENIED) -> IoError::kOpenFailure
IoError windows_open_error(unsigned long code);
#else
// The error for an errno value of a failed create or link.
//   open_error(EEXIST) -> IoError::kFileExists     open_error(EMFILE) -> IoError::kOpenFailure
IoError open_error(int errnum);
#endif

// A name as the error lines show it. POSIX: a relative name joined to the
// current directory with a slash, an absolute one unchanged. Windows: the
// full path as GetFullPathNameW writes it, in UTF-8.
//   full_path("c.txt") in /tmp -> "/tmp/c.txt"   in C:\tmp -> "C:\tmp\c.txt"
std::string full_path(std::string_view name);

// Creates the new file `name` (relative to the current directory, or
// absolute) holding the records back to back, each at its own offset, and
// syncs it. An empty name, or one holding a NUL, is IoError::kBadFileName.
std::optional<IoError> create_new_file(const std::string& name,
                                       std::span<const std::string> records,
                                       Creation creation = Creation::kUnnamedFirst,
                                       const BeforeWrite& before_write = {});

}  // namespace ccm

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

#include "common/fd_io.h"
#include "save/new_file.h"

namespace ccm {
namespace {

// Opens a directory only to work relative to it, where it cannot be read.
#if defined(O_PATH)
constexpr int kSearchOnly = O_PATH;
#elif defined(O_SEARCH)
constexpr int kSearchOnly = O_SEARCH;
#else
constexpr int kSearchOnly = O_RDONLY;
#endif

// Owns an open file descriptor; close() reports the result of closing.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  bool close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

// The name split into its directory and its last component, as the kernel's
// path walk sees them: "a/b" -> "a", "b"; "b" -> ".", "b"; "/" -> "/", ".".
// A name that ends in a slash after a component other than . or .. cannot
// be created as a file (EISDIR, once the directory has been found).
struct Target {
  std::string dir;
  std::string base;
  bool names_a_directory = false;
};

Target split(std::string_view name) {
  const std::size_t last = name.find_last_not_of('/');
  if (last == std::string_view::npos) return {"/", ".", false};
  const std::string_view path = name.substr(0, last + 1);
  const std::size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string_view dir = ".";
  if (slash != std::string_view::npos) {
    const std::size_t dir_end = path.find_last_not_of('/', slash);
    dir = dir_end == std::string_view::npos ? "/" : path.substr(0, dir_end + 1);
  }
  return {std::string(dir), std::string(base),
          last + 1 < name.size() && base != "." && base != ".."};
}

// The directory of the file, opened once: every later step works relative to
// it. `readable` tells whether it can also be synced.
struct Directory {
  FileDescriptor fd;
  bool readable = false;
};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the name if, and only if, it still holds the file `own`.
void remove_own(const Directory& dir, const std::string& base, const struct stat& own) {
  struct stat now;
  if (::fstatat(dir.fd.get(), base.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, own))
    ::unlinkat(dir.fd.get(), base.c_str(), 0);
}

// Makes the new name durable. A file system without directory sync (EINVAL)
// has nothing to sync; a directory that cannot be read cannot be synced, so
// the file is synced once more, which on journalling file systems also
// commits its new name.
bool sync_name(const Directory& dir, int file) {
  if (!dir.readable) return ::fsync(file) == 0;
  return ::fsync(dir.fd.get()) == 0 || errno == EINVAL;
}

bool write_records(int fd, std::span<const std::string> records, const BeforeWrite& before_write) {
  off_t offset = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (before_write && !before_write(k)) return false;
    if (!write_all_at(fd, records[k], offset)) return false;
    offset += static_cast<off_t>(records[k].size());
  }
  return true;
}

// The last resort: created under its name, removed again after a failure.
std::optional<IoError> create_named(const Directory& dir, const std::string& base,
                                    std::span<const std::string> records,
                                    const BeforeWrite& before_write) {
  // O_EXCL: never overwrite a file, never follow a link planted at the name.
  FileDescriptor file(
      ::openat(dir.fd.get(), base.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (file.get() < 0) return open_error(errno);
  struct stat own;
  const bool known = ::fstat(file.get(), &own) == 0;
  const bool done = write_records(file.get(), records, before_write) && ::fsync(file.get()) == 0 &&
                    sync_name(dir, file.get());
  if (file.close() && done) return std::nullopt;
  if (known) remove_own(dir, base, own);
  return IoError::kWriteError;
}

// A hidden name with 64 random bits, which nobody else knows: ".cc_model-" and
// 16 hex digits.
std::string temporary_name() {
  std::random_device random;
  const std::uint64_t bits = (std::uint64_t{random()} << 32) ^ random();
  char name[32];
  std::snprintf(name, sizeof name, ".cc_model-%016llx", static_cast<unsigned long long>(bits));
  return name;
}

enum class Naming { kDone, kFailed, kUnsupported };

// Gives the file at `temp` the name `base`, never replacing what is there: a
// hard link (EEXIST where the name is taken), then the temporary name
// removed; or, where the file system has no hard links, a rename that
// refuses an existing name. kUnsupported where it has neither.
Naming name_temporary(const Directory& dir, const std::string& temp, const std::string& base,
                      const struct stat& own) {
  if (::linkat(dir.fd.get(), temp.c_str(), dir.fd.get(), base.c_str(), 0) == 0) {
    remove_own(dir, temp, own);
    return Naming::kDone;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return Naming::kFailed;
#if defined(RENAME_NOREPLACE)
  if (::renameat2(dir.fd.get(), temp.c_str(), dir.fd.get(), base.c_str(), RENAME_NOREPLACE) == 0)
    return Naming::kDone;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return Naming::kFailed;
#endif
  return Naming::kUnsupported;
}

// The fallback where no unnamed file can be made: written and synced under a
// temporary name in the same directory, then given its name. The name never
// shows a partial file; a kill can leave only the temporary file behind.
std::optional<IoError> create_temporary(const Directory& dir, const std::string& base,
                                        std::span<const std::string> records,
                                        const BeforeWrite& before_write) {
  FileDescriptor file;
  std::string temp;
  for (int attempt = 0; attempt < 8 && file.get() < 0; ++attempt) {
    temp = temporary_name();
    file.reset(::openat(dir.fd.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.get() < 0 && errno != EEXIST) break;
  }
  if (file.get() < 0) return open_error(errno);
  struct stat own;
  if (::fstat(file.get(), &own) != 0) {
    // Without its identity the temporary file could not be told from one put
    // in its place, so it is not written at all.
    ::unlinkat(dir.fd.get(), temp.c_str(), 0);
    return IoError::kWriteError;
  }
  if (!write_records(file.get(), records, before_write) || ::fsync(file.get()) != 0) {
    remove_own(dir, temp, own);
    return IoError::kWriteError;
  }
  switch (name_temporary(dir, temp, base, own)) {
    case Naming::kDone:
      break;
    case Naming::kFailed: {
      const int errnum = errno;
      remove_own(dir, temp, own);
      return open_error(errnum);
    }
    case Naming::kUnsupported:
      remove_own(dir, temp, own);
      file.close();
      return create_named(dir, base, records, before_write);
  }
  const bool synced = sync_name(dir, file.get());
  if (file.close() && synced) return std::nullopt;
  remove_own(dir, base, own);
  return IoError::kWriteError;
}

#if defined(O_TMPFILE)
// Gives the unnamed file its name; fails with EEXIST where the name is taken.
int link_unnamed(int file, const Directory& dir, const std::string& base) {
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", file);
  if (::linkat(AT_FDCWD, self, dir.fd.get(), base.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return -1;
  return ::linkat(file, "", dir.fd.get(), base.c_str(), AT_EMPTY_PATH);  // no /proc
}

// Written and synced without a name, then linked: the name never shows a
// partial file. Nothing is left to remove when a step before the link fails.
std::optional<IoError> create_unnamed(int fd, const Directory& dir, const std::string& base,
                                      std::span<const std::string> records,
                                      const BeforeWrite& before_write) {
  FileDescriptor file(fd);
  if (!write_records(file.get(), records, before_write) || ::fsync(file.get()) != 0)
    return IoError::kWriteError;
  if (link_unnamed(file.get(), dir, base) != 0) return open_error(errno);
  struct stat own;
  const bool known = ::fstat(file.get(), &own) == 0;
  const bool synced = sync_name(dir, file.get());
  if (file.close() && synced) return std::nullopt;
  if (known) remove_own(dir, base, own);
  return IoError::kWriteError;
}
#endif

}  // namespace

IoError open_error(int errnum) {
  switch (errnum) {
    case EEXIST:
      return IoError::kFileExists;
    case EACCES:
    case EPERM:
    case EROFS:
      return IoError::kPermissionDenied;
    case ENOENT:
    case ENOTDIR:
      return IoError::kFileNotFound;
    case ENXIO:
    case ENODEV:
      return IoError::kNoSuchDevice;
    case ENAMETOOLONG:
    case EINVAL:
      return IoError::kBadFileName;
    default:
      return IoError::kOpenFailure;
  }
}

std::string full_path(std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  std::error_code ec;
  std::string dir = std::filesystem::current_path(ec).string();
  if (ec) return std::string(name);
  if (dir.back() != '/') dir += '/';
  return dir + std::string(name);
}

std::optional<IoError> create_new_file(const std::string& name,
                                       std::span<const std::string> records, Creation creation,
                                       const BeforeWrite& before_write) {
  if (name.empty() || name.find('\0') != std::string::npos) return IoError::kBadFileName;
  ignore_file_size_signal();  // a write beyond the size limit fails with EFBIG
  const Target target = split(name);

  Directory dir;
  dir.fd.reset(::open(target.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  dir.readable = dir.fd.get() >= 0;
  if (!dir.readable && errno == EACCES)  // may be searchable and writable all the same
    dir.fd.reset(::open(target.dir.c_str(), kSearchOnly | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd.get() < 0) return open_error(errno);

  // What the exclusive create would meet at the name before creating
  // anything: a name already there (whatever the directory's permissions),
  // a directory that cannot be searched, a component that is too long.
  struct stat existing;
  if (::fstatat(dir.fd.get(), target.base.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!target.names_a_directory) return IoError::kFileExists;
  } else if (errno != ENOENT) {
    return open_error(errno);
  }
  if (target.names_a_directory) return open_error(EISDIR);

  if (creation == Creation::kNamedAtOnce)
    return create_named(dir, target.base, records, before_write);
#if defined(O_TMPFILE)
  if (creation == Creation::kUnnamedFirst) {
    const int fd = ::openat(dir.fd.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) return create_unnamed(fd, dir, target.base, records, before_write);
    // The file system cannot make an unnamed file here (EOPNOTSUPP, or
    // EISDIR from a kernel without O_TMPFILE), or refuses it for a reason that
    // the exclusive create may report differently (procfs says EACCES where
    // the create says ENOENT): the create under a temporary name decides.
  }
#endif
  return create_temporary(dir, target.base, records, before_write);
}

}  // namespace ccm

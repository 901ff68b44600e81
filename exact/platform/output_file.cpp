#include "exact/platform/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/fd_io.h"

namespace ccm_exact {
namespace {

constexpr std::size_t kNameMax = 255;  // bytes of one name in a directory
constexpr std::size_t kRandomChars = 6;

struct Split {
  std::string dir, base;
};

Split split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Standard output or error, when `st` is the file it writes to.
int standard_descriptor_of(const struct stat& st) {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat s {};
    if (::fstat(fd, &s) == 0 && same_inode(s, st)) return fd;
  }
  return -1;
}

bool writable_in_place(mode_t mode) {
  return S_ISCHR(mode) || S_ISFIFO(mode);
}

// Why a name is not written, for what stands there.
std::string refused(const std::string& path, const struct stat& st, bool through_link) {
  const char* what = S_ISDIR(st.st_mode)    ? "a directory"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                     : S_ISBLK(st.st_mode)  ? "a block device"
                                            : "neither a file nor a device";
  return path + ": " + (through_link ? "a symbolic link to " : "") + what +
         ", not written (a regular file, a character device or a FIFO is)";
}

// Six letters or digits, from the kernel's random source where it has one.
std::string random_suffix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[kRandomChars] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned long state = static_cast<unsigned long>(::getpid());
    for (unsigned char& b : bytes) {
      state = state * 6364136223846793005UL + 1442695040888963407UL;
      b = static_cast<unsigned char>(state >> 56);
    }
  }
  std::string out;
  for (unsigned char b : bytes)
    out += kChars[b % (sizeof kChars - 1)];
  return out;
}

// ".NAME." of ".NAME.XXXXXX", the temporary file's name in the directory of
// the name: without '%', and short enough for a directory entry however long
// NAME is.
std::string temporary_stem(const std::string& base) {
  std::string stem = base.substr(0, kNameMax - 2 - kRandomChars);
  for (char& ch : stem)
    if (ch == '%') ch = '_';
  return "." + stem + ".";
}

// The name of an open descriptor that holds no '%', for writers that open
// files by name and expand '%' in it.
std::string name_without_percent(const std::string& name, int fd) {
  if (name.find('%') == std::string::npos) return name;
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  if (temp_fd_ >= 0) ::close(temp_fd_);
  fd_ = temp_fd_ = -1;
  if (!temp_.empty()) {
    // Through the directory's descriptor: the file goes even where the
    // directory has been renamed since.
    SignalBlock block;
    if (dir_fd_ >= 0) {
      ::unlinkat(dir_fd_, temp_base_.c_str(), 0);
    } else {
      ::unlink(temp_.c_str());
    }
    held_.release();
  }
  // The descriptor is closed only once no held name refers to it.
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
  temp_.clear();
  temp_base_.clear();
  writer_.clear();
  buffer_.clear();
}

std::string OutputFile::fail(int err) {
  discard();
  return (stdout_ ? std::string("standard output") : path_) + ": " + std::strerror(err);
}

std::string OutputFile::open(const std::string& path, bool by_name) {
  discard();
  path_ = path;
  in_place_ = stdout_ = false;
  if (path == "-") {
    stdout_ = true;
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return fail(errno);
    return open_in_place(fd, by_name);
  }
  const Split parts = split(path);
  dir_ = parts.dir;
  if (parts.base.empty()) return path + ": not a file name";

  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return open_replaced(nullptr);
    return path + ": " + std::strerror(errno);
  }
  const bool link = S_ISLNK(st.st_mode);
  if (link && ::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return path + ": a symbolic link to nothing, not written";
    return path + ": " + std::strerror(errno);
  }
  // The file of standard output or error is written through that
  // descriptor: a new file at its name would not be the one it writes to,
  // and a second opening would write over it from its start.
  if (const int standard = standard_descriptor_of(st); standard >= 0) {
    const int fd = ::fcntl(standard, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return fail(errno);
    return open_in_place(fd, by_name);
  }
  if (S_ISREG(st.st_mode)) {
    if (link) return path + ": a symbolic link to a file, not written (give the file's own name)";
    if (st.st_nlink > 1) {
      return path + ": a file with " + std::to_string(st.st_nlink) +
             " hard links, not written (replacing it would cut them off)";
    }
    return open_replaced(&st);
  }
  if (!writable_in_place(st.st_mode)) return refused(path, st, link);
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  // What was opened is still a device or a FIFO, not a file put there since.
  if (::fstat(fd, &st) != 0 || !writable_in_place(st.st_mode)) {
    ::close(fd);
    return path + ": changed while it was opened, not written";
  }
  return open_in_place(fd, by_name);
}

std::string OutputFile::open_replaced(const struct stat* existing) {
  const Split parts = split(path_);
  const std::string stem = temporary_stem(parts.base);
  const std::size_t slash = path_.rfind('/');
  const std::string dir_prefix = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  // The directory as it is now: the temporary file is made, and removed,
  // relative to it (O_PATH: a directory without read permission will do).
  dir_fd_ = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) {
    return path_ + ": cannot create a file in its directory: " + std::strerror(errno);
  }
  {
    SignalBlock block;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      std::string base = stem + random_suffix();
      // 0666 less the umask, as for any new file.
      fd_ = ::openat(dir_fd_, base.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        temp_base_ = base;
        temp_ = dir_prefix + base;
        held_.hold(dir_fd_, temp_base_.c_str());
      } else if (errno != EEXIST) {
        return path_ + ": cannot create a file in its directory: " + std::strerror(errno);
      }
    }
  }
  if (fd_ < 0) return path_ + ": cannot create a file in its directory: " + std::strerror(EEXIST);
  writer_ = name_without_percent(temp_, fd_);
  if (existing != nullptr) {
    // The owner first: a change of owner clears the set-user-ID bits that
    // the mode then puts back. A user who may not give the file away keeps
    // it, with the group where that is allowed.
    if (::fchown(fd_, existing->st_uid, existing->st_gid) != 0) {
      if (::fchown(fd_, static_cast<uid_t>(-1), existing->st_gid) != 0) {
        // Ours, then, like any new file of this user.
      }
    }
    if (::fchmod(fd_, existing->st_mode & 07777) != 0) return fail(errno);
  }
  return "";
}

std::string OutputFile::open_in_place(int fd, bool by_name) {
  fd_ = fd;
  in_place_ = true;
  if (!by_name) return "";
  const char* tmpdir = std::getenv("TMPDIR");
  std::string name = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                     "/cc_model_exact.XXXXXX";
  SignalBlock block;
  temp_fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (temp_fd_ < 0) {
    return path_ + ": cannot create a temporary file in " + split(name).dir + ": " +
           std::strerror(errno);
  }
  temp_ = name;
  held_.hold(temp_.c_str());
  writer_ = name_without_percent(temp_, temp_fd_);
  return "";
}

std::string OutputFile::write(std::string_view bytes) {
  if (fd_ < 0) return path_ + ": not open";
  if (in_place_) {
    buffer_.append(bytes);
    return "";
  }
  if (!ccm::write_all(fd_, bytes)) return fail(errno);
  return "";
}

std::string OutputFile::commit() {
  if (fd_ < 0) return path_ + ": not open";
  const std::string error = in_place_ ? commit_in_place() : commit_replaced();
  discard();
  return error;
}

std::string OutputFile::commit_in_place() {
  if (temp_fd_ >= 0) {
    // What the writer put into the temporary file goes after the bytes
    // written here.
    char chunk[65536];
    off_t at = 0;
    for (;;) {
      const ssize_t n = ::pread(temp_fd_, chunk, sizeof chunk, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(errno);
      if (n == 0) break;
      buffer_.append(chunk, static_cast<std::size_t>(n));
      at += n;
    }
  }
  // A standard output closed at the start holds /dev/null, which takes
  // anything.
  if (stdout_ && stdout_was_closed()) return fail(EBADF);
  if (!ccm::write_all(fd_, buffer_)) {
    const int err = errno;
    end_if_reader_gone(fd_, err);  // "-" or /dev/stdout whose reader has gone
    return fail(err);
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail(errno);
  return "";
}

std::string OutputFile::commit_replaced() {
  // fsync reaches what other writers put into the file by its name, too.
  struct stat own {};
  if (::fsync(fd_) != 0 || ::fstat(fd_, &own) != 0) return fail(errno);
  {
    // Our own file (through the directory's descriptor) to the name as it
    // resolves now: where the directory has been renamed, the name is not
    // there and the file stays ours to remove.
    SignalBlock block;
    if (::renameat(dir_fd_, temp_base_.c_str(), AT_FDCWD, path_.c_str()) != 0) return fail(errno);
    held_.release();
    temp_.clear();
    temp_base_.clear();
  }
  // The rename reaches the disk with the directory. A file system that
  // cannot sync a directory (EINVAL) has nothing more to do; a directory
  // that cannot be read cannot be synced, so the file is synced once more,
  // which on journalling file systems also commits its new name.
  const int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool synced = false;
  int err = 0;
  if (dfd >= 0) {
    synced = ::fsync(dfd) == 0 || errno == EINVAL;
    err = errno;
    ::close(dfd);
  } else if (errno == EACCES) {
    synced = ::fsync(fd_) == 0;
    err = errno;
  } else {
    err = errno;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && synced) {
    synced = false;
    err = errno;
  }
  if (!synced) return path_ + ": cannot sync its directory: " + std::strerror(err);
  // Success only when the name holds the file written here.
  struct stat now {};
  if (::lstat(path_.c_str(), &now) != 0 || !same_inode(now, own)) {
    return path_ + ": replaced by another file during the commit";
  }
  return "";
}

bool same_output(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  const bool has_a = ::stat(a.c_str(), &sa) == 0, has_b = ::stat(b.c_str(), &sb) == 0;
  if (has_a || has_b) return has_a && has_b && same_inode(sa, sb);
  const Split pa = split(a), pb = split(b);
  if (pa.base != pb.base) return false;
  return ::stat(pa.dir.c_str(), &sa) == 0 && ::stat(pb.dir.c_str(), &sb) == 0 && same_inode(sa, sb);
}

std::string same_output_error(const std::vector<NamedOutput>& outputs) {
  for (auto a = outputs.begin(); a != outputs.end(); ++a) {
    if (a->path->empty()) continue;
    for (auto b = a + 1; b != outputs.end(); ++b) {
      if (b->path->empty()) continue;
      const bool both_stdout = *a->path == "-" && *b->path == "-";
      // "-" against a name: the file standard output writes to.
      const auto named = [](const std::string& p) { return p == "-" ? "/dev/stdout" : p; };
      if (both_stdout || same_output(named(*a->path), named(*b->path))) {
        return std::string(a->option) + " " + *a->path + " and " + b->option + " " + *b->path +
               (both_stdout ? " both write to standard output" : " name the same file");
      }
    }
  }
  return "";
}

}  // namespace ccm_exact

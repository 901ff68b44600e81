#include "exact/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ccm_exact {

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

std::string OutputFile::fail(int err) {
  discard();
  return path_ + ": " + std::strerror(err);
}

std::string OutputFile::open(const std::string& path) {
  discard();
  path_ = path;
  const std::size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  dir_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (base.empty()) return path + ": not a file name";
  // A directory cannot be replaced by a file: say so now, not at the rename.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(EISDIR);

  std::string name =
      (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + "." + base + ".XXXXXX";
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) {
    return path + ": cannot create a file in its directory: " + std::strerror(errno);
  }
  temp_ = name;
  // mkstemp makes the file private; give it the mode of a new file instead.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd_, 0666 & ~mask) != 0) return fail(errno);
  return "";
}

std::string OutputFile::write(const std::string& bytes) {
  if (fd_ < 0) return path_ + ": not open";
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return "";
}

std::string OutputFile::commit() {
  if (fd_ < 0) return path_ + ": not open";
  // fsync reaches what other writers put into the file by its name, too.
  if (::fsync(fd_) != 0) return fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail(errno);
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return fail(errno);
  temp_.clear();

  // The rename reaches the disk with the directory. A file system that
  // cannot sync a directory (EINVAL) has nothing more to do.
  const int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd < 0) return path_ + ": cannot sync its directory: " + std::strerror(errno);
  const bool synced = ::fsync(dfd) == 0 || errno == EINVAL;
  const int err = errno;
  ::close(dfd);
  if (!synced) return path_ + ": cannot sync its directory: " + std::strerror(err);
  return "";
}

}  // namespace ccm_exact

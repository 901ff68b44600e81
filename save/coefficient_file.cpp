#include "save/coefficient_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/fatal_error.h"
#include "linsys/system.h"
#include "report/records.h"

namespace ccm {
namespace {

// Owns an open file descriptor; close() reports the result of closing.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

// Writes all of `bytes` at `offset`, continuing after short writes and
// interruptions.
bool write_at(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

std::string_view trim_blanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string coefficient_record(int k, double value) {
  std::string record =
      Record().skip(1).text("u(").integer(k, 4).text(")=").exponent(value, 16, 10).str();
  record.resize(kRecordLength, ' ');
  return record;
}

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

void WRITE_COEFFICIENT_FILE(std::string_view name) {
  ActiveRoutine active("WRITE_COEFFICIENT_FILE");
  const std::string trimmed(trim_blanks(name));
  const std::string path = full_path(trimmed);
  if (trimmed.empty()) FATAL_IO_ERROR(IoError::kBadFileName, kFileUnit, path);

  // O_EXCL: never overwrite a file, never follow a link planted at the name.
  FileDescriptor file(::open(trimmed.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
  if (file.get() < 0) FATAL_IO_ERROR(open_error(errno), kFileUnit, path);

  for (int k = 0; k < kRecordCount; ++k) {
    const std::string record = coefficient_record(k, U(k + 1));
    if (!write_at(file.get(), record, static_cast<off_t>(kRecordLength) * k)) {
      file.close();
      ::unlink(trimmed.c_str());
      FATAL_IO_ERROR(IoError::kWriteError, kFileUnit, path);
    }
  }
  if (!file.close()) {
    ::unlink(trimmed.c_str());
    FATAL_IO_ERROR(IoError::kWriteError, kFileUnit, path);
  }
}

}  // namespace ccm

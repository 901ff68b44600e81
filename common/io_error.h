// The input/output errors that end the run: each error's number, which is
// also the exit status, and its message.
#pragma once

#include <string_view>

namespace ccm {

enum class IoError {
  kPermissionDenied = 9,
  kFileExists = 10,
  kEndOfFile = 24,
  kFileNotFound = 29,
  kOpenFailure = 30,
  kWriteError = 38,
  kNoSuchDevice = 42,
  kBadFileName = 43,
};

constexpr int error_number(IoError error) {
  return static_cast<int>(error);
}

// The message of an error; error lines follow it with ", unit <unit>, file <file>".
//   error_message(IoError::kFileExists) -> "cannot overwrite existing file"
constexpr std::string_view error_message(IoError error) {
  switch (error) {
    case IoError::kPermissionDenied:
      return "permission to access file denied";
    case IoError::kFileExists:
      return "cannot overwrite existing file";
    case IoError::kEndOfFile:
      return "end-of-file during read";
    case IoError::kFileNotFound:
      return "file not found";
    case IoError::kOpenFailure:
      return "open failure";
    case IoError::kWriteError:
      return "error during write";
    case IoError::kNoSuchDevice:
      return "no such device";
    case IoError::kBadFileName:
      return "file name specification error";
  }
  return {};  // not reached: every error has its case above
}

}  // namespace ccm

// The new file on Windows: written under a hidden temporary name in the
// target folder, flushed to disk, then moved to its name by MoveFileExW
// without MOVEFILE_REPLACE_EXISTING (so that a taken name fails, whatever
// has it) and with MOVEFILE_WRITE_THROUGH (so that the move is on disk when
// it returns). The temporary file stays open, sharing only its deletion,
// until the end: a failure deletes it through that handle, so that only this
// run's own file can go. `creation` has no meaning here: there is one way.
#include <windows.h>

#include <array>
#include <cstdint>
#include <random>
#include <string_view>

#include "save/new_file.h"

namespace ccm {
namespace {

// A name as Windows holds it: UTF-16 from UTF-8, or from the ANSI code page
// where the bytes are not UTF-8.
std::wstring wide(std::string_view name) {
  if (name.empty()) return {};
  const auto size = static_cast<int>(name.size());
  UINT code_page = CP_UTF8;
  int length = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
  if (length == 0) {
    code_page = CP_ACP;
    length = MultiByteToWideChar(code_page, 0, name.data(), size, nullptr, 0);
  }
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, code_page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, name.data(), size,
                      out.data(), length);
  return out;
}

std::string utf8(std::wstring_view name) {
  if (name.empty()) return {};
  const auto size = static_cast<int>(name.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, name.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, in any case, alone or before an
// extension ("nul.txt"), and with blanks before it ("CON .txt").
bool is_device_name(std::wstring_view component) {
  std::wstring_view stem = component.substr(0, component.find(L'.'));
  while (!stem.empty() && stem.back() == L' ')
    stem.remove_suffix(1);
  std::wstring upper(stem);
  for (wchar_t& c : upper)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  if (upper == L"CON" || upper == L"PRN" || upper == L"AUX" || upper == L"NUL") return true;
  return upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT")) &&
         upper[3] >= L'1' && upper[3] <= L'9';
}

// Whether Windows can hold the name as it is written: no <>:"|?* (a colon
// only after a drive letter at the start), no control characters, no device
// name, and no component ending in a dot or a blank (which Windows would drop,
// storing the file under another name). "." and ".." are allowed.
bool windows_can_hold(std::wstring_view name) {
  std::size_t start = 0;
  if (name.size() >= 2 && name[1] == L':' &&
      ((name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'a' && name[0] <= L'z')))
    start = 2;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end]))
      ++end;
    const std::wstring_view component = name.substr(start, end - start);
    for (const wchar_t c : component)
      if (c < 0x20 || std::wstring_view(L"<>:\"|?*").find(c) != std::wstring_view::npos)
        return false;
    if (component != L"." && component != L".." && !component.empty()) {
      if (is_device_name(component)) return false;
      if (component.back() == L'.' || component.back() == L' ') return false;
    }
    start = end + 1;
  }
  return true;
}

// GetFullPathNameW of the name; empty where it fails.
std::wstring full_path_of(const std::wstring& name) {
  const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring out(size, L'\0');
  const DWORD length = GetFullPathNameW(name.c_str(), size, out.data(), nullptr);
  if (length == 0 || length >= size) return {};
  out.resize(length);
  return out;
}

// ".cc_model-" and 16 random hex digits.
std::wstring temporary_name() {
  std::random_device random;
  std::uint64_t bits = (std::uint64_t{random()} << 32) ^ random();
  std::wstring name = L".cc_model-";
  std::array<wchar_t, 16> hex;
  for (wchar_t& c : hex) {
    c = L"0123456789abcdef"[bits >> 60];
    bits <<= 4;
  }
  return name + std::wstring(hex.begin(), hex.end());
}

// Owns the temporary file's handle; unless kept, the file is deleted through
// the handle when the object goes.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    if (!kept_) {
      FILE_DISPOSITION_INFO dispose{TRUE};
      SetFileInformationByHandle(handle_, FileDispositionInfo, &dispose, sizeof dispose);
    }
    CloseHandle(handle_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates a new temporary file in `dir`; false with the error code set.
  bool create(const std::wstring& dir) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      path_ = dir + temporary_name();
      handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle_ != INVALID_HANDLE_VALUE) return true;
      if (GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
  }
  HANDLE handle() const { return handle_; }
  const std::wstring& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::wstring path_;
  bool kept_ = false;
};

bool write_records(HANDLE file, std::span<const std::string> records,
                   const BeforeWrite& before_write) {
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (before_write && !before_write(k)) return false;
    std::string_view bytes = records[k];
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
          written == 0)
        return false;
      bytes.remove_prefix(written);
    }
  }
  return true;
}

}  // namespace

IoError windows_open_error(unsigned long code) {
  switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return IoError::kFileExists;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return IoError::kFileNotFound;
    case ERROR_NOT_READY:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return IoError::kNoSuchDevice;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return IoError::kBadFileName;
    default:  // ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT, ERROR_SHARING_VIOLATION, ...
      return IoError::kOpenFailure;
  }
}

std::string full_path(std::string_view name) {
  // A NUL would end the name for GetFullPathNameW: the part before it is
  // resolved, the rest appended as it is.
  const std::size_t nul = name.find('\0');
  const std::string_view head = name.substr(0, nul);
  std::string shown = utf8(full_path_of(wide(head.empty() ? "." : head)));
  if (head.empty() && !shown.empty() && shown.back() != '\\') shown += '\\';
  if (nul != std::string_view::npos) shown += name.substr(nul);
  return shown;
}

std::optional<IoError> create_new_file(const std::string& name,
                                       std::span<const std::string> records, Creation,
                                       const BeforeWrite& before_write) {
  if (name.empty() || name.find('\0') != std::string::npos) return IoError::kBadFileName;
  const std::wstring typed = wide(name);
  if (!windows_can_hold(typed)) return IoError::kBadFileName;
  if (is_separator(typed.back())) return IoError::kOpenFailure;  // names a directory
  const std::wstring full = full_path_of(typed);
  if (full.empty()) return windows_open_error(GetLastError());
  const std::size_t slash = full.find_last_of(L"\\/");
  if (slash == std::wstring::npos || slash + 1 == full.size()) return IoError::kFileExists;
  const std::wstring dir = full.substr(0, slash + 1);

  // Anything at the name, a link or a directory too, is left alone; the
  // attributes of a link are its own, so nothing is followed.
  if (GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES) return IoError::kFileExists;
  if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND)
    return windows_open_error(error);
  const DWORD dir_attributes = GetFileAttributesW(dir.c_str());
  if (dir_attributes == INVALID_FILE_ATTRIBUTES) return windows_open_error(GetLastError());
  if ((dir_attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return IoError::kFileNotFound;

  TemporaryFile file;
  if (!file.create(dir)) return windows_open_error(GetLastError());
  if (!write_records(file.handle(), records, before_write) || !FlushFileBuffers(file.handle()))
    return IoError::kWriteError;
  if (!MoveFileExW(file.path().c_str(), full.c_str(), MOVEFILE_WRITE_THROUGH))
    return windows_open_error(GetLastError());
  file.keep();
  return std::nullopt;
}

}  // namespace ccm

// The child processes of the tests on Windows: CreateProcessW with standard
// input from a file and standard output and error into files.
#include <windows.h>

#include <filesystem>
#include <random>
#include <stdexcept>

#include "tests/process.h"

namespace ccm_test {
namespace {

// An empty string gives an empty result, which run_process relies on to recognise that no working
// directory is set.
std::wstring wide(const std::string& s) {
  return std::filesystem::path(s).wstring();
}

// A handle of a file that the child inherits; `create` makes or empties it.
class InheritedFile {
 public:
  InheritedFile(const std::string& path, bool create) {
    // TRUE makes the handle inheritable; without it the value passed in STARTUPINFOW would mean
    // nothing in the child.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    handle_ = CreateFileW(wide(path).c_str(), create ? GENERIC_WRITE : GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                          create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  }
  ~InheritedFile() { CloseHandle(handle_); }
  InheritedFile(const InheritedFile&) = delete;
  InheritedFile& operator=(const InheritedFile&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

ProcessResult run_process(const std::string& path, const std::string& input,
                          const ProcessOptions& options) {
  if ((options.output != Output::kFile && options.output != Output::kClosed) ||
      options.file_size_limit >= 0 || options.nonblocking_input || options.ignore_sigpipe ||
      !options.environment.empty())
    throw std::runtime_error("run_process: an option that has no Windows counterpart");
  TempDir io;
  const std::string in_path = io.path() + "\\stdin";
  const std::string out_path = io.path() + "\\stdout";
  const std::string err_path = io.path() + "\\stderr";
  write_file(in_path, input);
  ProcessResult result;
  {
    // Standard input from a file, or from a pipe that is filled and closed
    // once the child runs.
    HANDLE pipe_read = nullptr, pipe_write = nullptr;
    if (options.input_through_pipe) {
      SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
      if (!CreatePipe(&pipe_read, &pipe_write, &inherit, 1 << 20))
        throw std::runtime_error("cannot make a pipe");
      // The attributes made both ends inheritable. The writing end must stay out of the child,
      // which would otherwise hold its own input open and not see its end.
      SetHandleInformation(pipe_write, HANDLE_FLAG_INHERIT, 0);
    }
    InheritedFile in(options.input_path.empty() ? in_path : options.input_path, false);
    InheritedFile out(out_path, true);
    InheritedFile err(options.error_path.empty() ? err_path : options.error_path, true);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = options.input_through_pipe ? pipe_read : in.get();
    // A null handle leaves the child without standard output. The file is created all the same, so
    // reading it back below yields an empty `out`.
    startup.hStdOutput = options.output == Output::kClosed ? nullptr : out.get();
    startup.hStdError = err.get();
    // The quotes keep a path with blanks together, while the arguments follow as they are: C:\my
    // dir\p.exe with a and b becomes "C:\my dir\p.exe" a b.
    std::wstring command = L"\"" + wide(path) + L"\"";
    for (const std::string& arg : options.args)
      command += L" " + wide(arg);
    const std::wstring cwd = wide(options.cwd);
    PROCESS_INFORMATION child{};
    // CreateProcessW may modify the command line in place, so it gets the string's own writable
    // buffer. TRUE lets the child inherit the handles.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        cwd.empty() ? nullptr : cwd.c_str(), &startup, &child))
      throw std::runtime_error("cannot start " + path);
    if (options.input_through_pipe) {
      // With the parent's copy of the reading end gone, a write to a child that has ended fails
      // instead of waiting for a reader.
      CloseHandle(pipe_read);
      DWORD written = 0;
      WriteFile(pipe_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
      CloseHandle(pipe_write);
    }
    // The wait comes first because GetExitCodeProcess reports STILL_ACTIVE for a process that is
    // still running.
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    result.exit_code = static_cast<int>(code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  // Read only now that the child has ended and the block above has closed this process's handles
  // to the files.
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

TempDir::TempDir() {
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path dir = base / ("ccm_test_" + std::to_string(random()));
    // create_directory returns false for a directory that already exists, so true means that this
    // object made it and may delete it later. A taken name leads to another random number, up to
    // 16 tries.
    if (std::filesystem::create_directory(dir)) {
      path_ = dir.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace ccm_test

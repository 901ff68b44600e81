// The save dialog and its fatal errors, through the built program.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/process.h"

namespace {

namespace fs = std::filesystem;
using ccm_test::files_in;
using ccm_test::read_file;
using ccm_test::run_process;
using ccm_test::split_lines;
using ccm_test::TempDir;

constexpr std::size_t kLinesBeforeDialog = 88;
constexpr int kFirstCoefficientRow = 35;
const std::string kQuestion = " Do you want to save the above coefficients? --- yes (y) or no (n)";
const std::string kRetry = " It is neither y nor n. Try again!";
const std::string kPrompt = " Please enter the name of the data file:";
const std::string kConsole = "CONIN$";
const std::vector<std::string> kClosing = {" ", std::string(31, ' ') + "Finished!", " ", " "};

std::string confirmation(const std::string& shown) {
  return "The coefficients have been saved in the file \"" + shown + "\".";
}

// The console lines from the dialog's first question on.
std::vector<std::string> dialog_lines(const std::string& out) {
  const std::vector<std::string> lines = split_lines(out);
  if (lines.size() < kLinesBeforeDialog) return {};
  return {lines.begin() + kLinesBeforeDialog, lines.end()};
}

// A run that answers no, yes after three wrong answers and two lines that give
// no value, then names a short file: the dialog line by line, the closing
// records, and the file, each record against the console table of the run.
TEST(SaveDialog, RetriesThenSavesTheTable) {
  TempDir dir;
  const auto run =
      run_process(CC_MODEL_PATH, "\n  \nY\n,\nmaybe\n y coef.txt\ncoef.txt\n", {dir.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> expected = {kQuestion, kRetry,    kQuestion,
                                       kRetry,    kQuestion, kRetry,
                                       kQuestion, kPrompt,   confirmation("coef.txt    ")};
  expected.insert(expected.end(), kClosing.begin(), kClosing.end());
  EXPECT_EQ(dialog_lines(run.out), expected);

  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"coef.txt"});
  const std::string bytes = read_file(dir.path() + "/coef.txt");
  ASSERT_EQ(bytes.size(), 51u * 80u);
  EXPECT_EQ(bytes.find_first_of("\r\n"), std::string::npos);
  const std::vector<std::string> lines = split_lines(run.out);
  for (int k = 0; k <= 50; ++k) {
    const std::string& row = lines[kFirstCoefficientRow + k];
    const std::string record =
        " u(" + row.substr(20, 4) + ")=" + row.substr(32, 16) + std::string(55, ' ');
    EXPECT_EQ(bytes.substr(80 * k, 80), record) << "order " << k;
  }
}

// The name as typed (12 characters) in the confirmation, trimmed for the file.
TEST(SaveDialog, NameShownAsReadAndOpenedTrimmed) {
  const struct {
    const char* line;
    const char* file;
    const char* shown;
  } cases[] = {
      {"  my coef", "my coef", "  my coef   "},  // leading blanks; blanks inside remain
      {"coefficients.txt", "coefficients", "coefficients"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto run = run_process(CC_MODEL_PATH, std::string("y\n") + c.line + "\n", {dir.path()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> expected = {kQuestion, kPrompt, confirmation(c.shown)};
    expected.insert(expected.end(), kClosing.begin(), kClosing.end());
    EXPECT_EQ(dialog_lines(run.out), expected) << c.line;
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{c.file}) << c.line;
    EXPECT_EQ(fs::file_size(dir.path() + "/" + c.file), 4080u) << c.line;
  }
}

struct ErrorCase {
  const char* what;
  std::function<void(const std::string& dir)> setup;
  std::string input;
  int number;
  std::string message;  // the error line up to ", unit"
  std::string file;     // relative to the run's directory, or kConsole
  std::string innermost;
  std::string last_line;  // the last console line before the error
  std::function<void(const std::string& dir)> check;
  off_t file_size_limit = -1;
  const char* posix_only = nullptr;  // why the case cannot be made on Windows
};

// The file of an error line: the run's directory joined with the name, as
// the program's platform writes a full path.
std::string shown_file(const std::string& dir, const std::string& file) {
#if defined(_WIN32)
  return fs::absolute(fs::path(dir) / file).make_preferred().string();
#else
  return fs::canonical(dir).string() + "/" + file;
#endif
}

// The routines that a fatal error lists, innermost first.
std::string listing(const std::string& innermost) {
  return "Active routines, innermost first:\r\n  " + innermost + "\r\n  SAVE_DIALOG\r\n  RUN\r\n";
}

void expect_error_run(const ErrorCase& c, const std::string& dir) {
  ccm_test::ProcessOptions options{dir, c.file_size_limit};
  // Under a file size limit the console output goes to a pipe, which the
  // limit does not touch, so that only the file's writes can fail.
  if (c.file_size_limit >= 0) options.output = ccm_test::Output::kPipe;
  const auto run = run_process(CC_MODEL_PATH, c.input, options);
  EXPECT_EQ(run.exit_code, c.number) << c.what;
  const std::string where =
      c.file == kConsole ? "unit -4, file CONIN$" : "unit 1, file " + shown_file(dir, c.file);
  const std::string line =
      "runlib: severe (" + std::to_string(c.number) + "): " + c.message + ", " + where + "\r\n";
  EXPECT_EQ(run.err, line + listing(c.innermost)) << c.what;
  // Nothing follows the error on the console: no confirmation, no closing.
  const std::vector<std::string> lines = dialog_lines(run.out);
  ASSERT_FALSE(lines.empty()) << c.what;
  EXPECT_EQ(lines.back(), c.last_line) << c.what;
  EXPECT_EQ(run.out.substr(run.out.size() - 2), "\r\n") << c.what;
}

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.what;
}

const auto nothing = [](const std::string&) {};
const auto no_files = [](const std::string& dir) {
  EXPECT_EQ(files_in(dir), std::vector<std::string>{});
};

const ErrorCase kErrorCases[] = {
    {"ExistingFile",
     [](const std::string& dir) { ccm_test::write_file(dir + "/coef.txt", "keep\r\nme"); },
     "y\ncoef.txt\n", 10, "cannot overwrite existing file", "coef.txt", "WRITE_COEFFICIENT_FILE",
     kPrompt,
     [](const std::string& dir) { EXPECT_EQ(read_file(dir + "/coef.txt"), "keep\r\nme"); }},
    {"LinkPlantedAtTheName",
     [](const std::string& dir) { fs::create_symlink("target", dir + "/coef.txt"); },
     "y\ncoef.txt\n", 10, "cannot overwrite existing file", "coef.txt", "WRITE_COEFFICIENT_FILE",
     kPrompt,
     [](const std::string& dir) {
       EXPECT_TRUE(fs::is_symlink(dir + "/coef.txt"));
       EXPECT_FALSE(fs::exists(dir + "/target"));
     },
     -1, "needs POSIX symbolic links"},
    {"MissingDirectory", nothing, "y\nnodir/c.txt\n", 29, "file not found", "nodir/c.txt",
     "WRITE_COEFFICIENT_FILE", kPrompt, no_files},
    {"LinkLoopInThePath", [](const std::string& dir) { fs::create_symlink("loop", dir + "/loop"); },
     "y\nloop/c.txt\n", 30, "open failure", "loop/c.txt", "WRITE_COEFFICIENT_FILE", kPrompt,
     [](const std::string& dir) { EXPECT_EQ(files_in(dir), std::vector<std::string>{"loop"}); }, -1,
     "needs POSIX symbolic links"},
    // The blank name is shown as the directory and a slash.
    {"BlankName", nothing, "y\n   \n", 43, "file name specification error", "",
     "WRITE_COEFFICIENT_FILE", kPrompt, no_files},
    {"EndOfInputAtTheQuestion", nothing, "maybe\n \n", 24, "end-of-file during read", kConsole,
     "READ_ANSWER", kQuestion, no_files},
    {"EndOfInputAtTheName", nothing, "y\n", 24, "end-of-file during read", kConsole,
     "READ_FILE_NAME", kPrompt, no_files},
    // The file size limit lets 50 records and a part of the 51st through: a
    // short write, then a failed one.
    {"WriteFailure", nothing, "y\ncoef.txt\n", 38, "error during write", "coef.txt",
     "WRITE_COEFFICIENT_FILE", kPrompt, no_files, 50 * 80 + 75, "needs a file size limit (POSIX)"},
};

// One test per case, so that the runs go side by side.
class FatalError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FatalError, EndsTheRunWithItsNumber) {
  const ErrorCase& c = GetParam();
#if defined(_WIN32)
  if (c.posix_only != nullptr) GTEST_SKIP() << c.posix_only;
#endif
  TempDir dir;
  c.setup(dir.path());
  expect_error_run(c, dir.path());
  c.check(dir.path());
}

// Standard input as a pipe rather than a file: the same answers, and the end
// of the pipe is the end of input (on Windows a broken pipe, not an error).
TEST(SaveDialog, AnswersThroughAPipe) {
  const struct {
    const char* input;
    int status;
    std::vector<std::string> files;
  } cases[] = {
      {"maybe\ny\ncoef.txt\n", 0, {"coef.txt"}},
      {"n\n", 0, {}},
      {"y\n", 24, {}},
      {"", 24, {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ccm_test::ProcessOptions options{dir.path()};
    options.input_through_pipe = true;
    const auto run = run_process(CC_MODEL_PATH, c.input, options);
    EXPECT_EQ(run.exit_code, c.status) << c.input << run.err;
    EXPECT_EQ(files_in(dir.path()), c.files) << c.input;
    if (c.status == 24) {
      EXPECT_EQ(run.err.substr(0, run.err.find("\r\n")),
                "runlib: severe (24): end-of-file during read, unit -4, file CONIN$")
          << c.input;
    }
  }
}

// Each question is on the console before the program waits for its answer:
// every answer goes in only after the line that asks for it has come out.
TEST(SaveDialog, EachQuestionIsShownBeforeTheProgramWaits) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs POSIX: a child answered through pipes while it runs";
#else
  TempDir dir;
  ccm_test::Child child(CC_MODEL_PATH, {dir.path()});
  ASSERT_TRUE(child.wait_for_output(kQuestion + "\r\n")) << child.out();
  child.send("maybe\n");
  ASSERT_TRUE(child.wait_for_output(kRetry + "\r\n" + kQuestion + "\r\n")) << child.out();
  child.send("y\n");
  ASSERT_TRUE(child.wait_for_output(kPrompt + "\r\n")) << child.out();
  child.send("coef.txt\n");
  const auto run = child.finish();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> expected = {kQuestion, kRetry, kQuestion, kPrompt,
                                       confirmation("coef.txt    ")};
  expected.insert(expected.end(), kClosing.begin(), kClosing.end());
  EXPECT_EQ(dialog_lines(run.out), expected);
  EXPECT_EQ(fs::file_size(dir.path() + "/coef.txt"), 4080u);
#endif
}

INSTANTIATE_TEST_SUITE_P(SaveDialog, FatalError, ::testing::ValuesIn(kErrorCases),
                         [](const auto& test) { return std::string(test.param.what); });

#if defined(_WIN32)
TEST(SaveDialog, UnwritableLocation) {
  GTEST_SKIP() << "needs POSIX: a read-only mount or directory permissions";
}
#else
// Makes dir/ro a location where nothing can be created: for root a read-only
// tmpfs mounted in a private mount namespace of this test process, otherwise
// a directory without write permission.
class ReadOnlyDirectory {
 public:
  explicit ReadOnlyDirectory(const std::string& dir) : path_(dir + "/ro") {
    fs::create_directory(path_);
    if (geteuid() != 0) {
      ready_ = chmod(path_.c_str(), 0555) == 0;
      if (!ready_) reason_ = std::strerror(errno);
      return;
    }
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", path_.c_str(), "tmpfs", MS_RDONLY, "size=16k") != 0) {
      reason_ = std::strerror(errno);
      return;
    }
    mounted_ = ready_ = true;
  }
  ~ReadOnlyDirectory() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool ready() const { return ready_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  bool ready_ = false;
  bool mounted_ = false;
  std::string reason_;
};

TEST(SaveDialog, UnwritableLocation) {
  TempDir dir;
  ReadOnlyDirectory ro(dir.path());
  if (!ro.ready()) GTEST_SKIP() << "cannot set up a read-only directory: " << ro.reason();
  expect_error_run(
      {"ReadOnlyLocation", nullptr, "y\nro/coef.txt\n", 9, "permission to access file denied",
       "ro/coef.txt", "WRITE_COEFFICIENT_FILE", kPrompt, nullptr},
      dir.path());
  EXPECT_EQ(files_in(dir.path() + "/ro"), std::vector<std::string>{});
}
#endif  // _WIN32

}  // namespace

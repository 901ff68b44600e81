// The save on Windows, on the file system it runs on (Wine's in CI): the new
// file under a temporary name moved to its name, the names Windows cannot
// hold, and the program's error lines with their full Windows paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "save/new_file.h"
#include "tests/process.h"

namespace ccm {
namespace {

namespace fs = std::filesystem;
using ccm_test::files_in;
using ccm_test::read_file;
using ccm_test::TempDir;
using ccm_test::write_file;

const std::vector<std::string> kRecords = {"first record;", "second;", "third"};

bool is_temporary(const std::string& name) {
  return name.size() == 26 && name.rfind(".cc_model-", 0) == 0;
}

TEST(WindowsNewFile, HoldsTheRecordsAndNothingElse) {
  TempDir tmp;
  EXPECT_EQ(create_new_file(tmp.path() + "\\f", kRecords), std::nullopt);
  EXPECT_EQ(read_file(tmp.path() + "\\f"), "first record;second;third");
  EXPECT_EQ(files_in(tmp.path()), std::vector<std::string>{"f"});
}

// While the records are written only the hidden temporary file is there.
TEST(WindowsNewFile, NameAppearsOnlyWhenComplete) {
  TempDir tmp;
  std::vector<std::vector<std::string>> seen;
  EXPECT_EQ(create_new_file(tmp.path() + "/f", kRecords, Creation::kUnnamedFirst,
                            [&](std::size_t) {
                              seen.push_back(files_in(tmp.path()));
                              return true;
                            }),
            std::nullopt);
  ASSERT_EQ(seen.size(), kRecords.size());
  for (const std::vector<std::string>& names : seen) {
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(is_temporary(names[0])) << names[0];
    EXPECT_EQ(names[0], seen[0][0]);
  }
  EXPECT_EQ(files_in(tmp.path()), std::vector<std::string>{"f"});
}

TEST(WindowsNewFile, FailedWriteLeavesNothing) {
  TempDir tmp;
  for (std::size_t failing = 0; failing < kRecords.size(); ++failing) {
    EXPECT_EQ(create_new_file(tmp.path() + "\\f", kRecords, Creation::kUnnamedFirst,
                              [&](std::size_t k) { return k != failing; }),
              IoError::kWriteError);
    EXPECT_EQ(files_in(tmp.path()), std::vector<std::string>{}) << failing;
  }
}

// A name taken while the file is written is error 10: the move never
// replaces it, and the run's own temporary file goes.
TEST(WindowsNewFile, NameTakenDuringTheWriteStaysAndIsError10) {
  const struct {
    const char* what;
    void (*make)(const std::string& path);
  } kinds[] = {
      {"file", [](const std::string& p) { write_file(p, "someone else's"); }},
      {"directory", [](const std::string& p) { fs::create_directory(p); }},
  };
  for (const auto& kind : kinds) {
    TempDir tmp;
    const std::string path = tmp.path() + "\\f";
    const auto take_name = [&](std::size_t k) {
      if (k == 1) kind.make(path);
      return true;
    };
    EXPECT_EQ(create_new_file(path, kRecords, Creation::kUnnamedFirst, take_name),
              IoError::kFileExists)
        << kind.what;
    EXPECT_EQ(files_in(tmp.path()), std::vector<std::string>{"f"}) << kind.what;
    if (fs::is_regular_file(path)) {
      EXPECT_EQ(read_file(path), "someone else's") << kind.what;
    }
  }
}

// Names refused before anything is made, and names Windows holds, which
// must be saved.
TEST(WindowsNewFile, NamesWindowsCannotHold) {
  TempDir tmp;
  const std::string d = tmp.path();
  write_file(d + "\\file", "x");
  fs::create_directory(d + "\\sub");
  const struct {
    std::string name;
    std::optional<IoError> error;
  } cases[] = {
      {"", IoError::kBadFileName},
      {d + std::string("\\a\0b", 4), IoError::kBadFileName},
      {d + "\\a<b", IoError::kBadFileName},
      {d + "\\a>b", IoError::kBadFileName},
      {d + "\\a:b", IoError::kBadFileName},
      {d + "\\a\"b", IoError::kBadFileName},
      {d + "\\a|b", IoError::kBadFileName},
      {d + "\\a?b", IoError::kBadFileName},
      {d + "\\a*b", IoError::kBadFileName},
      {d + "\\a\x01z", IoError::kBadFileName},
      {d + "\\a\tb", IoError::kBadFileName},
      {d + "\\a\x1f", IoError::kBadFileName},
      {d + "\\CON", IoError::kBadFileName},
      {d + "\\con", IoError::kBadFileName},
      {d + "\\Prn.txt", IoError::kBadFileName},
      {d + "\\AUX", IoError::kBadFileName},
      {d + "\\nul.dat", IoError::kBadFileName},
      {d + "\\NUL.tar.gz", IoError::kBadFileName},
      {d + "\\CON .txt", IoError::kBadFileName},
      {d + "\\COM1", IoError::kBadFileName},
      {d + "\\com9.log", IoError::kBadFileName},
      {d + "\\LPT1", IoError::kBadFileName},
      {d + "\\lpt9.x", IoError::kBadFileName},
      {d + "\\nul\\f", IoError::kBadFileName},  // a device name as a folder
      {d + "\\coef.", IoError::kBadFileName},   // Windows would drop the dot
      {d + "\\coef ", IoError::kBadFileName},   // and the blank
      {d + "\\missing\\f", IoError::kFileNotFound},
      {d + "\\file\\f", IoError::kFileNotFound},
      {d + "\\sub\\", IoError::kOpenFailure},  // names a directory, as on POSIX
      {d + "\\new/", IoError::kOpenFailure},
      {d + "\\sub\\..", IoError::kFileExists},
      {d + "\\sub", IoError::kFileExists},
      {d + "\\file", IoError::kFileExists},
      {d + "\\COM10", std::nullopt},  // not a device
      {d + "\\console", std::nullopt},
      {d + "\\a.con", std::nullopt},
      {d + "\\lpt0", std::nullopt},
      {d + "\\sub\\.\\x.y", std::nullopt},
      {d + "/sub/slashes", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(create_new_file(c.name, kRecords), c.error) << c.name;
  }
  EXPECT_EQ(files_in(d),
            (std::vector<std::string>{"COM10", "a.con", "console", "file", "lpt0", "sub"}));
  EXPECT_EQ(files_in(d + "\\sub"), (std::vector<std::string>{"slashes", "x.y"}));
  EXPECT_EQ(read_file(d + "\\file"), "x");
}

std::string first_line(const std::string& text) {
  return text.substr(0, text.find("\r\n"));
}

// The program itself: each error with its number and the full path as
// Windows writes it, and no file left; then a save that works.
TEST(WindowsSave, ErrorLinesWithWindowsPaths) {
  TempDir dir;
  write_file(dir.path() + "\\taken", "keep");
  const std::string full = fs::absolute(fs::path(dir.path())).make_preferred().string();
  const struct {
    const char* name;
    int status;
    std::string file;
  } cases[] = {
      {"taken", 10, full + "\\taken"}, {"nodir/c.txt", 29, full + "\\nodir\\c.txt"},
      {"a?b", 43, full + "\\a?b"},     {"a\x1b[2J", 43, full + "\\a\\x1b[2J"},
      {"nul.txt", 43, "\\\\.\\nul"},   {"COM1", 43, "\\\\.\\COM1"},
  };
  for (const auto& c : cases) {
    const auto run =
        ccm_test::run_process(CC_MODEL_PATH, std::string("y\n") + c.name + "\n", {dir.path()});
    EXPECT_EQ(run.exit_code, c.status) << c.name;
    EXPECT_EQ(first_line(run.err), "runlib: severe (" + std::to_string(c.status) + "): " +
                                       std::string(error_message(static_cast<IoError>(c.status))) +
                                       ", unit 1, file " + c.file)
        << c.name;
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"taken"}) << c.name;
  }
  const auto run = ccm_test::run_process(CC_MODEL_PATH, "y\ncoef.txt\n", {dir.path()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(dir.path() + "\\coef.txt").size(), 4080u);
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"coef.txt", "taken"}));
  EXPECT_EQ(read_file(dir.path() + "\\taken"), "keep");
}

// A program started without a standard output handle fails its first line
// with error 38 on CONOUT$, as on POSIX with standard output closed.
TEST(WindowsSave, MissingConsoleOutputIsError38) {
  TempDir dir;
  ccm_test::ProcessOptions options{dir.path()};
  options.output = ccm_test::Output::kClosed;
  const auto run = ccm_test::run_process(CC_MODEL_PATH, "n\n", options);
  EXPECT_EQ(run.exit_code, 38);
  EXPECT_EQ(run.err,
            "runlib: severe (38): error during write, unit -1, file CONOUT$\r\n"
            "Active routines, innermost first:\r\n  RUN\r\n");
}

}  // namespace
}  // namespace ccm

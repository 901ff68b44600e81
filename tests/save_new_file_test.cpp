// The new file, by both ways of creating it: unnamed first, and under its
// name at once (the fallback where unnamed files cannot be made).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

class NewFile : public ::testing::TestWithParam<Creation> {};

TEST_P(NewFile, HoldsTheRecordsBackToBack) {
  TempDir tmp;
  EXPECT_EQ(create_new_file(tmp.path() + "/f", kRecords, GetParam()), std::nullopt);
  EXPECT_EQ(read_file(tmp.path() + "/f"), "first record;second;third");
  struct stat st;
  ASSERT_EQ(stat((tmp.path() + "/f").c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// Under the unnamed way the name is absent during every write; under the
// named one it is there from the start.
TEST_P(NewFile, NameAppearsOnlyWhenComplete) {
  TempDir tmp;
  const std::string path = tmp.path() + "/f";
  std::vector<bool> present;
  EXPECT_EQ(create_new_file(path, kRecords, GetParam(),
                            [&](std::size_t) {
                              present.push_back(fs::exists(fs::symlink_status(path)));
                              return true;
                            }),
            std::nullopt);
  const bool named = GetParam() == Creation::kNamedAtOnce;
  EXPECT_EQ(present, std::vector<bool>(kRecords.size(), named));
  EXPECT_EQ(read_file(path), "first record;second;third");
}

TEST_P(NewFile, FailedWriteLeavesNothing) {
  TempDir tmp;
  for (std::size_t failing = 0; failing < kRecords.size(); ++failing) {
    EXPECT_EQ(create_new_file(tmp.path() + "/f", kRecords, GetParam(),
                              [&](std::size_t k) { return k != failing; }),
              IoError::kWriteError);
    EXPECT_EQ(files_in(tmp.path()), std::vector<std::string>{}) << failing;
  }
}

// The directory of the path is a link that is turned to another directory
// between the create and the failed write. The clean-up may only remove the
// file of this run, never the file of the same name in the other directory.
TEST_P(NewFile, FailureAfterTheDirectoryWasSwappedRemovesOnlyItsOwnFile) {
  TempDir tmp;
  const std::string mine = tmp.path() + "/mine", other = tmp.path() + "/other";
  fs::create_directory(mine);
  fs::create_directory(other);
  write_file(other + "/f", "not ours");
  fs::create_directory_symlink("mine", tmp.path() + "/dir");
  const auto swap_then_fail = [&](std::size_t k) {
    if (k < 1) return true;
    fs::remove(tmp.path() + "/dir");
    fs::create_directory_symlink("other", tmp.path() + "/dir");
    return false;
  };
  EXPECT_EQ(create_new_file(tmp.path() + "/dir/f", kRecords, GetParam(), swap_then_fail),
            IoError::kWriteError);
  EXPECT_EQ(read_file(other + "/f"), "not ours");
  EXPECT_EQ(files_in(mine), std::vector<std::string>{});
}

// A file put in place of this run's file before the failure stays.
TEST_P(NewFile, FailureAfterTheNameWasReplacedKeepsTheReplacement) {
  TempDir tmp;
  const std::string path = tmp.path() + "/f";
  const auto replace_then_fail = [&](std::size_t k) {
    if (k < 1) return true;
    fs::remove(path);  // nothing there under the unnamed way
    write_file(path, "someone else's");
    return false;
  };
  EXPECT_EQ(create_new_file(path, kRecords, GetParam(), replace_then_fail), IoError::kWriteError);
  EXPECT_EQ(read_file(path), "someone else's");
}

// Whatever has the name stays as it was.
TEST_P(NewFile, ExistingNamesAreLeftAlone) {
  const struct {
    const char* what;
    void (*make)(const std::string& path);
  } kinds[] = {
      {"file", [](const std::string& p) { write_file(p, "keep"); }},
      {"directory", [](const std::string& p) { fs::create_directory(p); }},
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"dangling link", [](const std::string& p) { fs::create_symlink("nowhere", p); }},
      {"link to a file",
       [](const std::string& p) {
         write_file(p + ".target", "keep");
         fs::create_symlink(p + ".target", p);
       }},
  };
  for (const auto& kind : kinds) {
    TempDir tmp;
    const std::string path = tmp.path() + "/f";
    kind.make(path);
    const auto before = files_in(tmp.path());
    EXPECT_EQ(create_new_file(path, kRecords, GetParam()), IoError::kFileExists) << kind.what;
    EXPECT_EQ(files_in(tmp.path()), before) << kind.what;
    if (fs::is_regular_file(path)) {
      EXPECT_EQ(read_file(path), "keep") << kind.what;
    }
    EXPECT_FALSE(fs::exists(tmp.path() + "/nowhere")) << kind.what;
  }
}

// Names that the create refuses, each with the error of the plain exclusive
// create at the name.
TEST_P(NewFile, RefusedNames) {
  TempDir tmp;
  const std::string d = tmp.path();
  write_file(d + "/file", "x");
  fs::create_directory(d + "/sub");
  fs::create_symlink("loop", d + "/loop");
  const struct {
    std::string name;
    IoError error;
  } cases[] = {
      {"", IoError::kBadFileName},
      {d + std::string("/a\0b", 4), IoError::kBadFileName},
      {d + "/" + std::string(300, 'n'), IoError::kBadFileName},  // ENAMETOOLONG
      {d + "/missing/f", IoError::kFileNotFound},
      {d + "/file/f", IoError::kFileNotFound},  // ENOTDIR
      {d + "/file/..", IoError::kFileNotFound},
      {d + "/loop/f", IoError::kOpenFailure},  // ELOOP
      {d + "/new/", IoError::kOpenFailure},    // EISDIR: a file name cannot end in a slash
      {d + "/sub/", IoError::kOpenFailure},
      {d + "/file/", IoError::kOpenFailure},
      {d + "/sub//", IoError::kOpenFailure},
      {d + "/sub/..", IoError::kFileExists},
      {d + "/sub/../", IoError::kFileExists},
      {d + "/.", IoError::kFileExists},
      {"/", IoError::kFileExists},
      {"//", IoError::kFileExists},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(create_new_file(c.name, kRecords, GetParam()), c.error) << c.name;
  }
  EXPECT_EQ(files_in(d), (std::vector<std::string>{"file", "loop", "sub"}));
  EXPECT_EQ(files_in(d + "/sub"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(SaveNewFile, NewFile,
                         ::testing::Values(Creation::kUnnamedFirst, Creation::kNamedAtOnce),
                         [](const auto& test) {
                           return test.param == Creation::kUnnamedFirst ? "UnnamedFirst"
                                                                        : "NamedAtOnce";
                         });

}  // namespace
}  // namespace ccm

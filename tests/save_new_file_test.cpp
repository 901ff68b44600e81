// The new file, by each way of creating it: unnamed first, under a temporary
// name first (the fallback where unnamed files cannot be made), and under its
// name at once (the last resort where the file system cannot link or rename
// without replacing).
#if defined(_WIN32)
#include <gtest/gtest.h>

TEST(SaveNewFile, NeedPosix) {
  GTEST_SKIP() << "needs POSIX: O_TMPFILE, links, FIFOs, the umask and errno values; the Windows "
                  "save is tested in save_windows_test.cpp";
}
#else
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

// Under the unnamed way the name is absent during every write, and nothing
// else is in the directory; under the temporary one the hidden name alone is
// there; under the named one the name is there from the start.
TEST_P(NewFile, NameAppearsOnlyWhenComplete) {
  TempDir tmp;
  const std::string path = tmp.path() + "/f";
  using Names = std::vector<std::string>;
  std::vector<Names> seen;
  EXPECT_EQ(create_new_file(path, kRecords, GetParam(),
                            [&](std::size_t) {
                              seen.push_back(files_in(tmp.path()));
                              return true;
                            }),
            std::nullopt);
  ASSERT_EQ(seen.size(), kRecords.size());
  for (const Names& names : seen) {
    switch (GetParam()) {
      case Creation::kUnnamedFirst:
        EXPECT_EQ(names, std::vector<std::string>{});
        break;
      case Creation::kTemporaryFirst:
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].size(), 26u) << names[0];
        EXPECT_EQ(names[0].rfind(".cc_model-", 0), 0u) << names[0];
        EXPECT_EQ(names[0], seen[0][0]);  // one name through all the writes
        break;
      case Creation::kNamedAtOnce:
        EXPECT_EQ(names, std::vector<std::string>{"f"});
        break;
    }
  }
  EXPECT_EQ(files_in(tmp.path()), std::vector<std::string>{"f"});
  EXPECT_EQ(read_file(path), "first record;second;third");
}

// A name taken while the file is written is error 10, as at the start: the
// link never replaces it, and the run's own file goes.
TEST_P(NewFile, NameTakenDuringTheWriteStaysAndIsError10) {
  if (GetParam() == Creation::kNamedAtOnce) GTEST_SKIP() << "the name is the run's from the start";
  TempDir tmp;
  const std::string path = tmp.path() + "/f";
  const auto take_name = [&](std::size_t k) {
    if (k == 1) write_file(path, "someone else's");
    return true;
  };
  EXPECT_EQ(create_new_file(path, kRecords, GetParam(), take_name), IoError::kFileExists);
  EXPECT_EQ(read_file(path), "someone else's");
  EXPECT_EQ(files_in(tmp.path()), std::vector<std::string>{"f"});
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

// A file put in place of this run's file before the failure stays, at the
// name and at the temporary name alike.
TEST_P(NewFile, FailureAfterTheNameWasReplacedKeepsTheReplacement) {
  TempDir tmp;
  const std::string path = tmp.path() + "/f";
  std::vector<std::string> replaced;
  const auto replace_then_fail = [&](std::size_t k) {
    if (k < 1) return true;
    replaced = files_in(tmp.path());  // the name, the temporary name or nothing
    replaced.push_back("f");
    for (const std::string& name : replaced) {
      fs::remove(tmp.path() + "/" + name);
      write_file(tmp.path() + "/" + name, "someone else's");
    }
    return false;
  };
  EXPECT_EQ(create_new_file(path, kRecords, GetParam(), replace_then_fail), IoError::kWriteError);
  std::sort(replaced.begin(), replaced.end());
  replaced.erase(std::unique(replaced.begin(), replaced.end()), replaced.end());
  EXPECT_EQ(files_in(tmp.path()), replaced);
  for (const std::string& name : replaced)
    EXPECT_EQ(read_file(tmp.path() + "/" + name), "someone else's") << name;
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
                         ::testing::Values(Creation::kUnnamedFirst, Creation::kTemporaryFirst,
                                           Creation::kNamedAtOnce),
                         [](const auto& test) {
                           switch (test.param) {
                             case Creation::kUnnamedFirst:
                               return "UnnamedFirst";
                             case Creation::kTemporaryFirst:
                               return "TemporaryFirst";
                             case Creation::kNamedAtOnce:
                               return "NamedAtOnce";
                           }
                           return "";
                         });

}  // namespace
}  // namespace ccm
#endif  // _WIN32

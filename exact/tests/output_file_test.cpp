// OutputFile: a file that appears complete or not at all.
#include "exact/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/process.h"

namespace {

using ccm_exact::OutputFile;

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A name that cannot be written fails at open, says why in one line that
// starts with the name, and leaves the directory as it was.
TEST(OutputFile, OpenFailsForNamesThatCannotBeWritten) {
  const struct {
    const char* name;
    const char* error;  // after "PATH: "
  } cases[] = {
      {"missing/f.csv", "cannot create a file in its directory: No such file or directory"},
      {"sub", "Is a directory"},
      {"sub/", "not a file name"},
      {"", "Is a directory"},  // the directory itself
  };
  for (const auto& cs : cases) {
    ccm_test::TempDir dir;
    std::filesystem::create_directory(dir.path() + "/sub");
    const std::string path = dir.path() + (cs.name[0] ? "/" : "") + cs.name;
    SCOPED_TRACE(path);
    OutputFile f;
    EXPECT_EQ(f.open(path), path + ": " + cs.error);
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(f.temp_path(), "");
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"sub"});
    EXPECT_TRUE(names(dir.path() + "/sub").empty());
  }
}

// Until the commit the target keeps its old contents and the bytes sit in one
// temporary file beside it; the commit replaces the target, with the mode of
// a new file. Without a commit the target stays as it was and the temporary
// file goes.
TEST(OutputFile, ReplacesTheTargetOnlyAtTheCommit) {
  const struct {
    const char* name;
    bool existing;  // the target is there before
    bool commit;
    std::function<std::string(OutputFile&)> write;  // returns the error
  } cases[] = {
      {"commit over an old file", true, true, [](OutputFile& f) { return f.write("new\n"); }},
      {"commit of a new file", false, true,
       [](OutputFile& f) {
         std::string e = f.write("ne");
         return e.empty() ? f.write("w\n") : e;
       }},
      // A writer that opens the file by its name, as PLplot does.
      {"commit of a file written by name", true, true,
       [](OutputFile& f) {
         FILE* out = std::fopen(f.temp_path().c_str(), "w");
         if (out == nullptr) return std::string("cannot open the temporary file");
         std::fputs("new\n", out);
         std::fclose(out);
         return std::string();
       }},
      {"no commit over an old file", true, false, [](OutputFile& f) { return f.write("new\n"); }},
      {"no commit, no old file", false, false, [](OutputFile& f) { return f.write("new\n"); }},
  };
  const mode_t old_mask = ::umask(027);
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    ccm_test::TempDir dir;
    const std::string path = dir.path() + "/u.csv";
    if (cs.existing) ccm_test::write_file(path, "old\n");
    {
      OutputFile f;
      ASSERT_EQ(f.open(path), "");
      ASSERT_TRUE(f.is_open());
      EXPECT_EQ(f.path(), path);
      EXPECT_EQ(f.temp_path().rfind(dir.path() + "/.u.csv.", 0), 0u) << f.temp_path();
      ASSERT_EQ(cs.write(f), "");
      EXPECT_EQ(names(dir.path()).size(), cs.existing ? 2u : 1u);
      if (cs.existing) {
        EXPECT_EQ(ccm_test::read_file(path), "old\n");
      }
      if (cs.commit) {
        ASSERT_EQ(f.commit(), "");
        EXPECT_FALSE(f.is_open());
      }
    }
    if (cs.commit) {
      EXPECT_EQ(ccm_test::read_file(path), "new\n");
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0640u);
      EXPECT_EQ(names(dir.path()), std::vector<std::string>{"u.csv"});
    } else if (cs.existing) {
      EXPECT_EQ(ccm_test::read_file(path), "old\n");
      EXPECT_EQ(names(dir.path()), std::vector<std::string>{"u.csv"});
    } else {
      EXPECT_TRUE(names(dir.path()).empty());
    }
  }
  ::umask(old_mask);
}

// A name without a directory is in the working directory.
TEST(OutputFile, RelativeNameIsInTheWorkingDirectory) {
  ccm_test::TempDir dir;
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  OutputFile f;
  const std::string opened = f.open("u.csv");
  EXPECT_EQ(f.temp_path().rfind(".u.csv.", 0), 0u) << f.temp_path();
  const std::string written = opened.empty() ? f.write("x\n") : opened;
  const std::string committed = written.empty() ? f.commit() : written;
  std::filesystem::current_path(cwd);
  EXPECT_EQ(committed, "");
  EXPECT_EQ(ccm_test::read_file(dir.path() + "/u.csv"), "x\n");
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"u.csv"});
}

// A commit that cannot rename (the name was taken by a directory meanwhile)
// says so, removes the temporary file and leaves the directory alone.
TEST(OutputFile, FailedCommitLeavesNoTemporaryFile) {
  ccm_test::TempDir dir;
  const std::string path = dir.path() + "/u.csv";
  OutputFile f;
  ASSERT_EQ(f.open(path), "");
  ASSERT_EQ(f.write("x\n"), "");
  std::filesystem::create_directory(path);
  EXPECT_EQ(f.commit(), path + ": Is a directory");
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(f.temp_path(), "");
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"u.csv"});
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(f.commit(), path + ": not open");
}

}  // namespace

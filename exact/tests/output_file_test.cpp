// OutputFile: what stands at a name decides how it is written; a replaced
// file appears complete or not at all.
#include "exact/platform/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/process.h"

namespace {

using ccm_exact::OutputFile;
using ccm_test::files_in;

constexpr uid_t kNobody = 65534;

// A name that cannot be written fails at open, says why in one line that
// starts with the name, and leaves the directory as it was.
TEST(OutputFile, OpenFailsForNamesThatCannotBeWritten) {
  const struct {
    const char* name;
    const char* error;  // after "PATH: "
  } cases[] = {
      {"missing/f.csv", "cannot create a file in its directory: No such file or directory"},
      {"sub", "a directory, not written (a regular file, a character device or a FIFO is)"},
      {"sub/", "not a file name"},
      {"", "a directory, not written (a regular file, a character device or a FIFO is)"},
      {"sub/x/y", "Not a directory"},
  };
  for (const auto& cs : cases) {
    ccm_test::TempDir dir;
    std::filesystem::create_directory(dir.path() + "/sub");
    ccm_test::write_file(dir.path() + "/sub/x", "");
    const std::string path = dir.path() + (cs.name[0] ? "/" : "") + cs.name;
    SCOPED_TRACE(path);
    OutputFile f;
    EXPECT_EQ(f.open(path), path + ": " + cs.error);
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(f.temp_path(), "");
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"sub"});
    EXPECT_EQ(files_in(dir.path() + "/sub"), std::vector<std::string>{"x"});
  }
}

// Until the commit the target keeps its old contents and the bytes sit in one
// temporary file beside it; the commit replaces the target. A new file gets
// the mode of a new file, a replaced one keeps its own. Without a commit the
// target stays as it was and the temporary file goes.
TEST(OutputFile, ReplacesTheTargetOnlyAtTheCommit) {
  const struct {
    const char* name;
    int existing_mode;  // of the target before; -1: none
    bool commit;
    std::function<std::string(OutputFile&)> write;  // returns the error
  } cases[] = {
      {"commit over an old file", 0644, true, [](OutputFile& f) { return f.write("new\n"); }},
      {"commit over a private file", 0600, true, [](OutputFile& f) { return f.write("new\n"); }},
      {"commit over an executable file", 0751, true,
       [](OutputFile& f) { return f.write("new\n"); }},
      {"commit of a new file", -1, true,
       [](OutputFile& f) {
         std::string e = f.write("ne");
         return e.empty() ? f.write("w\n") : e;
       }},
      // A writer that opens the file by its name, as PLplot does.
      {"commit of a file written by name", 0644, true,
       [](OutputFile& f) {
         FILE* out = std::fopen(f.writer_path().c_str(), "w");
         if (out == nullptr) return std::string("cannot open the temporary file");
         std::fputs("new\n", out);
         std::fclose(out);
         return std::string();
       }},
      {"no commit over an old file", 0644, false, [](OutputFile& f) { return f.write("new\n"); }},
      {"no commit, no old file", -1, false, [](OutputFile& f) { return f.write("new\n"); }},
  };
  const mode_t old_mask = ::umask(027);
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    ccm_test::TempDir dir;
    const std::string path = dir.path() + "/u.csv";
    const bool existing = cs.existing_mode >= 0;
    if (existing) {
      ccm_test::write_file(path, "old\n");
      ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(cs.existing_mode)), 0);
    }
    {
      OutputFile f;
      ASSERT_EQ(f.open(path), "");
      ASSERT_TRUE(f.is_open());
      EXPECT_FALSE(f.in_place());
      EXPECT_EQ(f.path(), path);
      EXPECT_EQ(f.temp_path().rfind(dir.path() + "/.u.csv.", 0), 0u) << f.temp_path();
      EXPECT_EQ(f.writer_path(), f.temp_path());
      ASSERT_EQ(cs.write(f), "");
      EXPECT_EQ(files_in(dir.path()).size(), existing ? 2u : 1u);
      if (existing) {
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
      ASSERT_EQ(::lstat(path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, existing ? static_cast<mode_t>(cs.existing_mode) : 0640u);
      EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"u.csv"});
    } else if (existing) {
      EXPECT_EQ(ccm_test::read_file(path), "old\n");
      EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"u.csv"});
    } else {
      EXPECT_TRUE(files_in(dir.path()).empty());
    }
  }
  ::umask(old_mask);
}

// What stands at the name, beside a plain file: each is written in place, or
// refused with one line and left as it was.
TEST(OutputFile, WhatStandsAtTheName) {
  enum Outcome { kInPlace, kRefused };
  const struct {
    const char* name;
    std::function<void(const std::string& dir)> make;  // makes DIR/out
    Outcome outcome;
    const char* error;  // after "DIR/out: " when refused
  } cases[] = {
      {"a second hard link",
       [](const std::string& d) {
         ccm_test::write_file(d + "/other", "old\n");
         ASSERT_EQ(::link((d + "/other").c_str(), (d + "/out").c_str()), 0);
       },
       kRefused, "a file with 2 hard links, not written (replacing it would cut them off)"},
      {"a symbolic link to a file",
       [](const std::string& d) {
         ccm_test::write_file(d + "/other", "old\n");
         ASSERT_EQ(::symlink("other", (d + "/out").c_str()), 0);
       },
       kRefused, "a symbolic link to a file, not written (give the file's own name)"},
      {"a symbolic link to nothing",
       [](const std::string& d) { ASSERT_EQ(::symlink("gone", (d + "/out").c_str()), 0); },
       kRefused, "a symbolic link to nothing, not written"},
      {"a symbolic link to a directory",
       [](const std::string& d) {
         std::filesystem::create_directory(d + "/other");
         ASSERT_EQ(::symlink("other", (d + "/out").c_str()), 0);
       },
       kRefused,
       "a symbolic link to a directory, not written (a regular file, a character device or a "
       "FIFO is)"},
      {"a socket",
       [](const std::string& d) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         const std::string name = d + "/out";
         ASSERT_LT(name.size(), sizeof addr.sun_path);
         std::memcpy(addr.sun_path, name.c_str(), name.size() + 1);
         ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
         ::close(s);
       },
       kRefused, "a socket, not written (a regular file, a character device or a FIFO is)"},
      {"a symbolic link to /dev/null",
       [](const std::string& d) { ASSERT_EQ(::symlink("/dev/null", (d + "/out").c_str()), 0); },
       kInPlace, ""},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    ccm_test::TempDir dir;
    cs.make(dir.path());
    const std::string path = dir.path() + "/out";
    const std::vector<std::string> before = files_in(dir.path());
    struct stat old {};
    ASSERT_EQ(::lstat(path.c_str(), &old), 0);
    {
      OutputFile f;
      const std::string error = f.open(path);
      if (cs.outcome == kRefused) {
        EXPECT_EQ(error, path + ": " + cs.error);
        EXPECT_FALSE(f.is_open());
      } else {
        ASSERT_EQ(error, "");
        EXPECT_TRUE(f.in_place());
        EXPECT_EQ(f.temp_path(), "");
        EXPECT_EQ(f.write("x\n"), "");
        EXPECT_EQ(f.commit(), "");
      }
    }
    // The same entries, and the name still holds what it held.
    EXPECT_EQ(files_in(dir.path()), before);
    struct stat now {};
    ASSERT_EQ(::lstat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, old.st_ino);
    EXPECT_EQ(now.st_mode, old.st_mode);
    if (std::filesystem::exists(dir.path() + "/other") &&
        std::filesystem::is_regular_file(dir.path() + "/other")) {
      EXPECT_EQ(ccm_test::read_file(dir.path() + "/other"), "old\n");
    }
  }
}

// A FIFO is written in place, also what a writer by name put into its
// temporary file (which lives in $TMPDIR and goes at the commit): the reader
// gets the bytes, and the FIFO stays a FIFO.
TEST(OutputFile, FifoIsWrittenInPlace) {
  for (const bool by_name : {false, true}) {
    SCOPED_TRACE(by_name ? "written by name" : "written");
    ccm_test::TempDir dir;
    const std::string fifo = dir.path() + "/out";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = ccm_test::read_file(fifo); });
    {
      OutputFile f;
      ASSERT_EQ(f.open(fifo, by_name), "");
      EXPECT_TRUE(f.in_place());
      if (by_name) {
        EXPECT_EQ(f.temp_path().find(dir.path()), std::string::npos) << f.temp_path();
        FILE* out = std::fopen(f.writer_path().c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs("drawn\n", out);
        std::fclose(out);
      } else {
        ASSERT_EQ(f.write("order,value\n"), "");
      }
      const std::string temp = f.temp_path();
      EXPECT_EQ(f.commit(), "");
      if (by_name) {
        EXPECT_FALSE(std::filesystem::exists(temp));
      }
    }
    reader.join();
    EXPECT_EQ(received, by_name ? "drawn\n" : "order,value\n");
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

// A device that fails the write (/dev/full) says so at the commit.
TEST(OutputFile, DeviceThatFailsTheWrite) {
  OutputFile f;
  ASSERT_EQ(f.open("/dev/full"), "");
  EXPECT_EQ(f.write("x\n"), "");
  EXPECT_EQ(f.commit(), "/dev/full: No space left on device");
}

// Temporary names: shortened for a base name of up to 255 bytes, and
// without '%', which a writer by name would expand; writer_path() reaches
// the file without '%' even where the directory holds one.
TEST(OutputFile, LongNamesAndPercentSigns) {
  const struct {
    std::string sub;   // a directory below the test's, or empty
    std::string base;  // the file's name
  } cases[] = {
      {"", std::string(248, 'a')},
      {"", std::string(255, 'b')},
      {"", "x%n"},
      {"", "%s%d.svg"},
      {"d%n", "u.svg"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.sub + "/" + cs.base.substr(0, 20));
    ccm_test::TempDir top;
    const std::string dir = cs.sub.empty() ? top.path() : top.path() + "/" + cs.sub;
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + cs.base;
    OutputFile f;
    ASSERT_EQ(f.open(path), "");
    const std::string temp_base = std::filesystem::path(f.temp_path()).filename().string();
    EXPECT_LE(temp_base.size(), 255u);
    EXPECT_EQ(temp_base.find('%'), std::string::npos) << temp_base;
    EXPECT_EQ(f.writer_path().find('%'), std::string::npos) << f.writer_path();
    FILE* out = std::fopen(f.writer_path().c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("drawn\n", out);
    std::fclose(out);
    ASSERT_EQ(f.commit(), "");
    EXPECT_EQ(ccm_test::read_file(path), "drawn\n");
    EXPECT_EQ(files_in(dir), std::vector<std::string>{cs.base});
  }
}

// Runs `body` in a child as the user nobody when the test runs as root (as
// in CI), so that permissions hold; its exit status is the result.
int as_unprivileged_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(120);
    ::_exit(body());
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// A folder that may be written but not read (0333): its file is replaced,
// synced without the folder, and the commit succeeds.
TEST(OutputFile, FolderThatCannotBeRead) {
  ccm_test::TempDir top;
  ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);
  const std::string dir = top.path() + "/d";
  std::filesystem::create_directory(dir);
  ccm_test::write_file(dir + "/u.csv", "old\n");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown((dir + "/u.csv").c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chmod(dir.c_str(), 0333), 0);
  const int status = as_unprivileged_child([&] {
    OutputFile f;
    if (!f.open(dir + "/u.csv").empty()) return 1;
    if (!f.write("new\n").empty()) return 2;
    const std::string error = f.commit();
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 3;
    }
    return 0;
  });
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ccm_test::read_file(dir + "/u.csv"), "new\n");
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"u.csv"});
}

// A replaced file keeps its owner and group where the user may give them:
// root keeps another user's file that user's.
TEST(OutputFile, ReplacedFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  ccm_test::TempDir dir;
  const std::string path = dir.path() + "/u.csv";
  ccm_test::write_file(path, "old\n");
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  OutputFile f;
  ASSERT_EQ(f.open(path), "");
  ASSERT_EQ(f.write("new\n"), "");
  ASSERT_EQ(f.commit(), "");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ccm_test::read_file(path), "new\n");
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
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"u.csv"});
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
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"u.csv"});
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(f.commit(), path + ": not open");
}

// Two names of one file, and names of different files.
TEST(OutputFile, SameOutput) {
  ccm_test::TempDir dir;
  const std::string d = dir.path();
  std::filesystem::create_directory(d + "/sub");
  ccm_test::write_file(d + "/a", "");
  ASSERT_EQ(::link((d + "/a").c_str(), (d + "/hard").c_str()), 0);
  ASSERT_EQ(::symlink("a", (d + "/soft").c_str()), 0);
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {d + "/new", d + "/./new", true},       // not there yet
      {d + "/new", d + "/sub/../new", true},  // not there yet, through another path
      {d + "/a", d + "/hard", true},          // hard links
      {d + "/a", d + "/soft", true},          // a symbolic link
      {"/dev/null", "/dev/null", true},       // a device
      {d + "/new", d + "/sub/new", false},    // other directories
      {d + "/new", d + "/new2", false},       // other names
      {d + "/a", d + "/new", false},          // one there, one not
  };
  for (const auto& cs : cases) {
    EXPECT_EQ(ccm_exact::same_output(cs.a, cs.b), cs.same) << cs.a << " " << cs.b;
    EXPECT_EQ(ccm_exact::same_output(cs.b, cs.a), cs.same) << cs.b << " " << cs.a;
  }
}

}  // namespace

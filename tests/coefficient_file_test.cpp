/*
 * Checks how coefficients reach the disk: the text of one record, the file of 51 records written
 * from the global U, the full and the printable form of a file name, and the error line made from
 * a system error code. The error and full-path tests have one variant for Windows and one for
 * other systems, because codes and path rules differ. Tests of relative names make a temporary
 * directory current through InDirectory. The file test overwrites U, which outlives the test, so
 * its fixture saves and restores it.
 */
#include "save/coefficient_file.h"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/fatal_error.h"
#include "linsys/system.h"
#include "save/new_file.h"
#include "tests/process.h"

namespace ccm {
namespace {

// The text of a record takes 25 bytes: 3 for the blank, u and bracket, 4 for the index, 2 for the
// bracket and equals sign, 16 for the number. These 55 blanks fill it up to 80.
const std::string kBlanks55(55, ' ');

// The mantissa has ten digits after the point and starts below 1, so 84.88223934 becomes
// 0.8488223934E+02. A minus sign takes the place of the leading zero, which keeps the width at 16.
// The edge cases are negative zero, shown without its sign; eleven nines, which round up to 1 and
// so raise the exponent; and 1e-101, whose three-digit exponent pushes out the letter E.
TEST(CoefficientRecord, FieldsInEightyBytes) {
  const struct {
    int k;
    double value;
    std::string record;
  } cases[] = {
      {0, 84.88223934, " u(   0)=0.8488223934E+02" + kBlanks55},
      {1, -22.59527146, " u(   1)=-.2259527146E+02" + kBlanks55},
      {50, -7.692255780e20, " u(  50)=-.7692255780E+21" + kBlanks55},
      {7, -0.0, " u(   7)=0.0000000000E+00" + kBlanks55},
      {10, 0.99999999999, " u(  10)=0.1000000000E+01" + kBlanks55},
      {12, 1e-101, " u(  12)=0.1000000000-100" + kBlanks55},
  };
  for (const auto& c : cases)
    EXPECT_EQ(coefficient_record(c.k, c.value), c.record) << c.k;
}

#if defined(_WIN32)
// Every Windows error code of a failed create or move onto its error line.
TEST(OpenErrors, WindowsCodeOntoErrorLine) {
  // Access denied belongs to error 30 here, while EACCES gives error 9 in the other variant, so
  // the two tables cannot be merged.
  const struct {
    unsigned long code;
    const char* line;
  } cases[] = {
      {ERROR_FILE_EXISTS,
       "runlib: severe (10): cannot overwrite existing file, unit 1, file C:\\c"},
      {ERROR_ALREADY_EXISTS,
       "runlib: severe (10): cannot overwrite existing file, unit 1, file C:\\c"},
      {ERROR_PATH_NOT_FOUND, "runlib: severe (29): file not found, unit 1, file C:\\c"},
      {ERROR_FILE_NOT_FOUND, "runlib: severe (29): file not found, unit 1, file C:\\c"},
      {ERROR_INVALID_DRIVE, "runlib: severe (29): file not found, unit 1, file C:\\c"},
      {ERROR_BAD_NETPATH, "runlib: severe (29): file not found, unit 1, file C:\\c"},
      {ERROR_DIRECTORY, "runlib: severe (29): file not found, unit 1, file C:\\c"},
      {ERROR_ACCESS_DENIED, "runlib: severe (30): open failure, unit 1, file C:\\c"},
      {ERROR_WRITE_PROTECT, "runlib: severe (30): open failure, unit 1, file C:\\c"},
      {ERROR_SHARING_VIOLATION, "runlib: severe (30): open failure, unit 1, file C:\\c"},
      {ERROR_DISK_FULL, "runlib: severe (30): open failure, unit 1, file C:\\c"},
      {ERROR_NOT_READY, "runlib: severe (42): no such device, unit 1, file C:\\c"},
      {ERROR_DEV_NOT_EXIST, "runlib: severe (42): no such device, unit 1, file C:\\c"},
      {ERROR_INVALID_NAME,
       "runlib: severe (43): file name specification error, unit 1, file C:\\c"},
      {ERROR_BAD_PATHNAME,
       "runlib: severe (43): file name specification error, unit 1, file C:\\c"},
      {ERROR_FILENAME_EXCED_RANGE,
       "runlib: severe (43): file name specification error, unit 1, file C:\\c"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_line(windows_open_error(c.code), kFileUnit, "C:\\c"), c.line) << c.code;
}
#else
// Every errno of a failed create onto its error line; the rows that the
// program's own tests cannot provoke on Linux are checked only here.
TEST(OpenErrors, ErrnoOntoErrorLine) {
  const struct {
    int errnum;
    const char* line;
  } cases[] = {
      {EEXIST, "runlib: severe (10): cannot overwrite existing file, unit 1, file /d/c"},
      {EACCES, "runlib: severe (9): permission to access file denied, unit 1, file /d/c"},
      {EPERM, "runlib: severe (9): permission to access file denied, unit 1, file /d/c"},
      {EROFS, "runlib: severe (9): permission to access file denied, unit 1, file /d/c"},
      {ENOENT, "runlib: severe (29): file not found, unit 1, file /d/c"},
      {ENOTDIR, "runlib: severe (29): file not found, unit 1, file /d/c"},
      {ENXIO, "runlib: severe (42): no such device, unit 1, file /d/c"},
      {ENODEV, "runlib: severe (42): no such device, unit 1, file /d/c"},
      {ENAMETOOLONG, "runlib: severe (43): file name specification error, unit 1, file /d/c"},
      {EINVAL, "runlib: severe (43): file name specification error, unit 1, file /d/c"},
      {EMFILE, "runlib: severe (30): open failure, unit 1, file /d/c"},
      {ENOSPC, "runlib: severe (30): open failure, unit 1, file /d/c"},
      {ELOOP, "runlib: severe (30): open failure, unit 1, file /d/c"},
      {EISDIR, "runlib: severe (30): open failure, unit 1, file /d/c"},
  };
  // The codes are passed in as plain numbers, so no row needs the failure itself to happen.
  for (const auto& c : cases)
    EXPECT_EQ(error_line(open_error(c.errnum), kFileUnit, "/d/c"), c.line) << c.errnum;
  // These two errors are named directly as IoError values, since no errno row above leads to them.
  EXPECT_EQ(error_line(IoError::kWriteError, kFileUnit, "/d/c"),
            "runlib: severe (38): error during write, unit 1, file /d/c");
  // The console keeps the name CONIN$ and unit -4 in this variant too, although it is not the
  // Windows one.
  EXPECT_EQ(error_line(IoError::kEndOfFile, kConsoleUnit, kConsoleFile),
            "runlib: severe (24): end-of-file during read, unit -4, file CONIN$");
}
#endif  // _WIN32

// Runs the test body with another current directory, and goes back.
class InDirectory {
 public:
  // old_ is initialized before the body changes the directory. If the change throws, the
  // destructor does not run, and nothing needs undoing.
  explicit InDirectory(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

#if defined(_WIN32)
// The full path as GetFullPathNameW writes it: backslashes, . and ..
// resolved, a device name as the device.
TEST(FullPath, AsWindowsWritesIt) {
  ccm_test::TempDir tmp;
  const std::string dir = std::filesystem::canonical(tmp.path()).string();
  // Declared after tmp and so destroyed first: the process has left the directory before the
  // destructor of tmp runs.
  InDirectory in(dir);
  EXPECT_EQ(full_path("c.txt"), dir + "\\c.txt");
  EXPECT_EQ(full_path("a/../b//c"), dir + "\\b\\c");
  EXPECT_EQ(full_path("./c"), dir + "\\c");
  EXPECT_EQ(full_path(""), dir + "\\");
  // The explicit length keeps the zero byte in the name. The result must carry it and the b after
  // it, not stop at a.
  EXPECT_EQ(full_path(std::string("a\0b", 3)), dir + "\\a" + std::string("\0b", 2));
  EXPECT_EQ(full_path("C:\\x\\..\\y"), "C:\\y");
  EXPECT_EQ(full_path("C:/x/y"), "C:\\x\\y");
  EXPECT_EQ(full_path("nul.txt"), "\\\\.\\nul");
}
#else
TEST(FullPath, RelativeNamesJoinTheCurrentDirectory) {
  ccm_test::TempDir tmp;
  // The current directory reads back with symbolic links resolved, so the expected prefix must be
  // resolved as well.
  const std::string dir = std::filesystem::canonical(tmp.path()).string();
  {
    InDirectory in(dir);
    EXPECT_EQ(full_path("c.txt"), dir + "/c.txt");
    // Dropping "a/.." as text could name another file if a is a symbolic link.
    EXPECT_EQ(full_path("a/../b//c"), dir + "/a/../b//c");  // nothing rewritten
    EXPECT_EQ(full_path("./c"), dir + "/./c");
    EXPECT_EQ(full_path(""), dir + "/");
    EXPECT_EQ(full_path("/x/../y"), "/x/../y");
  }
  InDirectory in("/");
  // The root already ends in a slash, so the join must not add a second one.
  EXPECT_EQ(full_path("c.txt"), "/c.txt");
}
#endif  // _WIN32

// Printable bytes pass unchanged (UTF-8 text and backslashes too); control
// bytes come out as escapes, so that no name can act on the console.
TEST(ShownPath, EscapesControlBytesOnly) {
  // C1 controls are the UTF-8 pairs c2 80 to c2 9f: c2 9b is escaped, while c2 a0, just past them,
  // stays. A zero byte is shown as \0, not \x00. The literal with 9b is split before 2J because a
  // hex escape would otherwise swallow the digit 2.
  const struct {
    std::string path;
    std::string shown;
  } cases[] = {
      {"/d/coef.txt", "/d/coef.txt"},
      {"C:\\d\\a b~!", "C:\\d\\a b~!"},
      {"/d/\xc3\xa9t\xc3\xa9", "/d/\xc3\xa9t\xc3\xa9"},  // UTF-8 text
      {"/d/\xc2\xa0", "/d/\xc2\xa0"},                    // no-break space: printable
      {std::string("/d/a\0b", 6), "/d/a\\0b"},
      {"/d/\x1b[2J", "/d/\\x1b[2J"},
      {"/d/a\nb\rc\td", "/d/a\\x0ab\\x0dc\\x09d"},
      {"/d/\x01\x1f\x7f", "/d/\\x01\\x1f\\x7f"},
      {"/d/\xc2\x9b"
       "2J",
       "/d/\\xc2\\x9b2J"},     // CSI, a C1 control
      {"/d/\xc2", "/d/\xc2"},  // a lone lead byte stays
      {"/d/\x9b", "/d/\x9b"},  // not UTF-8: left as it is
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown_path(c.path), c.shown) << c.shown;
}

// Sets U for one test and puts the computed values back afterwards.
class CoefficientFile : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = U;
    // U counts from 1, so coefficient k sits in U(k + 1). Each k + 0.25 is exact and different,
    // which exposes a record written in the wrong place.
    for (int k = 0; k <= 50; ++k)
      U(k + 1) = k + 0.25;
    U(1) = 84.88223934;
    U(2) = -22.59527146;
    U(51) = -7.692255780e20;
  }
  // Runs even when a fatal assertion leaves the test body early.
  void TearDown() override { U = saved_; }

 private:
  Table1<51> saved_;
};

TEST_F(CoefficientFile, FiftyOneRecordsWithoutTerminators) {
  ccm_test::TempDir tmp;
  const std::string path = tmp.path() + "/c.txt";
  WRITE_COEFFICIENT_FILE("  " + path + "   ");  // the blanks around the name are dropped
  const std::string bytes = ccm_test::read_file(path);

  // 51 records of 80 bytes make 4080. The check is fatal because substr below throws if its start
  // lies beyond the end.
  ASSERT_EQ(bytes.size(), 4080u);
  EXPECT_EQ(bytes.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(bytes.substr(0, 80), " u(   0)=0.8488223934E+02" + kBlanks55);
  EXPECT_EQ(bytes.substr(80, 80), " u(   1)=-.2259527146E+02" + kBlanks55);
  EXPECT_EQ(bytes.substr(3 * 80, 80), " u(   3)=0.3250000000E+01" + kBlanks55);
  EXPECT_EQ(bytes.substr(49 * 80, 80), " u(  49)=0.4925000000E+02" + kBlanks55);
  EXPECT_EQ(bytes.substr(50 * 80, 80), " u(  50)=-.7692255780E+21" + kBlanks55);
  for (int k = 0; k <= 50; ++k) {
    // The index fills bytes 3 to 6 of its record: for k = 50 these are bytes 4003 to 4006, and
    // stoi skips the leading blanks.
    EXPECT_EQ(std::stoi(bytes.substr(80 * k + 3, 4)), k);
    EXPECT_EQ(bytes.substr(80 * k + 25, 55), kBlanks55) << k;
  }
}

}  // namespace
}  // namespace ccm

// The coefficient file: 51 records of 80 bytes without line terminators,
// record k + 1 at byte offset 80 k holding the order k and U(k + 1).
#pragma once

#include <string>
#include <string_view>

namespace ccm {

constexpr int kRecordLength = 80;
constexpr int kRecordCount = 51;

// Record of order k: blank, "u(", k in 4 columns, ")=", the value in the
// exponent rule of width 16 with 10 digits, blanks to 80 bytes.
//   coefficient_record(0, 84.88223934) -> " u(   0)=0.8488223934E+02" + 55 blanks
std::string coefficient_record(int k, double value);

// A name as the error lines show it: a relative name joined to the current
// directory with a slash, an absolute one unchanged.
//   full_path("c.txt") in /tmp -> "/tmp/c.txt"
std::string full_path(std::string_view name);

// A path as the error lines show it: each NUL byte as the two characters \0.
//   shown_path(std::string("/d/a\0b", 6)) -> "/d/a\\0b"
std::string shown_path(std::string_view path);

// Creates the new file named by `name` (leading and trailing blanks removed)
// holding the records of U(1)..U(51), complete and synced before it appears
// under its name (see save/new_file.h). Any failure is a fatal error, and
// leaves no file of this run behind.
void WRITE_COEFFICIENT_FILE(std::string_view name);

// The unit number of the coefficient file in error lines.
constexpr int kFileUnit = 1;

}  // namespace ccm

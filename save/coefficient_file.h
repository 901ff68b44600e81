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

// A path as the error lines show it, so that a typed name cannot put control
// characters on the console: NUL as \0, the other C0 controls and DEL as
// \xHH, a C1 control in UTF-8 (C2 80..C2 9F) as \xc2\xHH; all else unchanged.
//   shown_path("/d/a\x1b[2J") -> "/d/a\\x1b[2J"
std::string shown_path(std::string_view path);

// Creates the new file named by `name` (leading and trailing blanks removed)
// holding the records of U(1)..U(51), complete and synced before it appears
// under its name (see save/new_file.h). Any failure is a fatal error, and
// leaves no file of this run behind.
void WRITE_COEFFICIENT_FILE(std::string_view name);

// The unit number of the coefficient file in error lines.
constexpr int kFileUnit = 1;

}  // namespace ccm

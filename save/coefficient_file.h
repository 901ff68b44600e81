// The coefficient file: 51 records of 80 bytes without line terminators,
// record k + 1 at byte offset 80 k holding the order k and U(k + 1).
#pragma once

#include <string>
#include <string_view>

#include "common/io_error.h"

namespace ccm {

constexpr int kRecordLength = 80;
constexpr int kRecordCount = 51;

// Record of order k: blank, "u(", k in 4 columns, ")=", the value in the
// exponent rule of width 16 with 10 digits, blanks to 80 bytes.
//   coefficient_record(0, 84.88223934) -> " u(   0)=0.8488223934E+02" + 55 blanks
std::string coefficient_record(int k, double value);

// The error for an errno value of a failed create.
//   open_error(EEXIST) -> IoError::kFileExists     open_error(EMFILE) -> IoError::kOpenFailure
IoError open_error(int errnum);

// A name as the error lines show it: a relative name joined to the current
// directory with a slash, an absolute one unchanged.
//   full_path("c.txt") in /tmp -> "/tmp/c.txt"
std::string full_path(std::string_view name);

// Creates the new file named by `name` (leading and trailing blanks removed),
// writes the records of U(1)..U(51) and closes it. Any failure is a fatal
// error; after a failed write or close the incomplete file is removed first.
void WRITE_COEFFICIENT_FILE(std::string_view name);

// The unit number of the coefficient file in error lines.
constexpr int kFileUnit = 1;

}  // namespace ccm

// Standard output and error lines of cc_model_exact.
#pragma once

#include <string>
#include <string_view>

namespace ccm_exact {

// Writes all of `bytes` to standard output (descriptor 1, unbuffered).
// Returns an empty string or the error in one line; a standard output that
// was closed at the start (open_standard_descriptors) fails with EBADF.
//   write_stdout("x\n") with > /dev/full  -> "standard output: No space left on device"
std::string write_stdout(std::string_view bytes);

// `text` with every byte that a terminal would not show as text escaped:
// control characters (\n, \r, \t, else \xHH), DEL, C1 controls and bytes
// that are not UTF-8; printable ASCII and UTF-8 text stay byte for byte.
//   printable("x\ny\x1b[2J") -> "x\\ny\\x1b[2J"
std::string printable(std::string_view text);

}  // namespace ccm_exact

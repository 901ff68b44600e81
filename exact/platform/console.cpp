#include "exact/platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/fd_io.h"
#include "common/utf8.h"
#include "exact/platform/guard.h"

namespace ccm_exact {

std::string write_stdout(std::string_view bytes) {
  const int err = stdout_was_closed() ? EBADF : ccm::write_all(STDOUT_FILENO, bytes) ? 0 : errno;
  if (err == 0) return "";
  end_if_reader_gone(STDOUT_FILENO, err);
  return std::string("standard output: ") + std::strerror(err);
}

namespace {

// The length of the UTF-8 sequence of a printable character at the start of
// `s`, or 0 when it is not one (not well-formed, or a C1 control, U+0080 to
// U+009F, which is 0xC2 0x80 to 0xC2 0x9F).
std::size_t utf8_length(std::string_view s) {
  const std::size_t n = ccm::utf8_length(s);
  if (n == 2 && static_cast<unsigned char>(s[0]) == 0xc2 &&
      static_cast<unsigned char>(s[1]) <= 0x9f)
    return 0;
  return n;
}

}  // namespace

std::string printable(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7f) {
      out += text[i++];
      continue;
    }
    if (b >= 0x80) {
      if (const std::size_t n = utf8_length(text.substr(i)); n != 0) {
        out.append(text.substr(i, n));
        i += n;
        continue;
      }
    }
    if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    }
    ++i;
  }
  return out;
}

}  // namespace ccm_exact

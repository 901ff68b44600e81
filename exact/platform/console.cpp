#include "exact/platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/fd_io.h"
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
// `s`, or 0 when it is not one (malformed, overlong, a surrogate, beyond
// U+10FFFF or a C1 control).
std::size_t utf8_length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b = byte(0);
  std::size_t n = 0;
  char32_t cp = 0;
  if (b >= 0xc2 && b <= 0xdf) {
    n = 2, cp = b & 0x1fu;
  } else if (b >= 0xe0 && b <= 0xef) {
    n = 3, cp = b & 0x0fu;
  } else if (b >= 0xf0 && b <= 0xf4) {
    n = 4, cp = b & 0x07u;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xc0u) != 0x80u) return 0;
    cp = (cp << 6) | (byte(i) & 0x3fu);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  if (cp <= 0x9f) return 0;  // C1 controls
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

#include "report/records.h"

#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/fatal_error.h"
#include "common/fd_io.h"

namespace ccm {
namespace {

// Longest fixed rendering of a double: 309 integer digits, the point and the
// decimals that a field of this program may ask for.
constexpr int kBufferSize = 400;

// Infinity and NaN: right-aligned where they fit, asterisks where they don't.
std::string non_finite_field(double value, int w) {
  std::string_view word = std::isnan(value) ? "NaN" : value < 0 ? "-Infinity" : "Infinity";
  if (static_cast<int>(word.size()) > w) return std::string(w, '*');
  return std::string(w - word.size(), ' ') + std::string(word);
}

// Placement rule shared by the fixed and the exponent field: optional leading
// 0, minus sign before the first character of the number, right alignment,
// asterisks on overflow. The body is the digits, point and exponent part.
std::string place_number(std::string_view body, bool negative, int w) {
  int required = static_cast<int>(body.size()) + (negative ? 1 : 0);
  if (required > w) return std::string(w, '*');
  std::string number;
  if (negative) number += '-';
  if (body.front() == '.' && required < w) number += '0';
  number += body;
  return std::string(w - number.size(), ' ') + number;
}

}  // namespace

std::string integer_field(int value, int w) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) > w) return std::string(w, '*');
  return std::string(w - digits.size(), ' ') + digits;
}

std::string fixed_field(double value, int w, int d) {
  if (!std::isfinite(value)) return non_finite_field(value, w);
  std::array<char, kBufferSize> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value),
                                 std::chars_format::fixed, d);
  if (ec != std::errc()) return std::string(w, '*');
  std::string_view body(buf.data(), end - buf.data());
  // A value below 1 after rounding has an empty integer part.
  if (body.size() > 1 && body[0] == '0' && body[1] == '.') body.remove_prefix(1);
  return place_number(body, value < 0, w);
}

std::string exponent_field(double value, int w, int d) {
  if (!std::isfinite(value)) return non_finite_field(value, w);
  std::string digits;
  int exponent = 0;
  if (value == 0) {
    digits.assign(d, '0');
  } else {
    // d.ddd...e+x, correctly rounded to d significant digits; as 0.ddd... the
    // decimal exponent is one higher. A carry into a new digit is already in x.
    std::array<char, kBufferSize> buf;
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value),
                                   std::chars_format::scientific, d - 1);
    if (ec != std::errc()) return std::string(w, '*');
    std::string_view text(buf.data(), end - buf.data());
    std::size_t e_pos = text.find('e');
    for (char ch : text.substr(0, e_pos))
      if (ch != '.') digits += ch;
    std::string_view exp_text = text.substr(e_pos + 1);
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    exponent += 1;
  }
  int magnitude = std::abs(exponent);
  std::string body = "." + digits;
  const int exp_digits = magnitude <= 99 ? 2 : 3;
  const std::string mag = std::to_string(magnitude);
  if (magnitude <= 99) body += 'E';
  body += exponent < 0 ? '-' : '+';
  body.append(exp_digits - mag.size(), '0');
  body += mag;
  return place_number(body, value < 0, w);
}

std::string text_field(std::string_view value, int w) {
  if (static_cast<int>(value.size()) >= w) return std::string(value.substr(0, w));
  return std::string(w - value.size(), ' ') + std::string(value);
}

Record& Record::skip(int n) {
  pending_blanks_ += n;
  return *this;
}

Record& Record::text(std::string_view s) {
  if (s.empty()) return *this;
  line_.append(pending_blanks_, ' ');
  pending_blanks_ = 0;
  line_ += s;
  return *this;
}

Record& Record::repeat(int n, std::string_view s) {
  for (int i = 0; i < n; ++i)
    text(s);
  return *this;
}

std::string free_format(std::initializer_list<std::string_view> texts) {
  std::string line = " ";
  for (std::string_view t : texts)
    line += t;
  return line;
}

namespace {

// The line and CR LF, handed to the descriptor at once: nothing is held back.
bool put_line(int fd, std::string_view line) {
  std::string record;
  record.reserve(line.size() + 2);
  record += line;
  record += "\r\n";
  return write_all(fd, record);
}

}  // namespace

void write_line(std::string_view line) {
  // The first record is the program's first action. From then on, standard
  // output that is a file beyond the size limit fails like any other write
  // instead of ending the run silently by SIGXFSZ.
  static const bool size_signal_ignored = (ignore_file_size_signal(), true);
  (void)size_signal_ignored;
  if (!put_line(STDOUT_FILENO, line))
    fatal_io_error(IoError::kWriteError, kConsoleOutputUnit, kConsoleOutputFile);
}

bool write_error_line(std::string_view line) {
  return put_line(STDERR_FILENO, line);
}

}  // namespace ccm

// Console records and the field rules that render every printed value.
//
// A record is one line. The fixed-layout writer builds it from edit items
// (skips, texts and value fields); the free-format writer from a list of texts,
// with one leading blank. Console records end with CR LF and reach standard
// output as soon as they are written.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace ccm {

// Integer rule: right-aligned in w columns, w asterisks if it does not fit.
//   integer_field(50, 4) -> "  50"
std::string integer_field(int value, int w);

// Fixed rule: d >= 1 decimals, correctly rounded (ties to even); a value below 1
// gets its leading 0 only when a column is free for it; zero has no sign.
//   fixed_field(-0.25, 6, 4) -> "-.2500"    fixed_field(0.25, 6, 4) -> "0.2500"
std::string fixed_field(double value, int w, int d);

// Exponent rule: 0.m1..md times a power of ten with d significant digits;
// E and two exponent digits up to 99, sign and three digits from 100 on.
//   exponent_field(0.5, 16, 10) -> "0.5000000000E+00"
//   exponent_field(-1e-101, 16, 10) -> "-.1000000000-100"
std::string exponent_field(double value, int w, int d);

// Text-field rule: right-aligned in w columns, cut to the first w characters.
//   text_field("ab", 4) -> "  ab"
std::string text_field(std::string_view value, int w);

// Builder of one fixed-layout record. Columns passed over by a skip stay
// blank and count only once something is placed after them.
class Record {
 public:
  Record& skip(int n);
  Record& text(std::string_view s);
  Record& repeat(int n, std::string_view s);
  Record& integer(int value, int w) { return text(integer_field(value, w)); }
  Record& fixed(double value, int w, int d) { return text(fixed_field(value, w, d)); }
  Record& exponent(double value, int w, int d) { return text(exponent_field(value, w, d)); }
  Record& field(std::string_view value, int w) { return text(text_field(value, w)); }

  const std::string& str() const { return line_; }

 private:
  std::string line_;
  int pending_blanks_ = 0;
};

// The line a free-format record makes: one blank, then the texts run together.
//   free_format({"ab", "cd"}) -> " abcd"     free_format({}) -> " "
std::string free_format(std::initializer_list<std::string_view> texts);

// Console output: the line and CR LF, written at once. A failed write is a
// fatal error (38, unit -1, file CONOUT$).
void write_line(std::string_view line);
inline void write_record(const Record& record) {
  write_line(record.str());
}
inline void write_free(std::initializer_list<std::string_view> texts) {
  write_line(free_format(texts));
}
// The same for standard error (failure lines); false when standard error
// cannot take it.
bool write_error_line(std::string_view line);

}  // namespace ccm

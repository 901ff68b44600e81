#include "save/answer_reader.h"

#include <iostream>

namespace ccm {
namespace {

bool is_blank(char ch) {
  return ch == ' ' || ch == '\t';
}

// Characters that end an unquoted value, besides the line end.
bool ends_unquoted(char ch) {
  return is_blank(ch) || ch == ',' || ch == '/';
}

bool is_digit(char ch) {
  return ch >= '0' && ch <= '9';
}

// The next line, read as if it ended in a plain line feed.
bool next_line(LineSource& lines, std::string& line) {
  if (!lines.next(line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// A quoted text whose opening mark is line[pos]. It runs to the next single
// mark, on this line or a following one (a line end inserts nothing); a doubled
// mark stands for one mark. Only its first character is kept.
ReadResult read_quoted(LineSource& lines, std::string& line, std::size_t pos, char& answer) {
  const char mark = line[pos];
  bool empty = true;
  char first = ' ';
  std::size_t i = pos + 1;
  for (;;) {
    if (i == line.size()) {
      if (!next_line(lines, line)) return ReadResult::kEndOfInput;
      i = 0;
      continue;
    }
    char ch = line[i];
    if (ch == mark) {
      if (i + 1 == line.size() || line[i + 1] != mark) break;
      ++i;  // doubled mark: one mark of the text
    }
    if (empty) {
      first = ch;
      empty = false;
    }
    ++i;
  }
  answer = first;
  return ReadResult::kValue;
}

}  // namespace

bool StringLines::next(std::string& line) {
  if (rest_.empty()) return false;
  const std::size_t end = rest_.find('\n');
  line.assign(rest_.substr(0, end));
  rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
  return true;
}

bool ConsoleLines::next(std::string& line) {
  return static_cast<bool>(std::getline(std::cin, line));
}

ReadResult read_answer(LineSource& lines, char& answer) {
  std::string line;
  std::size_t pos = 0;
  // Skip blanks, tabs and line ends: empty and blank lines give no value.
  for (;;) {
    if (!next_line(lines, line)) return ReadResult::kEndOfInput;
    while (pos < line.size() && is_blank(line[pos]))
      ++pos;
    if (pos < line.size()) break;
    pos = 0;
  }
  // Repeat prefix: digits immediately followed by an asterisk.
  std::size_t digits_end = pos;
  while (digits_end < line.size() && is_digit(line[digits_end]))
    ++digits_end;
  if (digits_end > pos && digits_end < line.size() && line[digits_end] == '*') {
    pos = digits_end + 1;
    if (pos == line.size() || ends_unquoted(line[pos])) return ReadResult::kNoValue;
  }
  const char ch = line[pos];
  if (ch == ',' || ch == '/') return ReadResult::kNoValue;
  if (ch == '\'' || ch == '"') return read_quoted(lines, line, pos, answer);
  answer = ch;  // an unquoted value is at least this one character long
  return ReadResult::kValue;
}

bool read_name(LineSource& lines, std::string& name) {
  std::string line;
  if (!next_line(lines, line)) return false;
  name = line.substr(0, kNameLength);
  name.resize(kNameLength, ' ');
  return true;
}

}  // namespace ccm

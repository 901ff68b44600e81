#include "save/answer_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/fd_io.h"

namespace ccm {
namespace {

constexpr int kLineEnd = InputReader::kLineEnd;
constexpr int kEnd = InputReader::kEnd;

bool is_blank(int ch) {
  return ch == ' ' || ch == '\t';
}

// Characters that end an unquoted value, besides the line end.
bool ends_unquoted(int ch) {
  return is_blank(ch) || ch == ',' || ch == '/';
}

bool is_digit(int ch) {
  return ch >= '0' && ch <= '9';
}

// The rest of a quoted text whose opening mark has been taken. It runs to the
// next single mark, on this line or a following one (a line end inserts
// nothing); a doubled mark stands for one mark. Only its first character is
// kept.
ReadResult read_quoted(InputReader& input, int mark, char& answer) {
  bool empty = true;
  char first = ' ';
  for (;;) {
    const int ch = input.get();
    if (ch == kEnd) return ReadResult::kEndOfInput;
    if (ch == kLineEnd) continue;
    if (ch == mark) {
      if (input.peek() != mark) break;
      input.get();  // doubled mark: one mark of the text
    }
    if (empty) {
      first = static_cast<char>(ch);
      empty = false;
    }
  }
  answer = first;
  input.skip_line();
  return ReadResult::kValue;
}

}  // namespace

std::size_t StringSource::read(char* buf, std::size_t size) {
  const std::size_t n = std::min({size, chunk_, rest_.size()});
  std::memcpy(buf, rest_.data(), n);
  rest_.remove_prefix(n);
  return n;
}

std::size_t ConsoleSource::read(char* buf, std::size_t size) {
  const ssize_t n = read_some(STDIN_FILENO, buf, size);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

int InputReader::byte(std::size_t ahead) {
  while (end_ - pos_ <= ahead && !source_ended_) {
    if (pos_ > 0) {  // keep the unread bytes at the front
      std::memmove(buf_, buf_ + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    const std::size_t n = source_.read(buf_ + end_, kBufferSize - end_);
    if (n == 0) source_ended_ = true;
    end_ += n;
  }
  if (end_ - pos_ <= ahead) return -1;
  return static_cast<unsigned char>(buf_[pos_ + ahead]);
}

int InputReader::next(bool take) {
  const int b = byte(0);
  int result = b;
  std::size_t length = 1;
  if (b < 0) {
    result = kEnd;
    length = 0;
  } else if (b == '\n') {
    result = kLineEnd;
  } else if (b == '\r') {
    const int after = byte(1);
    if (after == '\n') {
      result = kLineEnd;
      length = 2;
    } else if (after < 0) {
      result = kLineEnd;
    }
  }
  if (take) {
    pos_ += length;
    taken_ += length;
  }
  return result;
}

int InputReader::get() {
  return next(true);
}

int InputReader::peek() {
  return next(false);
}

void InputReader::skip_line() {
  for (int ch = get(); ch != kLineEnd && ch != kEnd; ch = get()) {
  }
}

ReadResult read_answer(InputReader& input, char& answer) {
  // Skip blanks, tabs and line ends: empty and blank lines give no value.
  int ch = input.get();
  while (is_blank(ch) || ch == kLineEnd)
    ch = input.get();
  if (ch == kEnd) return ReadResult::kEndOfInput;
  // Repeat prefix: digits immediately followed by an asterisk. Without the
  // asterisk the digits are the value, and the first one is the answer.
  if (is_digit(ch)) {
    const int first = ch;
    while (is_digit(input.peek()))
      input.get();
    if (input.peek() != '*') {
      answer = static_cast<char>(first);
      input.skip_line();
      return ReadResult::kValue;
    }
    input.get();
    ch = input.get();
    if (ch == kLineEnd || ch == kEnd) return ReadResult::kNoValue;
    if (ends_unquoted(ch)) {
      input.skip_line();
      return ReadResult::kNoValue;
    }
  }
  if (ch == ',' || ch == '/') {
    input.skip_line();
    return ReadResult::kNoValue;
  }
  if (ch == '\'' || ch == '"') return read_quoted(input, ch, answer);
  answer = static_cast<char>(ch);  // an unquoted value is at least this one character long
  input.skip_line();
  return ReadResult::kValue;
}

bool read_name(InputReader& input, std::string& name) {
  if (input.peek() == kEnd) return false;
  name.clear();
  for (int ch = input.get(); ch != kLineEnd && ch != kEnd; ch = input.get())
    if (name.size() < kNameLength) name += static_cast<char>(ch);
  name.resize(kNameLength, ' ');
  return true;
}

}  // namespace ccm

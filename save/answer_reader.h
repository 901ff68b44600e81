// Reading the save dialog's answers from console input.
//
// The answer is one character read by the free-format rules: blanks, tabs and
// empty lines before the value are skipped; a value is a quoted text ('...' or
// "...", a doubled mark for one mark, continued over line ends) or an unquoted
// text up to a blank, tab, comma or slash; an optional repeat prefix digits*
// comes first. The rest of the line is discarded. A CR before the line feed is
// not part of the line.
//
// The input passes through a buffer of fixed size, and of a line only what
// the answer needs is kept (one character, or the 12 of the name), so memory
// stays the same however long a line is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ccm {

// Where the input comes from: the console, or a string in tests.
class InputSource {
 public:
  virtual ~InputSource() = default;
  // Up to `size` bytes into `buf`; 0 at the end of input.
  virtual std::size_t read(char* buf, std::size_t size) = 0;
};

// The bytes of a text, at most `chunk` at a time (so that tests can make
// values and marks fall across the reader's refills).
class StringSource : public InputSource {
 public:
  explicit StringSource(std::string_view text, std::size_t chunk = SIZE_MAX)
      : rest_(text), chunk_(chunk) {}
  std::size_t read(char* buf, std::size_t size) override;

 private:
  std::string_view rest_;
  std::size_t chunk_;
};

// Standard input, read with read(2). A descriptor in non-blocking mode is
// waited for; a read error counts as the end of input.
class ConsoleSource : public InputSource {
 public:
  std::size_t read(char* buf, std::size_t size) override;
};

// The input as characters and line ends. A line end is a line feed, or a CR
// followed by a line feed or by the end of input; any other CR is a character.
class InputReader {
 public:
  static constexpr int kLineEnd = -1;
  static constexpr int kEnd = -2;

  explicit InputReader(InputSource& source) : source_(source) {}
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // The next character (0..255), kLineEnd or kEnd, taken or left in place.
  int get();
  int peek();
  // Takes everything up to and including the next line end.
  void skip_line();
  // The number of input bytes taken so far.
  std::uint64_t taken() const { return taken_; }

 private:
  // The byte `ahead` places after the next one, or -1 at the end of input.
  int byte(std::size_t ahead);
  int next(bool take);

  static constexpr std::size_t kBufferSize = 4096;
  InputSource& source_;
  char buf_[kBufferSize];
  std::size_t pos_ = 0, end_ = 0;
  bool source_ended_ = false;
  std::uint64_t taken_ = 0;
};

enum class ReadResult {
  kValue,       // the answer is now the first character of the value
  kNoValue,     // a comma, a slash or a repeat prefix without a text: unchanged
  kEndOfInput,  // the input ended before a value: unchanged
};

// Reads one answer, starting at the next line.
//   "  yes, please" -> 'y'     "2*'n'" -> 'n'     "''" -> ' '     "," -> unchanged
ReadResult read_answer(InputReader& input, char& answer);

// The first 12 characters of the next line, padded with blanks; false at the
// end of input.
//   "coefficients.txt" -> "coefficients"     "c.txt" -> "c.txt       "
bool read_name(InputReader& input, std::string& name);

constexpr int kNameLength = 12;

}  // namespace ccm

// Reading the save dialog's answers from lines of console input.
//
// The answer is one character read by the free-format rules: blanks, tabs and
// empty lines before the value are skipped; a value is a quoted text ('...' or
// "...", a doubled mark for one mark, continued over line ends) or an unquoted
// text up to a blank, tab, comma or slash; an optional repeat prefix digits*
// comes first. The rest of the line is discarded. A CR before the line feed is
// not part of the line.
#pragma once

#include <string>
#include <string_view>

namespace ccm {

// Where the lines come from: the console, or a string in tests.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line without its line feed; false at the end of input.
  virtual bool next(std::string& line) = 0;
};

// The lines of a text; a last line without a line feed still counts.
class StringLines : public LineSource {
 public:
  explicit StringLines(std::string_view text) : rest_(text) {}
  bool next(std::string& line) override;

 private:
  std::string_view rest_;
};

// The lines of standard input.
class ConsoleLines : public LineSource {
 public:
  bool next(std::string& line) override;
};

enum class ReadResult {
  kValue,       // the answer is now the first character of the value
  kNoValue,     // a comma, a slash or a repeat prefix without a text: unchanged
  kEndOfInput,  // the input ended before a value: unchanged
};

// Reads one answer, starting at the next line.
//   "  yes, please" -> 'y'     "2*'n'" -> 'n'     "''" -> ' '     "," -> unchanged
ReadResult read_answer(LineSource& lines, char& answer);

// The first 12 characters of the next line, padded with blanks; false at the
// end of input.
//   "coefficients.txt" -> "coefficients"     "c.txt" -> "c.txt       "
bool read_name(LineSource& lines, std::string& name);

constexpr int kNameLength = 12;

}  // namespace ccm

// Fuzz target of the answer reader. The first byte is the answer before the
// first read, the rest the console input. Every read must end, take at least
// one line unless the input has ended, and leave the answer unchanged or set
// it to the first character of a value; a "y" is followed by the name read, as
// in the dialog. The same input with CR LF line ends must read alike.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "save/answer_reader.h"

namespace {

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

// Counts the lines handed out and keeps those of the current read.
class WatchedLines : public ccm::LineSource {
 public:
  explicit WatchedLines(std::string_view text) : lines_(text) {}
  bool next(std::string& line) override {
    if (!lines_.next(line)) return false;
    ++taken_;
    seen_ += line;
    return true;
  }
  int taken() const { return taken_; }
  std::string take_seen() { return std::exchange(seen_, {}); }

 private:
  ccm::StringLines lines_;
  int taken_ = 0;
  std::string seen_;
};

struct Step {
  ccm::ReadResult result;
  char answer;
  std::string name;
  bool operator==(const Step&) const = default;
};

bool is_separator(char ch) {
  return ch == ' ' || ch == '\t' || ch == ',' || ch == '/';
}

std::vector<Step> read_all(std::string_view text, char start) {
  const auto line_count = static_cast<int>(text.size()) + 1;
  WatchedLines lines(text);
  std::vector<Step> steps;
  char answer = start;
  for (;;) {
    const char before = answer;
    const int taken_before = lines.taken();
    const ccm::ReadResult result = ccm::read_answer(lines, answer);
    const std::string seen = lines.take_seen();
    CHECK(static_cast<int>(steps.size()) <= line_count);
    if (result == ccm::ReadResult::kEndOfInput) {
      CHECK(answer == before);
      steps.push_back({result, answer, {}});
      return steps;
    }
    CHECK(lines.taken() > taken_before);
    if (result == ccm::ReadResult::kNoValue) {
      CHECK(answer == before);
    } else {
      // The first character of a value, or the blank of an empty quoted text;
      // a separator can only come from inside quotes.
      const bool quoted = seen.find_first_of("'\"") != std::string::npos;
      CHECK(seen.find(answer) != std::string::npos || (answer == ' ' && quoted));
      CHECK(!is_separator(answer) || quoted);
    }
    Step step{result, answer, {}};
    if (answer == 'y') {
      if (!ccm::read_name(lines, step.name)) return steps;
      CHECK(step.name.size() == ccm::kNameLength);
      lines.take_seen();
    }
    steps.push_back(step);
  }
}

// The text with CR LF wherever a line ends in a plain LF.
std::string with_crlf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char start = static_cast<char>(data[0]);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<Step> plain = read_all(text, start);
  CHECK(read_all(with_crlf(text), start) == plain);
  return 0;
}

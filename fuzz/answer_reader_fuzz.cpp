// Fuzz target of the answer reader. The first byte is the answer before the
// first read, the rest the console input. Every read must end, take whole
// lines (at least one unless the input has ended), and leave the answer
// unchanged or set it to the first character of a value; a "y" is followed by
// the name read, as in the dialog. The same input with CR LF line ends must
// read alike, and so must the input handed to the reader a byte at a time.
#include <algorithm>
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

// The reader over a text, and the part of the text that each read took.
class WatchedInput {
 public:
  WatchedInput(std::string_view text, std::size_t chunk)
      : text_(text), source_(text, chunk), input_(source_) {}
  ccm::InputReader& input() { return input_; }
  std::size_t taken() const { return static_cast<std::size_t>(input_.taken()); }
  // What was taken since the last call; it must end at a line end.
  std::string_view take_seen() {
    const std::size_t end = taken();
    CHECK(end <= text_.size());
    CHECK(end == text_.size() || text_[end - 1] == '\n');
    const std::size_t start = std::exchange(seen_from_, end);
    return text_.substr(start, end - start);
  }

 private:
  std::string_view text_;
  ccm::StringSource source_;
  ccm::InputReader input_;
  std::size_t seen_from_ = 0;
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

std::vector<Step> read_all(std::string_view text, char start, std::size_t chunk) {
  const auto line_count = static_cast<int>(text.size()) + 1;
  WatchedInput lines(text, chunk);
  std::vector<Step> steps;
  char answer = start;
  for (;;) {
    const char before = answer;
    const std::size_t taken_before = lines.taken();
    const ccm::ReadResult result = ccm::read_answer(lines.input(), answer);
    const std::string_view seen = lines.take_seen();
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
      const bool quoted = seen.find_first_of("'\"") != std::string_view::npos;
      CHECK(seen.find(answer) != std::string_view::npos || (answer == ' ' && quoted));
      CHECK(!is_separator(answer) || quoted);
    }
    Step step{result, answer, {}};
    if (answer == 'y') {
      if (!ccm::read_name(lines.input(), step.name)) return steps;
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
  const std::vector<Step> plain = read_all(text, start, 4096);
  CHECK(read_all(with_crlf(text), start, 4096) == plain);
  CHECK(read_all(text, start, 1) == plain);
  return 0;
}

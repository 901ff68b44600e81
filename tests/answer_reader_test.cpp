#include "save/answer_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ccm {
namespace {

constexpr char kStart = '\0';  // the answer before the first read
constexpr const char* kEnd = "<end of input>";

// The raw line of `text` that starts after what the reader has taken.
std::string next_line(std::string_view text, const InputReader& input) {
  const std::string_view rest = text.substr(input.taken());
  if (rest.empty()) return kEnd;
  return std::string(rest.substr(0, rest.find('\n')));
}

struct AnswerCase {
  const char* script;  // the input lines
  char before;         // the answer before the read
  ReadResult result;
  char after;        // the answer after the read
  const char* next;  // the raw line that the next read starts with
};

TEST(AnswerReader, ScriptsOfAnswerLines) {
  using R = ReadResult;
  const std::vector<AnswerCase> cases = {
      {"y\nname\n", kStart, R::kValue, 'y', "name"},
      {"n\n", kStart, R::kValue, 'n', kEnd},
      {"Y\n", kStart, R::kValue, 'Y', kEnd},  // taken as it is: the caller rejects it
      {"yes\n", kStart, R::kValue, 'y', kEnd},
      {"nope\n", kStart, R::kValue, 'n', kEnd},
      {"maybe\n", kStart, R::kValue, 'm', kEnd},
      {"0\n", kStart, R::kValue, '0', kEnd},
      {"12\n", kStart, R::kValue, '1', kEnd},      // digits without an asterisk are a value
      {"*y\n", kStart, R::kValue, '*', kEnd},      // an asterisk without digits too
      {" \t  y\n", kStart, R::kValue, 'y', kEnd},  // leading blanks and tabs
      {"y coef.txt\ncoef.txt\n", kStart, R::kValue, 'y', "coef.txt"},  // rest discarded
      {"y,n\nx\n", kStart, R::kValue, 'y', "x"},
      {"y/n\nx\n", kStart, R::kValue, 'y', "x"},
      {"y\tn\nx\n", kStart, R::kValue, 'y', "x"},
      // Empty and blank lines give no value and are passed over.
      {"\n   \n\t\n  y\nx\n", kStart, R::kValue, 'y', "x"},
      // Quoted texts.
      {"'y'\n", kStart, R::kValue, 'y', kEnd},
      {"\"y\"\n", kStart, R::kValue, 'y', kEnd},
      {"'yes' no\nx\n", kStart, R::kValue, 'y', "x"},
      {"'y,/ n'\n", kStart, R::kValue, 'y', kEnd},
      {"','\n", kStart, R::kValue, ',', kEnd},    // separators inside quotes are text
      {"''''\n", kStart, R::kValue, '\'', kEnd},  // a doubled mark is one mark
      {"\"\"\"\"\n", kStart, R::kValue, '"', kEnd},
      {"'\"'\n", kStart, R::kValue, '"', kEnd},  // the other mark is plain text
      {"''\n", kStart, R::kValue, ' ', kEnd},    // an empty text gives a blank
      {"\"\" y\n", 'Y', R::kValue, ' ', kEnd},
      // A quoted text runs on over line ends, inserting nothing for them.
      {"'\nyes'\nx\n", kStart, R::kValue, 'y', "x"},
      {"   '\n\n\n n'\nx\n", kStart, R::kValue, ' ', "x"},
      {"'\n'y'\nx\n", kStart, R::kValue, ' ', "x"},    // the next line's mark closes it
      {"'ab'\n'c'\n", kStart, R::kValue, 'a', "'c'"},  // a mark before a line end closes
      // Repeat prefix.
      {"2*y\n", kStart, R::kValue, 'y', kEnd},
      {"  10*'n'\n", kStart, R::kValue, 'n', kEnd},
      {"2*2*y\n", kStart, R::kValue, '2', kEnd},  // the prefix is taken once
      {"2*\nx\n", 'm', R::kNoValue, 'm', "x"},
      {"2* y\nx\n", kStart, R::kNoValue, kStart, "x"},
      {"2*,y\n", kStart, R::kNoValue, kStart, kEnd},
      {"2*/\n", kStart, R::kNoValue, kStart, kEnd},
      // A comma or slash before any value leaves the answer as it was.
      {",\nx\n", kStart, R::kNoValue, kStart, "x"},
      {"/\n", kStart, R::kNoValue, kStart, kEnd},
      {"  , y\nx\n", 'Y', R::kNoValue, 'Y', "x"},
      {"/y\n", 'm', R::kNoValue, 'm', kEnd},
      // CR LF reads like LF, wherever a line ends.
      {"y\r\nx\r\n", kStart, R::kValue, 'y', "x\r"},
      {"\r\n \r\nn\r\n", kStart, R::kValue, 'n', kEnd},
      {"'\r\nyes'\r\n", kStart, R::kValue, 'y', kEnd},
      {"'y'\r\n", kStart, R::kValue, 'y', kEnd},
      {"2*\r\nx\n", kStart, R::kNoValue, kStart, "x"},
      {"\ry\n", kStart, R::kValue, '\r', kEnd},  // a CR elsewhere is a character
      // A last line without a line feed is still a line.
      {"y", kStart, R::kValue, 'y', kEnd},
      // End of input before a value.
      {"", 'Y', R::kEndOfInput, 'Y', kEnd},
      {"\n \n\t\r\n", kStart, R::kEndOfInput, kStart, kEnd},
      {"'y\n", kStart, R::kEndOfInput, kStart, kEnd},  // inside an open quote
  };
  for (const AnswerCase& c : cases) {
    for (const std::size_t chunk : {std::size_t{4096}, std::size_t{1}, std::size_t{2}}) {
      StringSource source(c.script, chunk);
      InputReader input(source);
      char answer = c.before;
      const ReadResult result = read_answer(input, answer);
      EXPECT_EQ(result, c.result) << c.script << " chunk " << chunk;
      EXPECT_EQ(answer, c.after) << c.script << " chunk " << chunk;
      EXPECT_EQ(next_line(c.script, input), c.next) << c.script << " chunk " << chunk;
    }
  }
}

TEST(AnswerReader, NameIsTheFirstTwelveCharactersOfTheLine) {
  const struct {
    const char* script;
    const char* name;
  } cases[] = {
      {"coef.txt\nx\n", "coef.txt    "},
      {"coefficients.txt\n", "coefficients"},
      {"abcdefghijkl\r\n", "abcdefghijkl"},
      {"coef.txt\r\n", "coef.txt    "},  // the CR is not part of the name
      {"coef.txt\r", "coef.txt    "},    // a CR at the end of the input ends the line
      {"\r", "            "},
      {"   coef.txt\n", "   coef.txt "},  // leading blanks are kept
      {"  'a b',/\n", "  'a b',/   "},    // no reading rules: the line as it is
      {"\n", "            "},
      {"c", "c           "},
  };
  for (const auto& c : cases) {
    for (const std::size_t chunk : {std::size_t{4096}, std::size_t{1}}) {
      StringSource source(c.script, chunk);
      InputReader input(source);
      std::string name = "old";
      ASSERT_TRUE(read_name(input, name)) << c.script;
      EXPECT_EQ(name, c.name) << c.script << " chunk " << chunk;
      // The whole line is taken, its line end included.
      const std::string_view script = c.script;
      const std::size_t lf = script.find('\n');
      EXPECT_EQ(input.taken(), lf == std::string_view::npos ? script.size() : lf + 1) << c.script;
    }
  }
  StringSource empty("");
  InputReader input(empty);
  std::string name = "old";
  EXPECT_FALSE(read_name(input, name));
}

// The dialog's two reads in turn: the name comes from the line after the
// answer, whatever followed the answer on its own line.
TEST(AnswerReader, NameFollowsTheAnswerLine) {
  StringSource source("\n  y coef.txt\r\n  c.dat\r\n");
  InputReader input(source);
  char answer = kStart;
  std::string name;
  ASSERT_EQ(read_answer(input, answer), ReadResult::kValue);
  ASSERT_TRUE(read_name(input, name));
  EXPECT_EQ(answer, 'y');
  EXPECT_EQ(name, "  c.dat     ");
  EXPECT_FALSE(read_name(input, name));
}

// A line of `length` bytes of `fill` between a head and a tail, made up as
// it is read: no copy of the line exists anywhere.
class LongLineSource : public InputSource {
 public:
  LongLineSource(std::string head, std::size_t length, char fill, std::string tail)
      : head_(std::move(head)), length_(length), fill_(fill), tail_(std::move(tail)) {}
  std::size_t read(char* buf, std::size_t size) override {
    std::size_t n = 0;
    while (n < size && pos_ < head_.size() + length_ + tail_.size()) {
      if (pos_ < head_.size())
        buf[n] = head_[pos_];
      else if (pos_ < head_.size() + length_)
        buf[n] = fill_;
      else
        buf[n] = tail_[pos_ - head_.size() - length_];
      ++n;
      ++pos_;
    }
    return n;
  }

 private:
  std::string head_;
  std::size_t length_;
  char fill_;
  std::string tail_;
  std::size_t pos_ = 0;
};

// Long lines are read through, whatever their length, and what follows them
// is read as usual.
TEST(AnswerReader, LongLinesAreReadThrough) {
  constexpr std::size_t kLength = 20u << 20;
  {
    LongLineSource source("y", kLength, 'x', "\nname\n");
    InputReader input(source);
    char answer = kStart;
    std::string name;
    ASSERT_EQ(read_answer(input, answer), ReadResult::kValue);
    EXPECT_EQ(answer, 'y');
    EXPECT_EQ(input.taken(), kLength + 2);
    ASSERT_TRUE(read_name(input, name));
    EXPECT_EQ(name, "name        ");
  }
  {
    // A quoted text over many long lines, closed on the last one.
    LongLineSource source("'q", kLength, '\n', "z' rest\nc.dat" + std::string(1000, 'd') + "\n");
    InputReader input(source);
    char answer = kStart;
    std::string name;
    ASSERT_EQ(read_answer(input, answer), ReadResult::kValue);
    EXPECT_EQ(answer, 'q');
    ASSERT_TRUE(read_name(input, name));
    EXPECT_EQ(name, "c.datddddddd");
    EXPECT_FALSE(read_name(input, name));
  }
  {
    LongLineSource source("  2", kLength, '5', "*n\n");  // a long repeat count
    InputReader input(source);
    char answer = kStart;
    ASSERT_EQ(read_answer(input, answer), ReadResult::kValue);
    EXPECT_EQ(answer, 'n');
  }
}

}  // namespace
}  // namespace ccm

/*
 * Pins the exact text of numbers and strings laid out in columns of fixed width, and of the
 * records built from them. The tables pair a value with its whole field, blanks included, and
 * concentrate on the edges: ties, carries, signed zero, infinities, NaN, and numbers too wide for
 * the field, which turn into asterisks. The later tests join such fields in a Record and run texts
 * together with free_format.
 */
#include "report/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ccm {
namespace {

struct RealCase {
  double value;
  const char* expected;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kMinNormal = std::numeric_limits<double>::min();
constexpr double kMinSubnormal = std::numeric_limits<double>::denorm_min();

TEST(FixedField, Width8With5Decimals) {
  // Five decimals and the point leave two columns in front, for two digits or for a sign and one
  // digit: 99.99999 and -1.5 fit, 100.0 and -10.5 do not.
  const std::vector<RealCase> cases = {
      {0.99, " 0.99000"},
      {1.001574993133544921875, " 1.00157"},  // just below the midpoint
      {0.0043301270343363285, " 0.00433"},
      {2.0, " 2.00000"},
      {0.0, " 0.00000"},
      {-0.0, " 0.00000"},
      {0.015625, " 0.01562"},  // exact binary tie, to even (down)
      {0.046875, " 0.04688"},  // exact binary tie, to even (up)
      {99.99999, "99.99999"},
      {99.999996, "********"},  // rounds to 100.00000
      {100.0, "********"},
      {-0.5, "-0.50000"},  // a column is free for the 0
      {-1.5, "-1.50000"},
      {-10.5, "********"},  // sign and body need 9 columns
      {kMax, "********"},
      {kMinSubnormal, " 0.00000"},
      {-kMinSubnormal, "-0.00000"},  // negative, not zero: keeps its sign
      {kInf, "Infinity"},
      {-kInf, "********"},
      {kNaN, "     NaN"},
  };
  for (const RealCase& c : cases)
    EXPECT_EQ(fixed_field(c.value, 8, 5), c.expected) << c.value;
}

TEST(FixedField, Width6With4Decimals) {
  // Only one column is left before the point, for a digit or a sign. So -0.25 loses its 0, -1.0
  // does not fit, and neither do the eight letters of Infinity.
  const std::vector<RealCase> cases = {
      {-0.25, "-.2500"},                         // the 0 would need a seventh column
      {0.25, "0.2500"},    {0.03125, "0.0312"},  // exact binary tie, to even (down)
      {0.09375, "0.0938"},                       // exact binary tie, to even (up)
      {9.99996, "******"},                       // rounds to 10.0000
      {-1.0, "******"},    {kInf, "******"},    {kNaN, "   NaN"},
  };
  for (const RealCase& c : cases)
    EXPECT_EQ(fixed_field(c.value, 6, 4), c.expected) << c.value;
}

TEST(ExponentField, Width16With10Digits) {
  // The first significant digit comes right after the point, so 84.88 has exponent 02, and a minus
  // sign takes the place of the 0. An exponent of three digits pushes out the E to keep the width:
  // 1e-101 is 0.1 times 10^-100 and ends in -100.
  const std::vector<RealCase> cases = {
      {0.5, "0.5000000000E+00"},
      {0.0, "0.0000000000E+00"},
      {-0.0, "0.0000000000E+00"},
      {-1.5, "-.1500000000E+01"},
      {84.88223934, "0.8488223934E+02"},
      {0.99999999999, "0.1000000000E+01"},      // carry into a new leading digit
      {0.000030517578125, "0.3051757812E-04"},  // 2^-15: exact tie, to even (down)
      {0.000091552734375, "0.9155273438E-04"},  // 3 * 2^-15: exact tie, to even (up)
      {1e-100, "0.1000000000E-99"},
      {1e-101, "0.1000000000-100"},
      {-1e-101, "-.1000000000-100"},
      {1e99, "0.1000000000+100"},
      {9.99999999999e98, "0.1000000000+100"},  // the carry moves the exponent to 100
      {kMax, "0.1797693135+309"},
      {-kMax, "-.1797693135+309"},
      {kMinNormal, "0.2225073859-307"},
      {kMinSubnormal, "0.4940656458-323"},
      {-kMinSubnormal, "-.4940656458-323"},
      {kInf, "        Infinity"},
      {-kInf, "       -Infinity"},
      {kNaN, "             NaN"},
  };
  for (const RealCase& c : cases)
    EXPECT_EQ(exponent_field(c.value, 16, 10), c.expected) << c.value;
}

TEST(IntegerField, Width4) {
  // The sign takes a column too: -999 fills all four, while -1000 needs five, as 10000 does.
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "   0"},    {7, "   7"},     {50, "  50"},    {-999, "-999"},
      {9999, "9999"}, {10000, "****"}, {-1000, "****"},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(integer_field(value, 4), expected);
}

TEST(TextField, Width12) {
  // The first text has exactly 12 characters with its blanks and stays as it is; a shorter one
  // moves to the right, and a longer one keeps its first 12.
  EXPECT_EQ(text_field("coef.txt    ", 12), "coef.txt    ");
  EXPECT_EQ(text_field("ab", 12), "          ab");
  EXPECT_EQ(text_field("coefficients.txt", 12), "coefficients");
}

TEST(Record, SkipsCountOnlyBeforePlacedText) {
  // Skips add up, so 1 and 2 put three blanks before the x, while the final skip(4) adds nothing
  // because no text follows it.
  EXPECT_EQ(Record().skip(3).str(), "");
  EXPECT_EQ(Record().skip(1).skip(2).text("x").skip(4).str(), "   x");
  EXPECT_EQ(Record().skip(1).repeat(3, "-").str(), " ---");
  EXPECT_EQ(Record().text("a").integer(5, 4).text("b").str(), "a   5b");
  EXPECT_EQ(Record()
                .skip(1)
                .skip(25)
                .fixed(static_cast<double>(-0.25f), 6, 4)
                .text("< x <")
                .fixed(static_cast<double>(0.25f), 6, 4)
                .str(),
            std::string(26, ' ') + "-.2500< x <0.2500");
}

TEST(FreeFormat, LeadingBlankThenTextsRunTogether) {
  EXPECT_EQ(free_format({}), " ");
  EXPECT_EQ(free_format({""}), " ");
  const std::string question =
      free_format({"Do you want to save the above coefficients?", " --- yes (y) or no (n)"});
  EXPECT_EQ(question, " Do you want to save the above coefficients? --- yes (y) or no (n)");
  // One leading blank, 43 characters and 22 characters make 66, so nothing is added between the
  // texts or after them.
  EXPECT_EQ(question.size(), 66u);
}

}  // namespace
}  // namespace ccm

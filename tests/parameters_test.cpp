/*
 * Checks the parameter values exactly, with no tolerance. Each test calls SET_PARAMETERS before it
 * reads the scalars, then compares bit patterns or full decimal values, so a change in the last
 * bit of one result is enough to fail.
 */
#include "model/parameters.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace ccm {
namespace {

std::uint64_t bits(double x) {
  return std::bit_cast<std::uint64_t>(x);
}

TEST(Parameters, BitPatternsOfTheDerivedScalars) {
  SET_PARAMETERS();
  struct Case {
    const char* name;
    double value;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"phi", phi, 0x3FEFA172A4F4B5DA}, {"c", c, 0x3FB3729521CB5879},
      {"K0", K0, 0x3FEFA153AC0B79BF},   {"K1", K1, 0x3F97A356C2D2899A},
      {"K2", K2, 0x3FF7E4B19719E555},   {"K3", K3, 0x3FEFA158A92EDDC5},
      {"pi", pi, 0x400921FB60000000},
  };
  for (const Case& cs : cases)
    EXPECT_EQ(bits(cs.value), cs.expected) << cs.name;
}

TEST(Parameters, BasicValuesAreTheWidenedSingles) {
  SET_PARAMETERS();
  // This is the float nearest 0.99 written out in full; the double 0.99 would not compare equal.
  EXPECT_EQ(bet, 0.9900000095367431640625);
  EXPECT_EQ(G, 1.001574993133544921875);
  EXPECT_EQ(gam, 2.0);
  EXPECT_EQ(S_bar, 0.0570000000298023223876953125);
  EXPECT_EQ(sig, 0.0043301270343363285064697265625);
  // K0 is bet times the power of G, one unit in the last place below bet / G.
  EXPECT_EQ(bits(bet / G), bits(K0) + 1);
}

}  // namespace
}  // namespace ccm

#include "model/ipow.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace ccm {
namespace {

using u64 = std::uint64_t;

std::string hex(u64 bits) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(bits));
  return text;
}

// The bits of LAM(1) = c - sig and PSI(1) of the built-in parameters.
constexpr u64 kLam1 = 0x3fb256cda7cb5879;  //  0.0716370139...
constexpr u64 kPsi1 = 0xbf2499a32639fa83;  // -1.5678e-4

struct PowerCase {
  u64 x;
  int p;
  u64 want;  // the bits the loop gives in x87 extended precision
  const char* what;
};

// Every answer was taken from the loop in x87 long double arithmetic.
constexpr PowerCase kCases[] = {
    {0x4008000000000000, 5, 0x406e600000000000, "3^5 = 243"},
    {0xc000000000000000, 3, 0xc020000000000000, "(-2)^3 = -8"},
    {kLam1, 2, 0x3f750525a6a8b3a2, "LAM(1)^2"},
    {kLam1, 161, 0x19a9dc58808b7668, "LAM(1)^161, the highest power of lambda"},
    // Ties inside a product. Squares of odd 33-bit significands are 65 bits
    // wide and keep an even 64-bit part: ties away from zero would round up.
    {0x3ff0c5d2e8500000, 3, 0x3ff26e98874c6228, "tie in x^2, kept"},
    {0x3ff216b0bf100000, 5, 0x3ffd8ca6de98ad61, "tie in x^2, kept, then x^4"},
    {0x3ff54d6f92900000, 6, 0x401647c376d1d567, "tie in x^2, kept, then x^6"},
    // x^3 = x * x^2 is 65 bits wide with an odd 64-bit part: rounded up to
    // even, where ties toward zero would keep it.
    {0x414433ff80000000, 3, 0x43f01b1cc0801b94, "2648063^3, tie rounded up"},
    {0x414443ff80000000, 3, 0x43f0417f121a7b9a, "2656255^3, tie rounded up"},
    // Exact powers of 54 significant bits: a tie in the rounding to double.
    {0x4196a09e6c000000, 2, 0x4340000007c84bec, "94906267^2, final tie down to even"},
    {0x410ffff800000000, 3, 0x434fffe800060000, "262143^3, final tie up to even"},
    // Below the normal range: multiples of 2^-1074.
    {0x3298000000000000, 5, 0x000000000000007a, "(3*2^-215)^5 = 121.5 * 2^-1074, up to 122"},
    {0x32a4000000000000, 5, 0x000000000000061a, "(5*2^-215)^5 = 1562.5 * 2^-1074, down"},
    {0x3fe0000000000000, 1074, 0x0000000000000001, "0.5^1074, the smallest subnormal"},
    {0x3fe0000000000000, 1075, 0x0000000000000000, "0.5^1075, a tie down to zero"},
    {0x3fe0000000000001, 1075, 0x0000000000000001, "just above 2^-1075: up"},
    {kPsi1, 83, 0x80000000026542fa, "PSI(1)^83, a negative subnormal"},
    {kPsi1, 84, 0x00000000000018ad, "PSI(1)^84, subnormal"},
    {kPsi1, 211, 0x8000000000000000, "PSI(1)^211, the highest power of psi: -0"},
    // The loop is not correctly rounded; these differ in the last bit from
    // the nearest double to x^p.
    {kLam1, 213, 0x0d4e75bc3155ed84, "LAM(1)^213 (nearest: ...85)"},
    {kLam1, 247, 0x05389e7d026c2b0a, "LAM(1)^247 (nearest: ...0b)"},
    {0xbffc734d5bcd5554, 33, 0xc1a525daf31a1b63, "negative, odd (nearest: ...64)"},
    {0x3fd4abfaa9756ce8, 41, 0x3bc1cb126bd8b0a2, "(nearest: ...a3)"},
    // Overflow and underflow.
    {0x5fefffffffffffff, 2, 0x7feffffffffffffe, "(2^512 - 2^459)^2 stays finite"},
    {0x45c10a688680a753, 11, 0x7ff0000000000000, "below 2^1024, rounded up to it: inf"},
    {0x7e37e43c8800759c, 2, 0x7ff0000000000000, "1e300^2"},
    {0xfe37e43c8800759c, 3, 0xfff0000000000000, "(-1e300)^3"},
    {0x7e37e43c8800759c, 1000, 0x7ff0000000000000, "1e300^1000, beyond 2^16384 inside"},
    {0xfe37e43c8800759c, 1001, 0xfff0000000000000, "(-1e300)^1001"},
    {0x16687e92154ef7ac, 2, 0x0000000000000000, "1e-200^2"},
    {0x01a56e1fc2f8f359, 1000, 0x0000000000000000, "1e-300^1000, below 2^-16382 inside"},
    {0x81a56e1fc2f8f359, 1001, 0x8000000000000000, "(-1e-300)^1001"},
    {0x0000000000000001, 2, 0x0000000000000000, "subnormal base"},
    {0x8000000000000001, 3, 0x8000000000000000, "negative subnormal base, odd power"},
    {0x3ff0000000000001, 2147483647, 0x3ff00000800001fe, "(1 + 2^-52)^(2^31 - 1)"},
    {0x3fefffffffffffff, 2147483647, 0x3fefffff80000101, "(1 - 2^-53)^(2^31 - 1)"},
    // Zeros, infinities and NaN.
    {0x0000000000000000, 2, 0x0000000000000000, "0^2"},
    {0x8000000000000000, 2, 0x0000000000000000, "(-0)^2 = +0"},
    {0x8000000000000000, 3, 0x8000000000000000, "(-0)^3 = -0"},
    {0x7ff0000000000000, 2, 0x7ff0000000000000, "inf^2"},
    {0xfff0000000000000, 2, 0x7ff0000000000000, "(-inf)^2 = inf"},
    {0xfff0000000000000, 3, 0xfff0000000000000, "(-inf)^3 = -inf"},
    {0x7ff8000000000000, 2, 0x7ff8000000000000, "quiet NaN"},
    {0xfff8000000000123, 3, 0xfff8000000000123, "negative quiet NaN keeps sign and payload"},
    {0x7ff0000000000001, 2, 0x7ff8000000000001, "signaling NaN made quiet"},
    {0xfff4000000000000, 7, 0xfffc000000000000, "negative signaling NaN made quiet"},
};

TEST(Ipow, GivesTheExtendedPrecisionBits) {
  for (const PowerCase& c : kCases) {
    const u64 got = std::bit_cast<u64>(IPOW(std::bit_cast<double>(c.x), c.p));
    EXPECT_EQ(hex(got), hex(c.want)) << c.what << ": " << hex(c.x) << "^" << c.p;
  }
}

struct ProductCase {
  u64 a, b, hi, lo;
};

constexpr ProductCase kProducts[] = {
    {0, 0, 0, 0},
    {1, 0xffffffffffffffff, 0, 0xffffffffffffffff},
    {0xffffffffffffffff, 0xffffffffffffffff, 0xfffffffffffffffe, 0x0000000000000001},
    {0x8000000000000000, 0x8000000000000000, 0x4000000000000000, 0},
    {0x00000000ffffffff, 0x00000000ffffffff, 0, 0xfffffffe00000001},
    {0xffffffff00000000, 0x00000001ffffffff, 0x00000001fffffffd, 0x0000000100000000},
    // The carries of the middle sum into the high half.
    {0xffffffffffffffff, 0x00000000ffffffff, 0x00000000fffffffe, 0xffffffff00000001},
    {0x123456789abcdef0, 0x0fedcba987654321, 0x0121fa00ad77d742, 0x2236d88fe5618cf0},
};

TEST(Ipow, ProductsOf64BitIntegers) {
  for (const ProductCase& c : kProducts) {
    for (auto multiply : {multiply_64x64, multiply_64x64_portable}) {
      const Product128 p = multiply(c.a, c.b);
      EXPECT_EQ(hex(p.hi), hex(c.hi)) << hex(c.a) << " * " << hex(c.b);
      EXPECT_EQ(hex(p.lo), hex(c.lo)) << hex(c.a) << " * " << hex(c.b);
    }
  }
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 u128;
  std::mt19937_64 random(12);
  int wrong = 0;
  for (int i = 0; i < 200000; ++i) {
    // Mostly full-width significands, some with long runs of ones or zeros.
    u64 a = random(), b = random();
    if (i % 4 == 1) a |= 0xffffffff00000000;
    if (i % 4 == 2) b &= 0xffffffff000000ff;
    const Product128 p = multiply_64x64_portable(a, b);
    const u128 want = static_cast<u128>(a) * b;
    if (p.hi != static_cast<u64>(want >> 64) || p.lo != static_cast<u64>(want)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
#endif
}

#if defined(__x86_64__)
// The same loop in the x87 extended format.
double extended_loop(double x, int p) {
  long double r = 1;
  long double b = static_cast<long double>(x);
  for (;;) {
    if (p & 1) r = r * b;
    p >>= 1;
    if (p == 0) break;
    b = b * b;
  }
  return static_cast<double>(r);
}

class Comparison {
 public:
  void check(double x, int p) {
    ++compared_;
    const u64 want = std::bit_cast<u64>(extended_loop(x, p));
    const u64 got = std::bit_cast<u64>(IPOW(x, p));
    if (got != want && ++mismatches_ <= 10)
      ADD_FAILURE() << hex(std::bit_cast<u64>(x)) << "^" << p << ": " << hex(got) << ", x87 "
                    << hex(want);
    const double y = std::bit_cast<double>(want);
    if (std::isinf(y)) ++infinite_;
    if (y == 0) ++zero_;
    if (std::fpclassify(y) == FP_SUBNORMAL) ++subnormal_;
    if (std::isnormal(y)) ++normal_;
  }
  long compared_ = 0, mismatches_ = 0;
  long infinite_ = 0, zero_ = 0, subnormal_ = 0, normal_ = 0;
};

// Near x: within 2^20 units in the last place.
double near(double x, std::mt19937_64& random) {
  const auto k = static_cast<std::int64_t>(random() % (1 << 21)) - (1 << 20);
  return std::bit_cast<double>(std::bit_cast<u64>(x) + k);
}

TEST(Ipow, AgreesWithTheX87LoopOnTheProgramsRanges) {
  std::mt19937_64 random(20240612);
  Comparison bases;
  for (int i = 0; i < 300; ++i) {
    const double lam = near(std::bit_cast<double>(kLam1), random);
    const double psi = near(std::bit_cast<double>(kPsi1), random);
    const double other = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(random),
                                    static_cast<int>(random() % 17) - 8);
    for (int p = 2; p <= 256; ++p) {
      bases.check(lam, p);
      bases.check(psi, p);
      bases.check(other, p);
    }
  }
  EXPECT_EQ(bases.compared_, 300 * 255 * 3);
  EXPECT_EQ(bases.mismatches_, 0);
  EXPECT_GT(bases.subnormal_, 1000);  // PSI(1)^p for p about 82 to 85
}

TEST(Ipow, AgreesWithTheX87LoopOverTheWholeRange) {
  std::mt19937_64 random(7);
  Comparison wide;
  for (int i = 0; i < 100000; ++i) {
    // x^p near 2^t for t from below the subnormals to beyond the largest
    // double: overflow and underflow by rounding, subnormal results.
    const int p = 2 + static_cast<int>(random() % 4999);
    const double t = std::uniform_real_distribution<double>(-1120, 1060)(random);
    const double x = std::exp2(t / p) * (random() % 2 ? -1 : 1);
    wide.check(x, p);
    // Any bit pattern: intermediate values far outside the extended
    // exponent range, subnormal bases, infinities and NaN.
    wide.check(std::bit_cast<double>(random()), 2 + static_cast<int>(random() % 4999));
  }
  EXPECT_EQ(wide.compared_, 200000);
  EXPECT_EQ(wide.mismatches_, 0);
  EXPECT_GT(wide.infinite_, 10000);
  EXPECT_GT(wide.zero_, 10000);
  EXPECT_GT(wide.subnormal_, 500);
  EXPECT_GT(wide.normal_, 50000);
}
#endif

}  // namespace
}  // namespace ccm

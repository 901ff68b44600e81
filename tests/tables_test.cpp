// The model tables of steps 1 to 8, checked against values that follow from
// their definitions and from the built-in parameters.
#include "model/tables.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "model/parameters.h"

namespace ccm {
namespace {

class Tables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SET_PARAMETERS();
    derivative_tables();
    full_b_ = new BTable;
    ARRAY_B_REFERENCE(*full_b_);
    POWERS_OF_R();
  }
  static void TearDownTestSuite() {
    delete full_b_;
    full_b_ = nullptr;
  }
  // The whole table b, by the straightforward step 7 (the run forms only the
  // part that step 9 reads; tests/fast_steps_test.cpp compares the two).
  static BTable* full_b_;
};
BTable* Tables::full_b_ = nullptr;

// |actual - expected| within rel * |expected|.
::testing::AssertionResult Near(double actual, double expected, double rel) {
  if (std::fabs(actual - expected) <= rel * std::fabs(expected))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not within " << rel << " of " << expected;
}

TEST_F(Tables, BinomialTableBuiltByAdditionInDoubles) {
  EXPECT_EQ(BI_COEFF(1), 1);
  EXPECT_EQ(BI_COEFF(22578), 1);
  EXPECT_EQ(binom(211, 0), 1);
  EXPECT_EQ(binom(50, 25), 126410606437752.0);
  // Two above the true value 17451799771031262: the rounding of the recurrence.
  EXPECT_EQ(binom(58, 25), 17451799771031264.0);
  EXPECT_EQ(binom(58, 33), 17451799771031264.0);
  EXPECT_EQ(binom(211, 105), 1.8013125644344731e62);
  EXPECT_EQ(binom(211, 106), 1.8013125644344731e62);
  for (int n = 0; n <= 211; ++n)
    for (int k = 0; k <= n; ++k)
      ASSERT_EQ(binom(n, k), binom(n, n - k)) << n << " " << k;
}

TEST_F(Tables, LambdaTables) {
  EXPECT_TRUE(Near(LAM(1), 0.0716370139, 1e-9));
  EXPECT_TRUE(Near(LAM(2), -0.0759671409, 1e-9));
  EXPECT_EQ(LAM(3), LAM(2));
  EXPECT_TRUE(Near(LAM(51), -2.0913e75, 1e-4));
  for (int k = 1; k <= 51; ++k)
    EXPECT_EQ(LAMK(2, k), LAM(k));
  for (int k = 2; k <= 51; ++k)
    EXPECT_EQ(LAMK(1, k), 0);
  EXPECT_EQ(LAMK(1, 1), 1);
  EXPECT_EQ(LAMK(3, 1), IPOW(LAM(1), 2));
  EXPECT_TRUE(Near(LAMK(162, 1), 4.75e-185, 1e-2));
  // Rounding dominates the cancelling sums: the exact derivative is about -2.9e-4.
  EXPECT_TRUE(Near(LAMK(61, 51), 207.17, 1e-4));
  EXPECT_EQ(INV_LAMK(2, 1), 1 / LAM(1));
  EXPECT_TRUE(Near(INV_LAMK(2, 1), 13.9592642, 1e-8));
  EXPECT_TRUE(Near(INV_LAMK(162, 51), 1.90e303, 1e-2));
  for (int k = 2; k <= 51; ++k)
    EXPECT_EQ(INV_LAMK(1, k), 0);
  for (double x : LAMK.v)
    ASSERT_TRUE(std::isfinite(x));
  for (double x : INV_LAMK.v)
    ASSERT_TRUE(std::isfinite(x));
}

TEST_F(Tables, PsiTablesUnderflowGradually) {
  EXPECT_TRUE(Near(PSI(1), -1.5716664e-4, 1e-7));
  EXPECT_TRUE(Near(PSI(2), 0.98862465, 1e-8));
  EXPECT_TRUE(Near(PSI(3), 1.6666664e-4, 1e-7));
  EXPECT_TRUE(Near(PSI(51), 4.5882e72, 1e-4));
  for (int k = 1; k <= 51; ++k)
    EXPECT_EQ(PSIK(2, k), PSI(k));
  // Order-0 entries: alternating sign; normal to the power 80, subnormal from
  // 81 to 85 (the power 85 the smallest subnormal, negative), zero from 86.
  for (int p = 1; p <= 85; ++p) {
    const double x = PSIK(p + 1, 1);
    EXPECT_EQ(std::signbit(x), p % 2 == 1) << p;
    EXPECT_EQ(std::fpclassify(x), p <= 80 ? FP_NORMAL : FP_SUBNORMAL) << p;
  }
  EXPECT_EQ(PSIK(86, 1), -std::numeric_limits<double>::denorm_min());
  for (int p = 86; p <= 211; ++p)
    EXPECT_EQ(PSIK(p + 1, 1), 0) << p;
  for (int p = 87; p <= 211; ++p)
    EXPECT_EQ(PSIK(p + 1, 2), 0) << p;
  for (int p = 164; p <= 211; ++p)
    for (int k = 1; k <= 51; ++k)
      ASSERT_EQ(PSIK(p + 1, k), 0) << p << " " << k;
  EXPECT_TRUE(Near(PSIK(3, 51), 4.68e72, 1e-2));
}

TEST_F(Tables, ArrayBIsTheProductRuleOverFactorial) {
  const BTable& B = *full_b_;
  EXPECT_EQ(B(1, 1, 1), 1);
  for (int l = 1; l <= 50; ++l)
    EXPECT_EQ(B(1, 1, l + 1), 0);
  for (int s = 0; s <= 211; ++s)
    for (int t = 0; t <= 161; ++t)
      ASSERT_EQ(B(s + 1, t + 1, 1), PSIK(s + 1, 1) * INV_LAMK(t + 1, 1)) << s << " " << t;
  double fact = 1;
  for (int l = 0; l <= 50; ++l) {
    if (l > 0) fact *= l;
    // One product per sum (the d for which the other factor is the power 0).
    EXPECT_EQ(B(2, 1, l + 1), (binom(l, l) * PSIK(2, l + 1)) / fact) << l;
  }
  EXPECT_TRUE(Near(B(1, 162, 51), 6.26e238, 1e-2));
  for (int s = 164; s <= 211; ++s)
    for (int t = 0; t <= 161; ++t)
      for (int l = 0; l <= 50; ++l)
        ASSERT_EQ(B(s + 1, t + 1, l + 1), 0);
}

// The same bits, or NaN where the other is NaN (a NaN's sign and payload
// depend on which operand the hardware passes on).
template <std::size_t N>
::testing::AssertionResult SameEntries(const std::array<double, N>& actual,
                                       const std::array<double, N>& expected) {
  for (std::size_t i = 0; i < N; ++i) {
    const bool same =
        std::bit_cast<std::uint64_t>(actual[i]) == std::bit_cast<std::uint64_t>(expected[i]) ||
        (std::isnan(actual[i]) && std::isnan(expected[i]));
    if (!same)
      return ::testing::AssertionFailure()
             << "entry " << i << ": " << actual[i] << " instead of " << expected[i];
  }
  return ::testing::AssertionSuccess();
}

// The tables of steps 3, 4 and 6 by the straightforward sums, from the
// current derivative tables.
struct ReferencePowers {
  std::unique_ptr<Table2<kInversePowers, kUnknowns>> lamk =
      std::make_unique<Table2<kInversePowers, kUnknowns>>();
  std::unique_ptr<Table2<kInversePowers, kUnknowns>> inv_lamk =
      std::make_unique<Table2<kInversePowers, kUnknowns>>();
  std::unique_ptr<Table2<kPsiPowers, kUnknowns>> psik =
      std::make_unique<Table2<kPsiPowers, kUnknowns>>();
  ReferencePowers() {
    LAMBDA_POWERS_REFERENCE(*lamk);
    INVERSE_LAMBDA_POWERS_REFERENCE(*inv_lamk);
    PSI_POWERS_REFERENCE(*psik);
  }
};

// Steps 3, 4 and 6 sum several entries side by side; every entry is bit for
// bit the one of the straightforward sums.
TEST_F(Tables, PowerTablesAreTheStraightforwardSums) {
  const ReferencePowers ref;
  EXPECT_TRUE(SameEntries(LAMK.v, ref.lamk->v));
  EXPECT_TRUE(SameEntries(INV_LAMK.v, ref.inv_lamk->v));
  EXPECT_TRUE(SameEntries(PSIK.v, ref.psik->v));
}

// An infinite derivative reaches exactly the entries whose sums use it, and no
// other order of the same row: the products an order does not use are left
// out whatever they hold (an infinity times a zero factor would be NaN).
TEST_F(Tables, NonFiniteDerivativesReachOnlyTheSumsThatUseThem) {
  LAM(31) = std::numeric_limits<double>::infinity();
  PSI(45) = -std::numeric_limits<double>::infinity();
  PSI(50) = std::numeric_limits<double>::quiet_NaN();
  LAMBDA_POWERS();
  INVERSE_LAMBDA_POWERS();
  PSI_POWERS();
  const ReferencePowers ref;
  EXPECT_TRUE(std::isinf(LAMK(2, 31)));
  EXPECT_FALSE(std::isfinite(LAMK(3, 31)));
  EXPECT_TRUE(std::isfinite(LAMK(3, 30)));
  EXPECT_TRUE(std::isfinite(LAMK(161, 30)));
  EXPECT_TRUE(std::isfinite(PSIK(100, 44)));
  EXPECT_TRUE(SameEntries(LAMK.v, ref.lamk->v));
  EXPECT_TRUE(SameEntries(INV_LAMK.v, ref.inv_lamk->v));
  EXPECT_TRUE(SameEntries(PSIK.v, ref.psik->v));
  derivative_tables();  // the tables of the parameters again, for the other tests
}

// The order-0 entries of the powers are correctly rounded powers; repeated
// multiplication in doubles would miss many of them.
TEST_F(Tables, IntegerPowersAreCorrectlyRounded) {
  for (double x : {LAM(1), PSI(1)}) {
    int differ = 0;
    double repeated = x;
    for (int p = 2; p <= 211; ++p) {
      repeated = repeated * x;
      const double rounded = static_cast<double>(std::pow(static_cast<long double>(x), p));
      EXPECT_EQ(IPOW(x, p), rounded) << x << "^" << p;
      if (repeated != rounded) ++differ;
    }
    EXPECT_GT(differ, 10) << x;
  }
}

TEST_F(Tables, PowersOfRAreExact) {
  EXPECT_EQ(RK(1), 1);
  EXPECT_EQ(RK(2), 0.25);
  EXPECT_EQ(RK(3), 0.0625);
  EXPECT_EQ(RK(212), std::ldexp(1.0, -422));
}

TEST(IntegerPower, SixtyFourBitSignificandInside) {
  EXPECT_EQ(IPOW(3, 5), 243);
  EXPECT_EQ(IPOW(-2, 3), -8);
  // Intermediate squares keep the wide exponent range: no early underflow.
  EXPECT_EQ(IPOW(0.5, 1074), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(IPOW(1e-200, 2), 0);
}

}  // namespace
}  // namespace ccm

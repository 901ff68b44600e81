// The fast steps 7 and 9 against their straightforward forms, on the real
// tables: every entry of b that step 9 reads, and every element of A and U,
// must agree bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

#include "linsys/solver.h"
#include "linsys/system.h"
#include "model/parameters.h"
#include "model/tables.h"

namespace ccm {
namespace {

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Index of the first element whose bits differ, or -1.
long first_difference(std::span<const double> a, std::span<const double> b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_bits(a[i], b[i])) return static_cast<long>(i);
  return -1;
}

class FastSteps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SET_PARAMETERS();
    DERIVATIVE_TABLES();
    POWERS_OF_R();
    SYSTEM_CONSTANTS();
    full_ = new BTable;
    ARRAY_B_REFERENCE(*full_);
    ASSERT_TRUE(ALLOCATE_B());
    std::fill_n(B.v, BRows::kSize, 0.0);
    ARRAY_B();
  }
  static void TearDownTestSuite() {
    delete full_;
    full_ = nullptr;
  }
  static BTable* full_;
};
BTable* FastSteps::full_ = nullptr;

TEST_F(FastSteps, ArrayBHoldsEveryEntryThatStepNineReads) {
  long checked = 0;
  for (int m = 0; m <= kLastTerm; ++m)
    for (int s = 0; s <= 2 * m + kOrder; ++s)
      for (int l = 0; l <= kOrder; ++l, ++checked)
        ASSERT_TRUE(same_bits(B(s + 1, 2 * m + 2, l + 1), (*full_)(s + 1, 2 * m + 2, l + 1)))
            << "s=" << s << " t=" << 2 * m + 1 << " l=" << l;
  EXPECT_EQ(checked, 10611L * 51);
}

TEST_F(FastSteps, MatrixAndSolutionAgreeBitForBit) {
  A.v.fill(0);
  COEFFICIENT_MATRIX_REFERENCE(*full_);
  const auto a_reference = A.v;
  LINEARSOLVER(51, A.span(), F.span(), U.span());
  const auto u_reference = U.v;

  A.v.fill(0);
  U.v.fill(0);
  COEFFICIENT_MATRIX();
  EXPECT_EQ(first_difference(A.v, a_reference), -1);
  LINEARSOLVER(51, A.span(), F.span(), U.span());
  EXPECT_EQ(first_difference(U.v, u_reference), -1);
}

// Step 9 leaves out terms whose rows of b are zero. Whether a row is zero
// must come from the table itself: a nonzero entry among the rows that are
// zero with the built-in parameters must reach A as in the straightforward step.
TEST_F(FastSteps, MatrixReadsANonzeroEntryAmongTheZeroRows) {
  A.v.fill(0);
  COEFFICIENT_MATRIX();
  const auto a_unchanged = A.v;

  // Row s = 200 of t = 161 (m = 80), order 20, zero with the built-in
  // parameters; large enough to change A despite the factor 1 / (2^80 80!).
  const int s1 = 201, t1 = 162, l1 = 21;
  ASSERT_EQ(B(s1, t1, l1), 0);
  const int k = BRows::block_of(l1 - 1);
  double* fast_entry = B.row(80, k, s1 - 1) + (l1 - 1 - BRows::kBlockStart[k]);
  *fast_entry = 1e200;
  ASSERT_EQ(B(s1, t1, l1), 1e200);
  (*full_)(s1, t1, l1) = 1e200;

  A.v.fill(0);
  COEFFICIENT_MATRIX_REFERENCE(*full_);
  const auto a_reference = A.v;
  A.v.fill(0);
  COEFFICIENT_MATRIX();
  const auto a_fast = A.v;
  *fast_entry = 0;
  (*full_)(s1, t1, l1) = 0;
  ASSERT_NE(first_difference(a_reference, a_unchanged), -1);
  EXPECT_EQ(first_difference(a_fast, a_reference), -1);
}

// A term that is not finite times a zero row is NaN, which the sums must not
// leave out. C(211, 1) enters only the term k = 1 of group n = 50 of column
// 50 for m = 80, which reads row s = 210 of t = 161, a zero row.
TEST_F(FastSteps, MatrixKeepsNonFiniteTermsTimesZeroRows) {
  for (int l = 0; l <= kOrder; ++l)
    ASSERT_EQ(B(211, 162, l + 1), 0);
  BI_COEFF(211 * 212 / 2 + 1 + 1) = std::numeric_limits<double>::infinity();
  A.v.fill(0);
  COEFFICIENT_MATRIX_REFERENCE(*full_);
  EXPECT_TRUE(std::isnan(A(1, 51)));
  EXPECT_FALSE(std::isnan(A(1, 50)));
  const auto a_reference = A.v;
  A.v.fill(0);
  COEFFICIENT_MATRIX();
  const auto a_fast = A.v;
  BINOMIAL_TABLE();
  EXPECT_EQ(first_difference(a_fast, a_reference), -1);
}

}  // namespace
}  // namespace ccm

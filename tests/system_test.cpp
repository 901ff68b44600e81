// The linear system of steps 9 and 10 on the real tables.
#include "linsys/system.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/parameters.h"
#include "model/tables.h"

namespace ccm {
namespace {

class System : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SET_PARAMETERS();
    derivative_tables();
    ASSERT_TRUE(allocate_b());
    ARRAY_B();
    POWERS_OF_R();
    COEFFICIENT_MATRIX();
    SYSTEM_CONSTANTS();
  }
};

TEST(Parity, ClassesNegativeNumbersAlike) {
  const int cases[][2] = {{0, 0}, {1, 1}, {2, 0}, {7, 1}, {-3, 1}, {-4, 0}};
  for (const auto& [n, expected] : cases) {
    int flag = -1;
    PARITY(n, flag);
    EXPECT_EQ(flag, expected) << n;
  }
}

TEST_F(System, ConstantsAreNegatedExponentialCoefficients) {
  EXPECT_EQ(F(1), -1);
  EXPECT_EQ(F(2), 2);
  EXPECT_EQ(F(3), -2);
  EXPECT_EQ(F(4), 1.3333333333333333);
  EXPECT_EQ(F(5), -0.6666666666666666);
}

TEST_F(System, FirstColumnIsKThreeMinusOneThenGrowingResidues) {
  // Exactly, the expected value of a constant is the constant: A(1,1) is
  // K3 - 1 and the rest of column 1 is zero; in doubles the rest are
  // residues of cancellation that grow with the row.
  for (double x : A.v)
    ASSERT_TRUE(std::isfinite(x));
  EXPECT_NEAR(A(1, 1), K3 - 1, 1e-15);
  EXPECT_LT(std::fabs(A(2, 1)), 1e-11);
  EXPECT_LT(std::fabs(A(3, 1)), 1e-11);
  const struct {
    int row;
    double order;
  } residues[] = {{11, 1e-3}, {21, 1e7}, {31, 1e15}, {41, 1e23}, {51, 1e29}};
  for (const auto& r : residues) {
    const double x = std::fabs(A(r.row, 1));
    EXPECT_GT(x, r.order / 30) << r.row;
    EXPECT_LT(x, r.order * 30) << r.row;
  }
}

}  // namespace
}  // namespace ccm

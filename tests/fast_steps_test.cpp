// The fast steps 7 and 9 against their straightforward forms, on the real
// tables: every element of B, A and U must agree bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "linsys/solver.h"
#include "linsys/system.h"
#include "model/parameters.h"
#include "model/tables.h"

namespace ccm {
namespace {

// Index of the first element whose bits differ, or -1.
long first_difference(std::span<const double> a, std::span<const double> b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i]))
      return static_cast<long>(i);
  return -1;
}

TEST(FastSteps, AgreeBitForBitWithTheStraightforwardSteps) {
  SET_PARAMETERS();
  DERIVATIVE_TABLES();
  POWERS_OF_R();
  SYSTEM_CONSTANTS();

  std::fill(B.v.begin(), B.v.end(), 0.0);
  ARRAY_B_REFERENCE();
  const std::vector<double> b_reference(B.v.begin(), B.v.end());
  std::fill(B.v.begin(), B.v.end(), 0.0);
  ARRAY_B();
  EXPECT_EQ(first_difference(B.v, b_reference), -1);

  A.v.fill(0);
  COEFFICIENT_MATRIX_REFERENCE();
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

}  // namespace
}  // namespace ccm

#include "linsys/solver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "tests/process.h"

namespace ccm {
namespace {

// A small system given row by row, solved by LINEARSOLVER.
struct Solved {
  std::vector<double> x;
  bool inputs_unchanged;
};

std::vector<double> by_columns(int n, const std::vector<double>& rows) {
  std::vector<double> cols(rows.size());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      cols[i + n * j] = rows[i * n + j];
  return cols;
}

Solved solve(int n, const std::vector<double>& rows, const std::vector<double>& f) {
  const std::vector<double> aa = by_columns(n, rows);
  std::vector<double> aa_in = aa, ff_in = f;
  std::vector<double> x(n, -1.0);
  LINEARSOLVER(n, aa_in, ff_in, x);
  const bool unchanged = std::memcmp(aa.data(), aa_in.data(), aa.size() * sizeof(double)) == 0 &&
                         std::memcmp(f.data(), ff_in.data(), f.size() * sizeof(double)) == 0;
  return {x, unchanged};
}

TEST(LinearSolver, SolvesAndLeavesItsInputsAlone) {
  const Solved one = solve(1, {2}, {3});
  EXPECT_EQ(one.x, std::vector<double>({1.5}));
  EXPECT_TRUE(one.inputs_unchanged);

  const Solved identity = solve(3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.1, -7, 1e300});
  EXPECT_EQ(identity.x, std::vector<double>({0.1, -7, 1e300}));
  EXPECT_TRUE(identity.inputs_unchanged);

  // A negative pivot is used with its sign.
  const Solved negative = solve(2, {-4, 1, 2, 3}, {-7, 7});
  EXPECT_EQ(negative.x, std::vector<double>({2, 1}));
  EXPECT_TRUE(negative.inputs_unchanged);
}

TEST(LinearSolver, TiesInThePivotSearch) {
  // A tie with the diagonal keeps the rows in place: with an interchange,
  // X(1) would come out as 1e-16 instead of 0.
  EXPECT_EQ(solve(2, {1, 1, -1, 1e-16}, {1, 0}).x, std::vector<double>({0, 1}));
  // Rows 2 and 3 tie below the diagonal: row 2 wins. Taking row 3 would give
  // X(1) = -1.669421487603306.
  const Solved lower = solve(3, {0.5, 1, -0.3, 2, -0.3, 1, -2, 2, 0.1}, {1e-16, -1, 7});
  EXPECT_EQ(lower.x,
            std::vector<double>({-1.6694214876033058, 1.6883116883116882, 2.845336481700118}));
}

TEST(LinearSolver, TinyPivotIsAccepted) {
  const Solved tiny = solve(1, {1e-300}, {1e10});
  EXPECT_EQ(tiny.x[0], std::numeric_limits<double>::infinity());
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each of these has no unique solution; the program must end with the
// failure line and status 1.
TEST(LinearSolverDeathTest, ZeroPivotEndsTheProgram) {
  const struct {
    const char* name;
    int n;
    std::vector<double> rows;
  } cases[] = {
      {"1 x 1 zero", 1, {0}},
      {"1 x 1 negative zero", 1, {-0.0}},
      {"pivot of -0.0 in a zero column", 2, {-0.0, 1, 0, 1}},
      {"column 2 zero from the diagonal down", 3, {1, 2, 3, 0, 0, 1, 0, 0, 1}},
      {"singular only in the last row", 2, {1, 2, 2, 4}},
      // A NaN below the diagonal never wins the pivot search, so the zero
      // pivot stands; a NaN that won would let the elimination go on.
      {"zero pivot with a NaN below it", 2, {0, 1, kNaN, 1}},
      {"zero pivots with a NaN last in the column", 3, {0, 1, 2, -0.0, 3, 1, kNaN, 1, 5}},
  };
  for (const auto& c : cases) {
    const std::vector<double> f(c.n, 1.0);
    EXPECT_EXIT(solve(c.n, c.rows, f), ::testing::ExitedWithCode(1), "No unique solution exists.")
        << c.name;
  }
}

TEST(LinearSolver, FailureLineEndToEnd) {
  const auto run = ccm_test::run_process(SINGULAR_SYSTEM_PATH, "");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, " before the solver\r\n");
  EXPECT_EQ(run.err, "No unique solution exists.\r\n");
}

}  // namespace
}  // namespace ccm

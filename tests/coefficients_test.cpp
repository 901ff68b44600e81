// The printed coefficients of the built program: a check of the whole
// computation, whose every rounding shows in these digits.
#include <gtest/gtest.h>

#include <string>

#include "tests/process.h"

namespace {

TEST(Coefficients, PrintedRowsOfTheWholeComputation) {
  const auto run = ccm_test::run_process(CC_MODEL_PATH, "n\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto lines = ccm_test::split_lines(run.out);
  const int first_row = 35;
  ASSERT_GT(lines.size(), static_cast<std::size_t>(first_row + 51));
  const struct {
    int order;
    const char* coefficient;
  } rows[] = {
      {0, "0.8488223934E+02"},  {1, "-.2259527146E+02"},  {2, "-.4907309512E+01"},
      {49, "0.4489436787E+21"}, {50, "-.7692255780E+21"},
  };
  for (const auto& r : rows) {
    char order[8];
    std::snprintf(order, sizeof order, "%4d", r.order);
    const std::string expected = std::string(20, ' ') + order + std::string(8, ' ') + r.coefficient;
    EXPECT_EQ(lines[first_row + r.order], expected);
  }
}

// The whole console output of a run answered "n", against the committed
// reference: every record and every digit, in every build.
TEST(Coefficients, WholeOutputMatchesTheReference) {
  const auto run = ccm_test::run_process(CC_MODEL_PATH, "n\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, ccm_test::read_file(GOLDEN_DIR "/run_answer_n.txt"));
}

}  // namespace

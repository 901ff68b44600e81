// The built program, driven through its standard streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/process.h"

namespace {

using ccm_test::run_process;
using ccm_test::split_lines;

const char* const kReportBlock =
    " Basic Parameters:\r\n"
    "    bet= 0.99000   G= 1.00157   gam= 2.00000   S_bar= 0.05700   sig= 0.00433\r\n"
    " \r\n"
    " Derived Parameters:\r\n"
    "    c= 0.07597     phi= 0.98846\r\n"
    "    K0= 0.98844    K1= 0.02308    K2= 1.49333    K3= 0.98845\r\n"
    " \r\n"
    " ----------------------------------------------------------------------\r\n"
    "         The Coefficients of  50-th Order Taylor Polynomial in\r\n"
    "                          -.2500< x <0.2500\r\n";

// Line numbers (0-based) of a normal run's console output.
constexpr int kFirstStepMessage = 5;
constexpr int kFirstCoefficientRow = 35;
constexpr int kLinesBeforeDialog = 88;

TEST(Run, ReportBlockIsExact) {
  const auto run = run_process(CC_MODEL_PATH, "n\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find(kReportBlock), std::string::npos) << run.out;
}

TEST(Run, FrameOfANormalRun) {
  const auto run = run_process(CC_MODEL_PATH, "n\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.out.substr(run.out.size() - 2), "\r\n");
  const std::vector<std::string> lines = split_lines(run.out);
  // The lines before the dialog, its question answered "n", the closing lines.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLinesBeforeDialog + 1 + 4));
  EXPECT_EQ(lines[kLinesBeforeDialog],
            " Do you want to save the above coefficients? --- yes (y) or no (n)");

  EXPECT_EQ(lines[0], " ");
  EXPECT_EQ(lines[1], " ");
  EXPECT_EQ(lines[2], std::string(16, ' ') + "The Numerical Solutions of the CC-Model");
  EXPECT_EQ(lines[3], " " + std::string(70, '-'));
  EXPECT_EQ(lines[4], " ");
  const char* const messages[] = {
      "  1. The binomial coefficients are calculated.",
      "  2. The derivatives of the lambda function are calculated.",
      "  3. The derivatives of the powers of lambda are calculated.",
      "  4. The derivatives of the inverses of the powers of lambda are calculated.",
      "  5. The derivatives of the psi function are calculated.",
      "  6. The derivatives of the powers of the psi function are calculated.",
      "  7. The array b[s,t,l] is calculated.",
      "  8. The powers of r are calculated.",
      "  9. The coefficient matrix is constructed.",
      " 10. The constants of the system are calculated.",
      " 11. The linear system is solved.",
  };
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(lines[kFirstStepMessage + i], messages[i]);
  for (int i = 16; i <= 18; ++i)
    EXPECT_EQ(lines[i], " ") << i;
  EXPECT_EQ(lines[19], lines[3]);
  EXPECT_EQ(lines[20], std::string(31, ' ') + "Results");
  EXPECT_EQ(lines[21], " ");
  EXPECT_EQ(lines[32], " ");
  EXPECT_EQ(lines[33], std::string(18, ' ') + "   Order        Coefficient    ");
  const std::string double_rule = std::string(18, ' ') + "   " + std::string(28, '=');
  EXPECT_EQ(lines[34], double_rule);
  for (int k = 0; k <= 50; ++k) {
    const std::string& row = lines[kFirstCoefficientRow + k];
    ASSERT_EQ(row.size(), 48u) << row;
    EXPECT_EQ(row.substr(0, 20), std::string(20, ' '));
    EXPECT_EQ(std::stoi(row.substr(20, 4)), k);
    EXPECT_EQ(row.substr(24, 8), std::string(8, ' '));
  }
  EXPECT_EQ(lines[kFirstCoefficientRow + 51], double_rule);
  EXPECT_EQ(lines[kLinesBeforeDialog - 1], " ");

  const std::size_t n = lines.size();
  EXPECT_EQ(lines[n - 4], " ");
  EXPECT_EQ(lines[n - 3], std::string(31, ' ') + "Finished!");
  EXPECT_EQ(lines[n - 2], " ");
  EXPECT_EQ(lines[n - 1], " ");
}

}  // namespace

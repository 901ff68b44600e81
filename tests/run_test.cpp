// The built program, driven through its standard streams.
#include <gtest/gtest.h>

#include <string>

#include "tests/process.h"

namespace {

using ccm_test::run_process;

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

TEST(Run, ReportBlockIsExact) {
  const auto run = run_process(CC_MODEL_PATH, "n\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find(kReportBlock), std::string::npos) << run.out;
}

// What the golden file (Coefficients.WholeOutputMatchesTheReference) does not
// show of a normal run: it exits with status 0, not by a signal, and writes
// nothing on standard error.
TEST(Run, FrameOfANormalRun) {
  const auto run = run_process(CC_MODEL_PATH, "n\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.signal, 0);
}

}  // namespace

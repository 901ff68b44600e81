// The built program, driven through its standard streams.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/extents.h"
#include "driver/run_driver.h"
#include "driver/steps.h"
#include "linsys/system.h"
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

#ifndef _WIN32
// compute_coefficients, the computation of a run without its lines (the
// Python module's faithful()): it writes nothing, gives the coefficients of
// both sets of steps bit for bit, and the same again when called again.
// POSIX only: it catches standard output in a temporary file.
TEST(Run, ComputeIsTheRunsComputationWithoutALine) {
  using Coefficients = std::array<double, ccm::kUnknowns>;
  std::fflush(stdout);
  const int saved = dup(1);
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  ASSERT_GE(dup2(fileno(sink), 1), 0);
  Coefficients fast{}, again{}, straightforward{};
  const bool ok = ccm::compute_coefficients(ccm::fast_steps());
  fast = ccm::U.v;
  const bool ok_again = ccm::compute_coefficients(ccm::fast_steps());
  again = ccm::U.v;
  const bool ok_straightforward = ccm::compute_coefficients(ccm::straightforward_steps());
  straightforward = ccm::U.v;
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  ASSERT_TRUE(ok && ok_again && ok_straightforward);
  std::fseek(sink, 0, SEEK_END);
  EXPECT_EQ(std::ftell(sink), 0);
  std::fclose(sink);
  EXPECT_EQ(std::memcmp(fast.data(), again.data(), sizeof fast), 0);
  EXPECT_EQ(std::memcmp(fast.data(), straightforward.data(), sizeof fast), 0);
  // The printed U(1) = 0.8488223934E+02 rounds it.
  EXPECT_NEAR(fast[0], 84.88223934, 0.5e-8);
}
#endif

}  // namespace

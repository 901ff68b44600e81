// The fast steps 7 and 9 against their straightforward forms, on the real
// tables: every entry of b that step 9 reads, and every element of A and U,
// must agree bit for bit. And the run's memory: obtained before the first
// line, or the run ends at once with one line.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "linsys/solver.h"
#include "linsys/system.h"
#include "model/parameters.h"
#include "model/tables.h"
#include "tests/process.h"
#include "tests/sanitizer.h"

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
    derivative_tables();
    POWERS_OF_R();
    SYSTEM_CONSTANTS();
    full_ = new BTable;
    ARRAY_B_REFERENCE(*full_);
    ASSERT_TRUE(allocate_b());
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

// Step 7 forms the products C(l, d) PSIK(s+1, d+1) of every d of a lane
// vector for all its orders l; those of d > l must be left out whatever PSIK
// holds. An infinite or NaN derivative of a power of psi reaches only the
// entries b[s, t, l >= d], as in the straightforward step.
TEST_F(FastSteps, ArrayBLeavesOutTheProductsAnOrderDoesNotUse) {
  const struct {
    int s, d;
    double value;
  } planted[] = {
      {100, 30, std::numeric_limits<double>::infinity()},  // lanes l = 28, 29 do not use d = 30
      {7, 50, -std::numeric_limits<double>::infinity()},   // l = 48, 49 and the pad lane
      {64, 1, std::numeric_limits<double>::quiet_NaN()},   // l = 0
  };
  for (const auto& p : planted)
    PSIK(p.s + 1, p.d + 1) = p.value;
  ARRAY_B_REFERENCE(*full_);
  ARRAY_B();
  bool finite_below = true, nonfinite_from = true;
  for (const auto& p : planted)
    for (int m = 0; m <= kLastTerm; ++m) {
      if (p.s >= BRows::rows(m)) continue;
      for (int l = 0; l <= kOrder; ++l) {
        const bool finite = std::isfinite(B(p.s + 1, 2 * m + 2, l + 1));
        if (l < p.d) finite_below = finite_below && finite;
        if (l == p.d) nonfinite_from = nonfinite_from && !finite;
      }
    }
  std::string first_difference_found;
  for (int m = 0; m <= kLastTerm && first_difference_found.empty(); ++m)
    for (int s = 0; s < BRows::rows(m) && first_difference_found.empty(); ++s)
      for (int l = 0; l <= kOrder; ++l)
        if (!same_bits(B(s + 1, 2 * m + 2, l + 1), (*full_)(s + 1, 2 * m + 2, l + 1))) {
          first_difference_found = "s=" + std::to_string(s) + " t=" + std::to_string(2 * m + 1) +
                                   " l=" + std::to_string(l);
          break;
        }
  // The tables of the parameters again, for the other tests.
  derivative_tables();
  ARRAY_B_REFERENCE(*full_);
  ARRAY_B();
  EXPECT_TRUE(finite_below);
  EXPECT_TRUE(nonfinite_from);
  EXPECT_EQ(first_difference_found, "");
}

// Step 9 leaves out terms whose rows of b are zero. Whether a row is zero
// must come from the table itself, in every order of a lane block: a nonzero
// entry among the rows that are zero with the built-in parameters must reach A
// as in the straightforward step, at the first and the last order of each
// block (and at one inside). Each entry sits in its own slab m, so that
// each block's finding stands alone, and in its own row of A.
TEST_F(FastSteps, MatrixReadsANonzeroEntryAmongTheZeroRows) {
  A.v.fill(0);
  COEFFICIENT_MATRIX();
  const auto a_unchanged = A.v;

  // Row s = 198 of t = 2m + 1 is zero in every block for m >= 74 with the
  // built-in parameters; 1e200 is large enough to change A despite the factor
  // 1 / (2^m m!).
  const struct {
    int m, l;
  } planted[] = {{80, 0}, {79, 15}, {78, 16}, {77, 31}, {76, 32}, {75, 50}, {74, 20}};
  const int s = 198;
  for (const auto& p : planted) {
    ASSERT_LT(s, BRows::rows(p.m));
    ASSERT_EQ(B(s + 1, 2 * p.m + 2, p.l + 1), 0) << "m=" << p.m << " l=" << p.l;
    const int k = BRows::block_of(p.l);
    B.row(p.m, k, s)[p.l - BRows::kBlockStart[k]] = 1e200;
    ASSERT_EQ(B(s + 1, 2 * p.m + 2, p.l + 1), 1e200);
    (*full_)(s + 1, 2 * p.m + 2, p.l + 1) = 1e200;
  }

  A.v.fill(0);
  COEFFICIENT_MATRIX_REFERENCE(*full_);
  const auto a_reference = A.v;
  A.v.fill(0);
  COEFFICIENT_MATRIX();
  const auto a_fast = A.v;
  for (const auto& p : planted) {
    const int k = BRows::block_of(p.l);
    B.row(p.m, k, s)[p.l - BRows::kBlockStart[k]] = 0;
    (*full_)(s + 1, 2 * p.m + 2, p.l + 1) = 0;
  }
  // Row l + 1 of A holds what the entries of order l contribute.
  auto row_of = [](const auto& a, int l) {
    std::vector<double> row;
    for (int j = 0; j < kUnknowns; ++j)
      row.push_back(a[static_cast<std::size_t>(l + kUnknowns * j)]);
    return row;
  };
  for (const auto& p : planted) {
    EXPECT_NE(first_difference(row_of(a_reference, p.l), row_of(a_unchanged, p.l)), -1)
        << "m=" << p.m << " l=" << p.l << ": the entry does not reach A";
    EXPECT_EQ(first_difference(row_of(a_fast, p.l), row_of(a_reference, p.l)), -1)
        << "m=" << p.m << " l=" << p.l << ": A differs from the straightforward step";
  }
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

#if defined(_WIN32)
TEST(RunMemory, TooLittleAddressSpaceEndsTheRunBeforeItsFirstLine) {
  GTEST_SKIP() << "needs POSIX: fork and an address-space limit (RLIMIT_AS)";
}
#else
// A run of the program answered n with its address space limited to `limit`
// bytes: its standard output, standard error and wait status.
struct LimitedRun {
  std::string out, err;
  int status = 0;
};

LimitedRun run_with_address_space(rlim_t limit) {
  // A folder of its own, so that suites run side by side never share the files.
  const ccm_test::TempDir tmp;
  const std::string dir = tmp.path() + "/";
  const std::string in = dir + "in", out = dir + "out", err = dir + "err";
  ccm_test::write_file(in, "n\n");
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd_in = open(in.c_str(), O_RDONLY);
    const int fd_out = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int fd_err = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd_in < 0 || fd_out < 0 || fd_err < 0) _exit(120);
    dup2(fd_in, 0);
    dup2(fd_out, 1);
    dup2(fd_err, 2);
    const rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(121);
    execl(CC_MODEL_PATH, CC_MODEL_PATH, static_cast<char*>(nullptr));
    _exit(122);
  }
  LimitedRun run;
  waitpid(pid, &run.status, 0);
  run.out = ccm_test::read_file(out);
  run.err = ccm_test::read_file(err);
  return run;
}

// From a limit too small to load the program up to one that suffices: first
// runs that cannot be loaded (killed in exec, or the loader's status 127),
// then runs that the program refuses before its first line (nothing on
// standard output, one line on standard error, status 2), then whole runs.
// A run that fails in any other way, or prints part of its output, is a fault.
TEST(RunMemory, TooLittleAddressSpaceEndsTheRunBeforeItsFirstLine) {
#ifdef CCM_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here";
#endif
#ifdef CC_MODEL_UNDER_EMULATOR
  GTEST_SKIP() << "under an emulator the limit would bound the emulator's address space, not the "
                  "program's";
#endif
  const std::string golden = ccm_test::read_file(GOLDEN_DIR "/run_answer_n.txt");
  ASSERT_FALSE(golden.empty());
  constexpr rlim_t kStep = 256 * 1024;
  int refused = 0;
  bool completed = false;
  for (rlim_t limit = 1024 * 1024; limit <= 256 * 1024 * 1024 && !completed; limit += kStep) {
    const LimitedRun run = run_with_address_space(limit);
    const bool exited = WIFEXITED(run.status);
    const int code = exited ? WEXITSTATUS(run.status) : -1;
    ASSERT_EQ(run.out, exited && code == 0 ? golden : "") << "limit " << limit;
    if (!exited || code == 127) {
      ASSERT_EQ(refused, 0) << "limit " << limit << ": not loaded after a refusal, status "
                            << run.status << ": " << run.err;
      continue;
    }
    if (code == 0) {
      EXPECT_EQ(run.err, "") << "limit " << limit;
      completed = true;
      continue;
    }
    ASSERT_EQ(code, 2) << "limit " << limit << ": " << run.err;
    EXPECT_EQ(run.err, "cc_model: not enough memory for the computation\n") << "limit " << limit;
    ++refused;
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(refused, 0);
  // And with a generous limit the run is whole.
  const LimitedRun generous = run_with_address_space(1024 * 1024 * 1024);
  ASSERT_TRUE(WIFEXITED(generous.status));
  EXPECT_EQ(WEXITSTATUS(generous.status), 0);
  EXPECT_EQ(generous.out, golden);
}
#endif  // _WIN32

}  // namespace
}  // namespace ccm

// The fast steps 7 and 9 against their straightforward forms, on the real
// tables: every entry of b that step 9 reads, and every element of A and U,
// must agree bit for bit. And the run's memory: obtained before the first
// line, or the run ends at once with one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <span>
#include <sstream>
#include <string>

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

// A run of the program answered n with its address space limited to `limit`
// bytes: its standard output, standard error and wait status.
struct LimitedRun {
  std::string out, err;
  int status = 0;
};

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

LimitedRun run_with_address_space(rlim_t limit) {
  const std::string dir = ::testing::TempDir();
  const std::string in = dir + "ccm_memory_in", out = dir + "ccm_memory_out",
                    err = dir + "ccm_memory_err";
  std::ofstream(in, std::ios::binary) << "n\n";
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
  run.out = file_text(out);
  run.err = file_text(err);
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(err.c_str());
  return run;
}

#if defined(__SANITIZE_ADDRESS__)
#define CCM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CCM_ADDRESS_SANITIZER 1
#endif
#endif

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
  const std::string golden = file_text(GOLDEN_DIR "/run_answer_n.txt");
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

}  // namespace
}  // namespace ccm

// --max-seconds: every mode stops at the limit with status 8, one line that
// says where, nothing unproven written and no temporary file left; and the
// places inside the computation where the clock is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exact/cli/exit_status.h"
#include "exact/proof/check.h"
#include "exact/proof/progress.h"
#include "exact/proof/residual_bound.h"
#include "exact/proof/solve.h"
#include "exact/proof/system.h"
#include "exact/tests/exact_run.h"
#include "tests/process.h"

namespace {

using ccm_exact_test::lines;
using ccm_exact_test::Result;
using ccm_exact_test::run_exact;

using ccm_exact::Deadline;
using ccm_exact::Status;

TEST(TimeLimit, EveryModeStopsWithItsOwnStatusAndWritesNothing) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* where;  // a part of the one line on standard error
  } cases[] = {
      {"truncated system", {}, "was reached before attempt 1 at 192 bits"},
      {"with the check", {"--check", "CHECK"}, "was reached before attempt 1 at 192 bits"},
      {"equation", {"--equation"}, "was reached before degree 46 at 256 bits"},
      {"equation, figure",
       {"--equation", "--digits", "50", "--plot", "FIG"},
       "was reached before degree 106 at 320 bits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ccm_test::TempDir dir;
    std::vector<std::string> args = {"--max-seconds", "0", "--csv", dir.path() + "/u.csv"};
    for (const std::string& a : c.args) {
      if (a == "CHECK") {
        args.push_back(dir.path() + "/check.csv");
      } else if (a == "FIG") {
        args.push_back(dir.path() + "/u.svg");
      } else {
        args.push_back(a);
      }
    }
    const Result r = run_exact(args);
    EXPECT_EQ(r.status, ccm_exact::kExitTimeLimit);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_EQ(err[0].rfind("cc_model_exact: the time limit of 0 s (--max-seconds) ", 0), 0u)
        << err[0];
    EXPECT_NE(err[0].find(c.where), std::string::npos) << err[0];
    EXPECT_TRUE(ccm_test::files_in(dir.path()).empty());  // no output, no temporary file
  }
}

// In a sweep each set has the limit: every row fails and says why.
TEST(TimeLimit, SweepSetsThatReachItAreRowsThatSaySo) {
  for (const bool equation : {false, true}) {
    SCOPED_TRACE(equation ? "--equation" : "truncated system");
    std::vector<std::string> args = {"--max-seconds", "0", "--sweep", "gam=1:2:2", "--jobs", "1"};
    args.insert(args.end(), {"--quantity", equation ? "ustar0" : "uN0"});
    const Result r = run_exact(args);
    EXPECT_EQ(r.status, ccm_exact::kExitSomeFailed) << r.err;
    const std::vector<std::string> rows = lines(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      EXPECT_NE(rows[i].find(",not_certified,the time limit of 0 s (--max-seconds) was reached"),
                std::string::npos)
          << rows[i];
    }
  }
}

TEST(TimeLimit, OptionTakesSecondsFromZero) {
  const struct {
    const char* value;
    const char* error;
  } cases[] = {{"-1", "--max-seconds: must be from 0 to 1e9: -1"},
               {"2e9", "--max-seconds: must be from 0 to 1e9: 2e9"},
               {"x", "--max-seconds: not a number of seconds: x"},
               {"nan", "--max-seconds: not a number of seconds: nan"},
               {"1s", "--max-seconds: not a number of seconds: 1s"},
               {"", "--max-seconds: not a number of seconds: "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const Result r = run_exact({"--max-seconds", c.value});
    EXPECT_EQ(r.status, ccm_exact::kExitBadRequest);
    EXPECT_EQ(r.err, std::string("cc_model_exact: ") + c.error + "\n");
  }
  // A limit that the run does not reach changes nothing.
  const Result limited = run_exact({"--digits", "10", "--max-seconds", "1e9"});
  const Result free = run_exact({"--digits", "10"});
  EXPECT_EQ(limited.status, 0) << limited.err;
  EXPECT_EQ(limited.out, free.out);
}

TEST(TimeLimit, DeadlineIsReachedOnlyWhenItHasPassed) {
  EXPECT_FALSE(Deadline().reached());
  EXPECT_FALSE(Deadline().limited());
  EXPECT_TRUE(Deadline(0).reached());
  EXPECT_FALSE(Deadline(1e9).reached());
  EXPECT_EQ(Deadline(2.5).text(), "the time limit of 2.5 s");
}

// The matrix stops between its terms when asked to, and is then not used.
TEST(TimeLimit, MatrixStopsBetweenItsTerms) {
  ccm_exact::Parameters p;
  ccm_exact::builtin_parameters(p);
  ccm_exact::Scalars sc;
  ASSERT_EQ(ccm_exact::model_scalars(sc, p, ccm_exact::Pi::single, nullptr, 128), Status::ok);
  ccm_exact::ArbMat A(11, 11);
  std::vector<slong> terms;
  EXPECT_FALSE(ccm_exact::coefficient_matrix(A, sc, 20, 128, [&](slong m) {
    terms.push_back(m);
    return m < 3;
  }));
  EXPECT_EQ(terms, (std::vector<slong>{0, 1, 2, 3}));
  EXPECT_TRUE(ccm_exact::coefficient_matrix(A, sc, 20, 128, [](slong) { return true; }));
  // At order 129 a term is asked again between its blocks of 64 rows.
  ccm_exact::ArbMat B(130, 130);
  terms.clear();
  EXPECT_FALSE(ccm_exact::coefficient_matrix(B, sc, 2, 128, [&](slong m) {
    terms.push_back(m);
    return terms.size() < 5;
  }));
  EXPECT_EQ(terms, (std::vector<slong>{0, 0, 0, 1, 1}));
  // Order 0 has one column, an even one: A = [K3 - 1] for M = 0.
  ccm_exact::ArbMat C(1, 1);
  EXPECT_TRUE(ccm_exact::coefficient_matrix(C, sc, 0, 128));
  ccm_exact::Ball k3;
  arb_sub_ui(k3, sc.K3, 1, 128);
  EXPECT_TRUE(arb_overlaps(C.at(0, 0), k3));

  ccm_exact::Solution sol;
  std::string why;
  ccm_exact::TruncatedRequest request;  // order 50, terms 80, 20 digits
  request.deadline = Deadline(0);
  EXPECT_EQ(ccm_exact::solve_model(sol, ccm_exact::Model(), request, &why), Status::timeout);
  EXPECT_EQ(why, "the time limit of 0 s (--max-seconds) was reached before attempt 1 at 192 bits");
}

// The powers of psi and 1/lambda that the terms are made of take some
// seconds at order 500 with 500 terms: the clock is read before each, and
// the run stops there, before the first term.
TEST(TimeLimit, MatrixStopsInThePowersBeforeItsTerms) {
  ccm_exact::Parameters p;
  ccm_exact::builtin_parameters(p);
  ccm_exact::Scalars sc;
  ASSERT_EQ(ccm_exact::model_scalars(sc, p, ccm_exact::Pi::single, nullptr, 128), Status::ok);
  // 2M + 1 powers of psi and M of 1/lambda, each asked for before it is made.
  for (const slong stop_at : {1, 5, 41, 61, 62}) {
    SCOPED_TRACE(stop_at);
    ccm_exact::SeriesPowers pw;
    slong asked = 0;
    EXPECT_EQ(ccm_exact::series_powers(pw, sc, 20, 11, 128, [&] { return ++asked < stop_at; }),
              stop_at > 61);
    EXPECT_EQ(asked, std::min<slong>(stop_at, 61));
  }
  ccm_exact::ArbMat A(11, 11);
  slong terms = 0, powers = 0;
  EXPECT_FALSE(ccm_exact::coefficient_matrix(
      A, sc, 20, 128, [&](slong) { return ++terms > 0; }, [&] { return ++powers < 3; }));
  EXPECT_EQ(powers, 3);
  EXPECT_EQ(terms, 0);
  EXPECT_TRUE(ccm_exact::coefficient_matrix(A, sc, 20, 128, {}, [&] { return true; }));

  const Result r = run_exact({"--order", "500", "--terms", "500", "--max-seconds", "0.001"});
  EXPECT_EQ(r.status, ccm_exact::kExitTimeLimit);
  EXPECT_EQ(r.err,
            "cc_model_exact: the time limit of 0.001 s (--max-seconds) was reached in attempt 1 "
            "at 640 bits, the matrix, at the powers of psi and 1/lambda before its terms\n");
}

// A single step that the clock is not read in (the solve of a large
// system, the collocation of a high degree) is ended a second after the
// limit, with status 8, a line that says where, and no file written.
TEST(TimeLimit, StepsThatDoNotReadTheClockAreEndedASecondLater) {
  const struct {
    std::vector<std::string> args;
    const char* where;
  } cases[] = {
      {{"--order", "500", "--terms", "0"}, "in attempt 1 at 640 bits: the solve"},
      {{"--equation", "--digits", "900", "--max-degree", "2000"}, "in the proof of u*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    ccm_test::TempDir dir;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--max-seconds", "1", "--csv", dir.path() + "/u.csv"});
    const Result r = run_exact(args);
    EXPECT_EQ(r.status, ccm_exact::kExitTimeLimit);
    EXPECT_EQ(r.err,
              std::string("cc_model_exact: the time limit of 1 s (--max-seconds) was reached ") +
                  c.where + ", at a step that the limit does not divide (ended 1 s after it)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ccm_test::files_in(dir.path()).empty());
  }
  // In a sweep each set stops in the powers of its matrix, at once.
  const Result r = run_exact({"--sweep", "gam=1:2:2", "--quantity", "uN0", "--order", "500",
                              "--terms", "500", "--max-seconds", "0.5", "--jobs", "2"});
  EXPECT_EQ(r.status, ccm_exact::kExitSomeFailed);
  const std::vector<std::string> rows = lines(r.out);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_NE(rows[i].find("at the powers of psi and 1/lambda before its terms"), std::string::npos)
        << rows[i];
  }
}

// The check stops before a point, its first one, and says where.
TEST(TimeLimit, CheckStopsBeforeAPoint) {
  const ccm_exact::Model model;
  ccm_exact::TruncatedRequest truncated;
  truncated.order = 10;
  truncated.digits = 10;
  ccm_exact::Solution sol;
  ASSERT_EQ(ccm_exact::solve_model(sol, model, truncated, nullptr), Status::ok);
  std::vector<ccm_exact::Rational> points(21);
  for (int i = 0; i < 21; ++i)
    ccm_exact::check_point(points[static_cast<std::size_t>(i)], i, 21);
  ccm_exact::CheckRequest request;
  request.prec = sol.prec;
  request.deadline = Deadline(0);
  std::vector<std::vector<ccm_exact::Residual>> residuals;
  std::string why;
  EXPECT_EQ(ccm_exact::check_polynomials(residuals, model, {&sol.U}, points, request, &why),
            Status::timeout);
  EXPECT_EQ(why,
            "the time limit of 0 s (--max-seconds) was reached in the check, at point 1 of 21");

  // The program: a check far longer than the limit (some 20000 points a
  // second at order 10) stops in it and writes neither its table nor the
  // CSV. At so low an order a warning about the ends may come first.
  ccm_test::TempDir dir;
  const Result r =
      run_exact({"--order", "10", "--digits", "5", "--csv", dir.path() + "/u.csv", "--check",
                 dir.path() + "/check.csv", "--points", "100000", "--max-seconds", "1"});
  EXPECT_EQ(r.status, ccm_exact::kExitTimeLimit) << r.err;
  const std::vector<std::string> err = lines(r.err);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back().rfind("cc_model_exact: the time limit of 1 s (--max-seconds) was reached in "
                             "the check, at point ",
                             0),
            0u)
      << r.err;
  EXPECT_TRUE(ccm_test::files_in(dir.path()).empty());
}

// The cover stops before a piece.
TEST(TimeLimit, CoverStopsBeforeAPiece) {
  ccm_exact::Parameters p;
  ccm_exact::builtin_parameters(p);
  ccm_exact::Scalars sc;
  ASSERT_EQ(ccm_exact::model_scalars(sc, p, ccm_exact::Pi::single, nullptr, 256), Status::ok);
  ccm_exact::EquationModel m;
  ccm_exact::equation_model(m, sc, ccm_exact::Pi::single, 256);
  ccm_exact::BallVec constant(1);
  arb_set_si(constant[0], 85);
  ccm_exact::Ball lo, goal;
  arb_neg(lo, m.r);
  arb_set_si(goal, 10);
  ccm_exact::CoverBound cover;
  EXPECT_EQ(ccm_exact::residual_sup(cover, constant.data(), 1, lo, m.r, goal, m, 256, Deadline(0)),
            Status::timeout);
  EXPECT_EQ(cover.pieces, 0);
  EXPECT_EQ(ccm_exact::residual_sup(cover, constant.data(), 1, lo, m.r, goal, m, 256, Deadline()),
            Status::ok);
}

}  // namespace

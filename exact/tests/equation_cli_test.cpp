// cc_model_exact --equation as a program: its report, CSV, figure, refusals
// and cap, run as a child process.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "exact/output/plot.h"
#include "exact/proof/decimal.h"
#include "exact/proof/equation.h"
#include "exact/tests/exact_run.h"
#include "exact/tests/svg_text.h"
#include "tests/process.h"

namespace {

using ccm_exact_test::fields;
using ccm_exact_test::lines;
using ccm_exact_test::Result;
using ccm_exact_test::run_exact;

bool has_line(const std::string& text, const std::string& want) {
  for (const std::string& l : lines(text))
    if (l == want) return true;
  return false;
}

// A row of the report's table: x, u*(x) and radius as written.
struct Row {
  std::string line, x, value, radius;
};

std::vector<Row> table_rows(const std::string& out) {
  const std::vector<std::string> all = lines(out);
  std::size_t k = 0;
  while (k < all.size() && all[k].rfind("       x  u*(x)", 0) != 0)
    ++k;
  std::vector<Row> rows;
  for (++k; k < all.size() && !all[k].empty(); ++k) {
    Row row;
    row.line = all[k];
    std::istringstream in(all[k]);
    if (!(in >> row.x >> row.value >> row.radius)) ADD_FAILURE() << all[k];
    rows.push_back(row);
  }
  return rows;
}

// True when the radius is at most one unit of the value's last digit, so that
// every digit written is proven. value is d.ddd...e+XX.
bool within_last_digit(const Row& row) {
  const std::size_t point = row.value.find('.'), e = row.value.find('e');
  if (e == std::string::npos) return false;
  const slong decimals = point == std::string::npos ? 0 : static_cast<slong>(e - point - 1);
  ccm_exact::Rational unit, radius;
  ccm_exact::power_of_ten(unit, std::stol(row.value.substr(e + 1)) - decimals);
  return ccm_exact::parse_decimal(row.radius, radius) && fmpq_cmp(radius, unit) <= 0;
}

// True when [value - radius, value + radius] holds u.
bool holds(const Row& row, const ccm_exact::Rational& u) {
  ccm_exact::Rational value, radius, d;
  if (!ccm_exact::parse_decimal(row.value, value) || !ccm_exact::parse_decimal(row.radius, radius))
    return false;
  fmpq_sub(d, u, value);
  fmpq_abs(d, d);
  return fmpq_cmp(d, radius) <= 0;
}

TEST(EquationCli, ReportOfTheBuiltInModel) {
  const Result r = run_exact({"--equation"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // u*(0) = 85.00705924784435402645..., the value the Taylor route converges to.
  EXPECT_TRUE(has_line(r.out, "u*(0) = 8.5007059247844354026e+01")) << r.out;
  EXPECT_NE(r.out.find("Proven: |v(x) - u*(x)| <= "), std::string::npos);
  EXPECT_NE(r.out.find("chosen by the program"), std::string::npos);
  EXPECT_NE(r.out.find("Taylor coefficients at x = 0: of u*, proven (its digits, radius), and of "
                       "the\npolynomial v (all digits of v, not of u*)"),
            std::string::npos);
  EXPECT_NE(r.out.find("\n    0    8.5007059247844354026e+01  "), std::string::npos);
  // The table: 21 rows of x, u*(x) to 20 digits and a radius of at most one
  // unit of the last digit; at three points [value - radius, value + radius]
  // holds u* from an independent collocation (equation_test.cpp).
  const std::vector<Row> rows = table_rows(r.out);
  ASSERT_EQ(rows.size(), 21u) << r.out;
  const std::pair<std::size_t, const char*> known[] = {{0, "90.297912586876549913382326787892"},
                                                       {10, "85.007059247844354026450178079189"},
                                                       {20, "79.416639196169706432128591109849"}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    EXPECT_NEAR(std::stod(row.x), -0.24 + 0.024 * static_cast<double>(i), 1e-15) << row.line;
    EXPECT_EQ(row.value.size(), 25u) << row.line;  // d.ddddddddddddddddddde+01
    EXPECT_TRUE(within_last_digit(row)) << row.line;
  }
  for (const auto& [i, u] : known) {
    ccm_exact::Rational want;
    ASSERT_TRUE(ccm_exact::parse_decimal(u, want));
    EXPECT_TRUE(holds(rows[i], want)) << rows[i].line << " and " << u;
  }
  // u*'s proven Taylor coefficients: value and radius the same way; order 0
  // holds u*(0).
  const std::vector<std::string> all = lines(r.out);
  std::size_t k = 0;
  while (k < all.size() && all[k].rfind("order  u*, proven", 0) != 0)
    ++k;
  ASSERT_LT(k + 11, all.size()) << r.out;
  for (std::size_t order = 0; order <= 10; ++order) {
    Row row;
    row.line = all[k + 1 + order];
    std::istringstream in(row.line);
    ASSERT_TRUE(in >> row.x >> row.value >> row.radius) << row.line;
    EXPECT_TRUE(within_last_digit(row)) << row.line;
    if (order == 0) {
      ccm_exact::Rational want;
      ASSERT_TRUE(ccm_exact::parse_decimal(known[1].second, want));
      EXPECT_TRUE(holds(row, want)) << row.line;
    }
  }
}

// Where u* changes sign the relative digits cannot hold near its zeros: each
// value shows only the digits its enclosure proves.
TEST(EquationCli, ValuesNearAZeroShowOnlyProvenDigits) {
  const Result r = run_exact({"--equation", "--bet", "-0.99", "--gam", "60", "--points", "11"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("v changes sign on the interval"), std::string::npos) << r.out;
  const std::vector<Row> rows = table_rows(r.out);
  ASSERT_EQ(rows.size(), 11u) << r.out;
  bool fewer = false;
  for (const Row& row : rows) {
    EXPECT_TRUE(within_last_digit(row)) << row.line;
    fewer = fewer || row.value.size() < 25u;
  }
  EXPECT_TRUE(fewer) << r.out;  // some |u*(x)| is far below the largest
}

// Each row's [value - radius, value + radius] holds u*(x) as a run at 30
// digits encloses it, and is no wider than 20 digits need.
TEST(EquationCli, CsvIntervalsHoldUStar) {
  ccm_test::TempDir dir;
  const std::string csv = dir.path() + "/u.csv";
  const Result r = run_exact({"--equation", "--csv", csv, "--points", "9"});
  ASSERT_EQ(r.status, 0) << r.err;

  ccm_exact::EquationSolution sol;
  ccm_exact::EquationRequest request;
  request.digits = 30;
  ASSERT_EQ(ccm_exact::solve_equation(sol, ccm_exact::Model(), request, nullptr),
            ccm_exact::Status::ok);

  const std::vector<std::string> rows = lines(ccm_test::read_file(csv));
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0], "x,value,radius,bet,G,gam,S_bar,sig,pi,model");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> f = fields(rows[i]);
    ASSERT_EQ(f.size(), 10u) << rows[i];
    ccm_exact::Rational x, value, radius;
    ASSERT_TRUE(ccm_exact::parse_decimal(f[0], x) && ccm_exact::parse_decimal(f[1], value) &&
                ccm_exact::parse_decimal(f[2], radius))
        << rows[i];
    ccm_exact::Ball bx, u, lo, hi, v, rad;
    arb_set_fmpq(bx, x, 256);
    ccm_exact::equation_value(u, sol, bx, 256);
    arb_set_fmpq(v, value, 256);
    arb_set_fmpq(rad, radius, 256);
    arb_sub(lo, v, rad, 256);
    arb_add(hi, v, rad, 256);
    arb_union(lo, lo, hi, 256);  // the interval, as a ball
    EXPECT_TRUE(arb_contains(lo, u)) << rows[i];
    EXPECT_LT(fmpq_get_d(radius), 2e-20 * fmpq_get_d(value)) << rows[i];
  }
}

TEST(EquationCli, RefusalsAndTheCap) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;  // a part of the one line on standard error
  } cases[] = {
      {{"--equation", "--bet", "1.2"}, 2, "needs |K3| < 1"},
      {{"--equation", "--bet", "-1.5"}, 2, "needs |K3| < 1"},
      {{"--equation", "--S_bar", "0.8"}, 2, "lambda(x) = c sqrt(1 - 2x) - sig must be positive"},
      {{"--equation", "--gam", "0"}, 2, "gam must be positive"},
      {{"--equation", "--check", "c.csv"},
       2,
       "--check: not used by --equation; only with the truncated system"},
      {{"--equation", "--sweep", "bet=0.9:0.95:2", "--quantity", "U3"},
       2,
       "--quantity: with --equation must be ustar0, sup_bound, phi, c, K0, K1, K2, K3, "
       "dustar0_dbet, dustar0_dG, dustar0_dgam, dustar0_dS_bar or dustar0_dsig: U3"},
      {{"--max-degree", "30"}, 2, "--max-degree: not used by the truncated system"},
      {{"--equation", "--max-degree", "0"}, 2, "--max-degree: must be from 1 to 2000: 0"},
      {{"--equation", "--digits", "30", "--max-degree", "20"},
       7,
       "30 digits need a degree above 20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Result r = run_exact(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_EQ(err[0].rfind("cc_model_exact: ", 0), 0u) << err[0];
    EXPECT_NE(err[0].find(c.message), std::string::npos) << err[0];
  }
}

TEST(EquationCli, FigureShowsTheThreePolynomials) {
  if (!ccm_exact::plot_available()) GTEST_SKIP() << "built without PLplot";
  ccm_test::TempDir dir;
  const std::string svg = dir.path() + "/u.svg";
  const Result r = run_exact({"--equation", "--digits", "10", "--plot", svg});
  ASSERT_EQ(r.status, 0) << r.err;
  const ccm_exact_test::Svg figure = ccm_exact_test::read_svg(ccm_test::read_file(svg));
  ASSERT_TRUE(figure.well_formed) << figure.error;
  std::string all;
  for (const std::string& t : figure.texts)
    all += t + "\n";
  for (const char* want : {"u* (proven)", "truncated system N=50", "printed", "|u(x) - u*(x)|"})
    EXPECT_NE(all.find(want), std::string::npos) << want << " in\n" << all;
}

}  // namespace

// --derivative, a parameter as an interval and --intervals at the command
// line: what they write and what they refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "exact_run.h"

namespace {

using ccm_exact_test::fields;
using ccm_exact_test::lines;
using ccm_exact_test::run_exact;

// The column of `name` in a CSV header.
std::size_t column(const std::string& header, const std::string& name) {
  // Gives the index of the first field equal to name, for use on any data row of the same table.
  const std::vector<std::string> f = fields(header);
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] == name) return i;
  }
  // ADD_FAILURE records the failure but does not stop the test, since a function that returns a
  // value cannot use ASSERT_*. The caller goes on with column 0, so later checks may fail as well;
  // this message is then the one to read.
  ADD_FAILURE() << name << " not in " << header;
  return 0;
}

// --derivative gam: the report's line, the CSV's two last columns and the
// JSON's object, all of du*/dgam of the built-in model (centred differences
// of 30-digit solutions: -9.0936164681037616 at x = 0).
TEST(SensitivityCli, DerivativeInTheReportTheCsvAndTheJson) {
  const auto report = run_exact({"--equation", "--derivative", "gam", "--digits", "10"});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_NE(report.out.find("The derivative du*/dgam, proven to 10 digits"), std::string::npos);
  // Ten significant digits of -9.0936164681... are -9.093616468. The match ends after the sign of
  // the radius, so the radius itself may change without breaking the test.
  EXPECT_NE(report.out.find("du*/dgam(0) = -9.093616468e+00 +- "), std::string::npos) << report.out;

  const auto csv = run_exact(
      {"--equation", "--derivative", "gam", "--digits", "10", "--points", "3", "--csv", "-"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> rows = lines(csv.out);
  // The header and one row for each of the 3 points; rows[2] is read below only because this
  // holds.
  ASSERT_EQ(rows.size(), 4u) << csv.out;
  const std::vector<std::string> head = fields(rows[0]);
  // Keeps head.size() - 2 from wrapping around on a short header.
  ASSERT_GE(head.size(), 2u);
  EXPECT_EQ(head[head.size() - 2], "dustar_dgam");
  EXPECT_EQ(head.back(), "dustar_dgam_radius");
  const std::vector<std::string> at0 = fields(rows[2]);  // x = 0
  EXPECT_EQ(at0[0], "0");
  const double w = std::strtod(at0[head.size() - 2].c_str(), nullptr);
  const double r = std::strtod(at0.back().c_str(), nullptr);
  // The expected value is negative, so adding its magnitude gives the error. The error must lie
  // within the printed radius, with 1e-15 more for rounding in double.
  EXPECT_LE(std::abs(w + 9.0936164681037616), r + 1e-15) << rows[2];
  // A very wide radius would pass the check above, so the radius is bounded too: ten digits of a
  // value near 9 leave less than 1e-9.
  EXPECT_LT(r, 1e-9);

  const auto json =
      run_exact({"--equation", "--derivative", "sig", "--digits", "8", "--json", "-"});
  ASSERT_EQ(json.status, 0) << json.err;
  // The line break and the four spaces belong to the match: parameter must be the first key of the
  // derivative object, at this indentation.
  EXPECT_NE(json.out.find("\"derivative\": {\n    \"parameter\": \"sig\""), std::string::npos);
  EXPECT_NE(json.out.find("\"sup_bound\""), std::string::npos);
}

// --gam LO:HI: the box's bounds of u*(0) in the report and the CSV, which
// hold the point solutions at the ends (83.41283... and 83.38292...).
TEST(SensitivityCli, BoxReportAndCsv) {
  const auto r = run_exact({"--equation", "--gam", "2.99:3.01", "--sig", "0.01", "--digits", "6",
                            "--points", "3", "--csv", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> rows = lines(r.out);
  ASSERT_EQ(rows.size(), 4u) << r.out;
  const std::size_t lo = column(rows[0], "lo"), hi = column(rows[0], "hi"),
                    gam = column(rows[0], "gam");
  const std::vector<std::string> at0 = fields(rows[2]);
  // The interval stands in its parameter's own column, as it was given.
  EXPECT_EQ(at0[gam], "2.99:3.01");
  const double a = std::strtod(at0[lo].c_str(), nullptr);
  const double b = std::strtod(at0[hi].c_str(), nullptr);
  EXPECT_LE(a, 83.382920);
  EXPECT_GE(b, 83.412833);
  // The two end values differ by 83.412833 - 83.382920 = 0.029913. The box must hold both, yet may
  // be at most three times as wide as that, so a correct but useless enclosure fails.
  EXPECT_LE(b - a, 3 * 0.029913 + 1e-6);
}

// --sweep ... --intervals: boxes that tile [FROM, TO]; u* at gam 2.6 (its own
// point proof) inside the box [2.5, 2.75].
TEST(SensitivityCli, IntervalsTileTheAxis) {
  const auto r = run_exact({"--equation", "--sweep", "gam=2:4:8", "--intervals", "--digits", "6"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> rows = lines(r.out);
  // With --intervals the COUNT of 8 is a number of boxes, each (4 - 2) / 8 = 0.25 wide, so there
  // are 8 rows and the header.
  ASSERT_EQ(rows.size(), 9u) << r.out;
  const std::size_t box_lo = column(rows[0], "box_lo"), box_hi = column(rows[0], "box_hi"),
                    lo = column(rows[0], "lo"), hi = column(rows[0], "hi");
  std::string end = "2";
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> f = fields(rows[i]);
    // Ends are compared as text: each box must begin with exactly the characters that closed the
    // one before, which rules out gaps and overlaps.
    EXPECT_EQ(f[box_lo], end) << rows[i];
    end = f[box_hi];
    EXPECT_NE(rows[i].find(",ok,"), std::string::npos) << rows[i];
  }
  EXPECT_EQ(end, "4");
  const auto point = run_exact({"--equation", "--gam", "2.6", "--digits", "12", "--json", "-"});
  ASSERT_EQ(point.status, 0) << point.err;
  const std::size_t at = point.out.find("\"order\": 0, \"value\": \"");
  ASSERT_NE(at, std::string::npos);
  // 22 is the length of the key text searched for above, so strtod starts at the first character
  // of the value.
  const double u = std::strtod(point.out.c_str() + at + 22, nullptr);
  // Row i holds the box from 2 + 0.25 (i - 1), hence row 3 for 2.5; the ASSERT below confirms it.
  const std::vector<std::string> box = fields(rows[3]);  // [2.5, 2.75]
  ASSERT_EQ(box[box_lo], "2.5");
  EXPECT_LE(std::strtod(box[lo].c_str(), nullptr), u);
  EXPECT_GE(std::strtod(box[hi].c_str(), nullptr), u);
}

// Refusals: one line, status 2.
TEST(SensitivityCli, Refusals) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--equation", "--bet", "1.0015:1.002"}, "|K3| < 1 for every bet in the box"},
      {{"--equation", "--gam", "3:2"}, "--gam: an interval LO:HI needs LO < HI: 3:2"},
      {{"--equation", "--gam", "2:3", "--sig", "0.004:0.005"}, "only one parameter"},
      {{"--gam", "2:3"}, "an interval of values LO:HI is used only by --equation"},
      {{"--equation", "--gam", "2:3", "--derivative", "sig"}, "not with an interval"},
      {{"--equation", "--derivative", "x"}, "--derivative: not a parameter"},
      {{"--derivative", "gam"}, "--derivative: not used by"},
      {{"--sweep", "gam=2:4:4", "--quantity", "K3", "--intervals"}, "must be ustar0"},
      {{"--sweep", "gam=2:4:4", "--sweep", "sig=0.004:0.005:2", "--intervals"}, "one parameter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto r = run_exact(c.args);
    EXPECT_EQ(r.status, 2);
    // Nothing on standard output: a refused request must not leave part of a table there.
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_NE(err[0].find(c.says), std::string::npos) << err[0];
  }
}

}  // namespace

// Models beyond the magnitudes the program works with (kMaxExponentBits):
// refused with a line that says which number and how large, in a single
// run and as a sweep's row, before any memory or time goes into them; and
// a sweep's row says what a run of that set alone says.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exact/output/decimal_text.h"
#include "exact/output/plot.h"
#include "exact/proof/decimal.h"
#include "exact/proof/model.h"
#include "exact/proof/solve.h"
#include "exact/tests/exact_run.h"
#include "tests/process.h"
#include "tests/sanitizer.h"

namespace {

using ccm_exact_test::lines;
using ccm_exact_test::Result;
using ccm_exact_test::run_exact;

constexpr const char* kBeyond =
    ", beyond the range of magnitudes of the program, 10^-5050445 to 10^5050445";

// A ball 2^e (mid) with radius 2^r, or no radius when r is 0.
void power_ball(arb_t x, slong e, slong r) {
  arb_one(x);
  arb_mul_2exp_si(x, x, e);
  if (r != 0) mag_set_ui_2exp_si(arb_radref(x), 1, r);
}

TEST(Magnitudes, ErrorNamesTheNumberOutsideTheRange) {
  constexpr slong L = ccm_exact::kMaxExponentBits;
  // 2^e has the binary exponent e + 1; a radius 2^r the exponent r + 1.
  const struct {
    slong mid, rad;
    const char* error;  // after the name; empty: within
  } cases[] = {
      {L - 1, 0, ""},           {L, 0, " is about 10^(5.05e+06)"},
      {-L - 1, 0, ""},          {-L - 2, 0, " is about 10^(-5.05e+06)"},
      {0, 2 * L - 1, ""},       {0, 2 * L, " is about 10^(1.01e+07)"},
      {-L - 1, -2 * L - 1, ""}, {-L - 1, -2 * L - 2, " is about 10^(-1.01e+07)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mid) + " " + std::to_string(c.rad));
    ccm_exact::Ball x;
    power_ball(x, c.mid, c.rad);
    const std::string error = ccm_exact::magnitude_error("x", x);
    EXPECT_EQ(error, *c.error == '\0' ? "" : std::string("x") + c.error + kBeyond);
  }
  ccm_exact::Ball inf;
  arb_pos_inf(inf);
  EXPECT_EQ(ccm_exact::magnitude_error("K3", inf), std::string("K3 is not finite") + kBeyond);
  ccm_exact::Ball zero;
  EXPECT_EQ(ccm_exact::magnitude_error("U(1)", zero), "");
}

// The model's scalars decide at once, at any precision, and a model inside
// the range is not refused.
TEST(Magnitudes, ModelScalarsRefuseAModelBeyondTheRange) {
  const struct {
    const char* gam;
    const char* G;
    ccm_exact::Status status;
    const char* why;  // the start of *why
  } cases[] = {
      {"1e6", "1", ccm_exact::Status::ok, ""},  // K3 about 10^4070815
      {"1e7", "1", ccm_exact::Status::invalid, "K3 is about 10^(4.07e+08)"},
      {"1e12", "1", ccm_exact::Status::invalid, "K3 is about 10^(4.07e+18)"},
      {"1e12", "2", ccm_exact::Status::invalid, "K0 is about 10^(-3.01e+11)"},
      {"1e9999", "1", ccm_exact::Status::invalid, "K3 is not finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.gam) + " " + c.G);
    ccm_exact::Model model;
    ASSERT_TRUE(ccm_exact::parse_decimal(c.gam, model.params.gam));
    ASSERT_TRUE(ccm_exact::parse_decimal(c.G, model.params.G));
    for (const slong prec : {128, 1024}) {
      ccm_exact::Scalars sc;
      std::string why;
      EXPECT_EQ(ccm_exact::model_scalars(sc, model.params, model.pi, &why, prec), c.status);
      EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    }
  }
}

// A number beyond the range is written without an exact conversion (which
// would abort or take the memory of its exponent): its value as Arb writes
// it and a radius that holds everything.
TEST(Magnitudes, EnclosureBeyondTheRangeIsWrittenWithoutAnExactConversion) {
  ccm_exact::Ball x;
  power_ball(x, slong{1} << 40, (slong{1} << 40) - 100);
  const ccm_exact::Enclosure e = ccm_exact::format_enclosure(x, 5);
  EXPECT_EQ(e.radius, "inf");
  EXPECT_NE(e.value.find("e+"), std::string::npos) << e.value;
  ccm_exact::Ball y;
  arb_set_ui(y, 3);
  EXPECT_EQ(ccm_exact::format_enclosure(y, 5).radius, "0");
}

// The program: one line and status 2 before any work, in every mode; a
// sweep's set beyond the range is its row, and the sweep goes on.
TEST(Magnitudes, ProgramRefusesAModelBeyondTheRange) {
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"--order", "4", "--gam", "1e12"}, "K0 is about 10^(-6.83e+08)"},
      {{"--order", "4", "--gam", "1e20"}, "K0 is about 10^(-6.83e+16)"},
      {{"--order", "4", "--G", "1", "--gam", "1e7"}, "K3 is about 10^(4.07e+08)"},
      {{"--equation", "--G", "2", "--sig", "1e-12", "--gam", "1e12"}, "K0 is about 10^(-3.01e+11)"},
      {{"--check", "-", "--G", "1", "--gam", "1e9999"}, "K3 is not finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    ccm_test::TempDir dir;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--csv", dir.path() + "/u.csv"});
    const Result r = run_exact(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind(std::string("cc_model_exact: ") + c.err, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(kBeyond), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ccm_test::files_in(dir.path()).empty());
  }

  ccm_test::TempDir dir;
  const Result r = run_exact({"--order", "4", "--sweep", "gam=1:1e12:3", "--quantity", "uN0",
                              "--jobs", "1", "--csv", "o.csv"},
                             dir.path());
  EXPECT_EQ(r.status, 4) << r.err;
  const std::vector<std::string> rows = lines(ccm_test::read_file(dir.path() + "/o.csv"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_NE(rows[1].find(",ok,"), std::string::npos) << rows[1];
  for (const std::size_t i : {2u, 3u}) {
    EXPECT_NE(rows[i].find(",outside_domain,\"K0 is about 10^(-"), std::string::npos) << rows[i];
  }
  EXPECT_EQ(r.out, ccm_test::read_file(dir.path() + "/o.csv"));
  EXPECT_EQ(ccm_test::files_in(dir.path()), std::vector<std::string>{"o.csv"});
}

// Large gam took memory and time without bound (670 MB at 1e7, more than
// 24 GB at 1e10): under an address space of 400 MB each is refused, and the
// largest gam of the range still runs.
TEST(Magnitudes, LargeParametersAreRefusedBeforeTheyTakeMemory) {
#ifdef CCM_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
#endif
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--order", "4", "--gam", "1e7"}, 2},
      {{"--order", "4", "--gam", "1e8"}, 2},
      {{"--gam", "1e10", "--digits", "5"}, 2},
      {{"--order", "4", "--gam", "1e6"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() == 4 ? 3 : 1]);
    ccm_test::ProcessOptions options;
    options.args = c.args;
    options.address_space_limit = 400000000;
    const ccm_test::ProcessResult r = ccm_test::run_process(CC_MODEL_EXACT_PATH, "", options);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    if (c.status == 2) {
      EXPECT_NE(r.err.find(kBeyond), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.out.find("e-4070"), std::string::npos);
    }
  }
}

// The reason of a sweep's row against a run of that set alone: the same
// line, and a status that matches (1, 7 and 8: not_certified; 2:
// outside_domain).
std::string last_field(const std::string& row) {
  bool quoted = false;
  std::size_t last = 0;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '"') quoted = !quoted;
    if (row[i] == ',' && !quoted) last = i + 1;
  }
  std::string field = row.substr(last);
  if (field.empty() || field[0] != '"') return field;
  std::string out;
  for (std::size_t i = 1; i + 1 < field.size(); ++i) {
    out += field[i];
    if (field[i] == '"') ++i;
  }
  return out;
}

TEST(Magnitudes, ARowSaysWhatARunOfItsSetAloneSays) {
  const struct {
    std::vector<std::string> args;
    const char* param;  // NAME=VALUE
    int status;
    const char* row_status;
  } cases[] = {
      {{"--max-bits", "128"}, "gam=2", 1, "not_certified"},
      {{"--equation", "--max-bits", "128"}, "gam=2", 7, "not_certified"},
      {{"--order", "4"}, "gam=1e12", 2, "outside_domain"},
      {{"--order", "3", "--max-bits", "4096"}, "gam=1e9999", 2, "outside_domain"},
      {{"--max-bits", "192"}, "sig=0.002", 1, "not_certified"},
      {{"--order", "4"}, "S_bar=0.9", 2, "outside_domain"},
  };
  for (const auto& c : cases) {
    const std::string param = c.param;
    const std::string name = param.substr(0, param.find('='));
    const std::string value = param.substr(param.find('=') + 1);
    SCOPED_TRACE(param + " " + c.args.back());
    std::vector<std::string> alone = c.args;
    alone.insert(alone.end(), {"--" + name, value});
    const Result single = run_exact(alone);
    EXPECT_EQ(single.status, c.status) << single.err;
    // The sweep of the same route: the truncated system's u_N(0) by its name.
    std::vector<std::string> swept = c.args;
    swept.insert(swept.end(), {"--sweep", name + "=" + value + ":" + value + ":1"});
    if (std::find(c.args.begin(), c.args.end(), "--equation") == c.args.end()) {
      swept.insert(swept.end(), {"--quantity", "uN0"});
    }
    const Result sweep = run_exact(swept);
    EXPECT_EQ(sweep.status, 4) << sweep.err;
    const std::vector<std::string> rows = lines(sweep.out);
    ASSERT_EQ(rows.size(), 2u) << sweep.out;
    EXPECT_NE(rows[1].find(std::string(",") + c.row_status + ","), std::string::npos) << rows[1];
    EXPECT_EQ("cc_model_exact: " + last_field(rows[1]) + "\n", single.err);
  }
}

// The figure of --equation solves the truncated system within the same
// --max-bits: a cap it needs more than stops the run, as alone.
TEST(Magnitudes, EquationFigureKeepsThePrecisionCap) {
  if (!ccm_exact::plot_available()) GTEST_SKIP() << "a build without PLplot";
  ccm_test::TempDir dir;
  const Result r = run_exact({"--equation", "--digits", "5", "--max-bits", "192", "--order", "110",
                              "--terms", "20", "--plot", dir.path() + "/u.svg"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err,
            "cc_model_exact: --plot: the truncated system: could not certify 5 digits of every "
            "coefficient within 192 bits (--max-bits); at 192 bits the solve could not certify "
            "the system\n");
  EXPECT_TRUE(ccm_test::files_in(dir.path()).empty());
}

}  // namespace

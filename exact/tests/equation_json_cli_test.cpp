// cc_model_exact --equation with --degree and --json, run as a child
// process: the document that a script reads, and a degree given by the user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exact/tests/exact_run.h"
#include "tests/process.h"

namespace {

using ccm_exact_test::Result;
using ccm_exact_test::run_exact;

// Runs python3 -c script path: the exit status and what it wrote.
ccm_test::ProcessResult python(const std::string& script, const std::string& path) {
  ccm_test::ProcessOptions options;
  options.args = {"-c", script, path};
  return ccm_test::run_process("/usr/bin/python3", "", options);
}

// u* at three points from a computation that shares nothing with the
// program (mpmath collocation of degree 75, W by quadrature; see
// equation_test.cpp).
constexpr const char* kIndependent =
    "u = {'-0.24': '90.297912586876549913382326787892',\n"
    "     '0': '85.007059247844354026450178079189',\n"
    "     '0.24': '79.416639196169706432128591109849'}\n";

// The JSON of --equation, to a file and to standard output: Python's JSON
// reader takes it; it has the model, the bounds, the degree, the precision,
// the pieces, the table and the Taylor coefficients; its intervals hold the
// independent u*; the bound is the smaller of the two and fits the digits.
TEST(EquationJsonCli, DocumentOfTheProof) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool given;  // --degree
    int digits;  // the digits proven
  } cases[] = {
      {"chosen degree", {"--equation", "--G", "1.001574993133544921875"}, false, 20},
      {"degree 55", {"--equation", "--degree", "55", "--digits", "22"}, true, 22},
      {"degree 20", {"--equation", "--degree", "20"}, true, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ccm_test::TempDir dir;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", "u.json"});
    const Result r = run_exact(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Proven: |v(x) - u*(x)| <= "), std::string::npos) << r.out;
    const std::string path = dir.path() + "/u.json";
    ccm_test::ProcessOptions tool;
    tool.args = {"-m", "json.tool", path};
    const ccm_test::ProcessResult parsed = ccm_test::run_process("/usr/bin/python3", "", tool);
    ASSERT_EQ(parsed.exit_code, 0) << parsed.err;

    const std::string script =
        std::string("import json, sys\nfrom fractions import Fraction as F\n") + kIndependent +
        "d = json.load(open(sys.argv[1]))\n"
        "assert d['program'] == 'cc_model_exact' and d['version'] and d['equation'] is True\n"
        "assert d['parameters']['bet']['given'] is None\n"
        "assert d['parameters']['gam']['used'] == '2'\n"
        "assert set(d['derived']) == {'phi', 'c', 'K0', 'K1', 'K2', 'K3'}\n"
        "assert d['pi']['kind'] == 'single' and d['r'] == '0.25'\n"
        "assert d['precision_bits'] >= 128 and d['pieces'] >= 16 and d['terms'] > 0\n"
        "assert d['degree_given'] is " +
        (c.given ? "True" : "False") +
        "\n"
        "want = " +
        std::to_string(c.digits) +
        "\n"
        "assert want < 0 and d['digits'] < d['digits_asked'] or d['digits'] == want, d['digits']\n"
        "b = float(d['sup_bound'])\n"
        "assert b == min(float(d['defect_bound']), float(d['contraction_bound']))\n"
        "assert float(d['defect_bound']) <= float(d['contraction_bound'])\n"
        "assert float(d['residual_sup']) > 0 and d['v2']['degree'] > d['degree']\n"
        "assert float(d['v2']['difference_sup']) <= b\n"
        "v = d['values']\n"
        "assert len(v) == 21 and v[0]['x'] == '-0.24' and v[20]['x'] == '0.24'\n"
        "for e in v:\n"
        "    if e['x'] in u:\n"
        "        assert abs(F(u[e['x']]) - F(e['value'])) <= F(e['radius']), e\n"
        "    assert float(e['radius']) >= 0\n"
        "t = d['taylor']\n"
        "assert [e['order'] for e in t] == list(range(51))\n"
        "assert abs(F(u['0']) - F(t[0]['value'])) <= F(t[0]['radius']), t[0]\n"
        "assert t[1]['digits'] >= 4 and abs(float(t[1]['value']) + 27.867) < 1e-3, t[1]\n"
        "print(d['digits'], d['degree'])\n";
    const ccm_test::ProcessResult checked = python(script, path);
    EXPECT_EQ(checked.exit_code, 0) << checked.err;

    // --json - writes the same document on standard output, and no report;
    // only its command line differs.
    args = c.args;
    args.insert(args.end(), {"--json", "-"});
    const Result dash = run_exact(args, dir.path());
    ASSERT_EQ(dash.status, 0) << dash.err;
    const auto without_argv = [](const std::string& doc) {
      const std::size_t at = doc.find("\n  \"argv\": [");
      return at == std::string::npos ? doc : doc.substr(0, at) + doc.substr(doc.find('\n', at + 1));
    };
    EXPECT_NE(dash.out.find("\"--json\", \"-\"]"), std::string::npos);
    EXPECT_EQ(without_argv(dash.out), without_argv(ccm_test::read_file(path)));
  }
}

// --degree fixes v's degree and says when the digits are fewer than asked;
// it needs --equation and is not taken with --sweep; --json - and --csv -
// cannot both have standard output.
TEST(EquationJsonCli, DegreeAndItsRefusals) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out;  // a part of the report, or of the error line
  } cases[] = {
      {{"--equation", "--degree", "20"}, 0, "of degree 20 in x / 0.25, given by --degree"},
      {{"--equation", "--degree", "20"}, 0, "of the 20 digits asked: with the degree given"},
      {{"--equation", "--degree", "16", "--digits", "4"}, 0, "proven to 4 digits"},
      {{"--degree", "20"}, 2, "--degree: not used by the truncated system"},
      {{"--equation", "--degree", "20", "--sweep", "gam=2:3:2"},
       2,
       "--degree: not used by a sweep of u*"},
      {{"--equation", "--degree", "0"}, 2, "--degree"},
      {{"--equation", "--degree", "2001"}, 2, "--degree"},
      {{"--equation", "--json", "-", "--csv", "-"}, 2, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 1]);
    const Result r = run_exact(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string& text = c.status == 0 ? r.out : r.err;
    EXPECT_NE(text.find(c.out), std::string::npos) << text;
    if (c.status == 0 && std::string(c.out).find("proven to 4") != std::string::npos) {
      EXPECT_EQ(r.out.find("digits asked"), std::string::npos) << r.out;
    }
  }
}

}  // namespace

// What cc_model_exact's files say of how they were made, run as a child
// process: every sweep row its whole model, every JSON document its mode,
// command line and version, and a single run's CSV its parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exact/tests/exact_run.h"
#include "tests/process.h"

namespace {

using ccm_exact_test::lines;
using ccm_exact_test::Result;
using ccm_exact_test::run_exact;

// The built-in parameters, exactly.
constexpr const char* kBet = "0.9900000095367431640625";
constexpr const char* kG = "1.001574993133544921875";
constexpr const char* kSbar = "0.0570000000298023223876953125";
constexpr const char* kSig = "0.0043301270343363285064697265625";

// The truncated system, small, and a quantity that only its route reports.
const std::vector<std::string> kSmall = {"--order",  "5",  "--terms",    "5",
                                         "--digits", "10", "--quantity", "U2"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The fields of one CSV line, a quoted field unquoted.
//   "1,\"a, b\",x" -> {"1", "a, b", "x"}
std::vector<std::string> csv_fields(const std::string& line) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (ch == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
      out.back() += '"';
      ++i;
    } else if (ch == '"') {
      quoted = !quoted;
    } else if (ch == ',' && !quoted) {
      out.emplace_back();
    } else {
      out.back() += ch;
    }
  }
  return out;
}

// The rows of a CSV text as maps from the header's names to the fields.
std::vector<std::vector<std::pair<std::string, std::string>>> csv_rows(const std::string& text) {
  const std::vector<std::string> all = lines(text);
  std::vector<std::vector<std::pair<std::string, std::string>>> out;
  if (all.empty()) return out;
  const std::vector<std::string> header = csv_fields(all[0]);
  for (std::size_t i = 1; i < all.size(); ++i) {
    const std::vector<std::string> f = csv_fields(all[i]);
    EXPECT_EQ(f.size(), header.size()) << all[i];
    auto& row = out.emplace_back();
    for (std::size_t k = 0; k < header.size() && k < f.size(); ++k)
      row.emplace_back(header[k], f[k]);
  }
  return out;
}

std::string field(const std::vector<std::pair<std::string, std::string>>& row,
                  const std::string& name) {
  for (const auto& [n, v] : row)
    if (n == name) return v;
  ADD_FAILURE() << "no column " << name;
  return "";
}

// Runs python3 -c script args...: the exit status and what it wrote.
ccm_test::ProcessResult python(const std::string& script, const std::vector<std::string>& args) {
  ccm_test::ProcessOptions options;
  options.args = {"-c", script};
  options.args.insert(options.args.end(), args.begin(), args.end());
  return ccm_test::run_process("/usr/bin/python3", "", options);
}

// Each sweep row carries all five parameters, the swept ones and the fixed
// ones, and pi, in the CSV (on standard output and in the file) and in the
// JSON rows, also a row whose set failed.
TEST(Provenance, EverySweepRowSaysItsModel) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    // The rows' models in set order: bet, G, gam, S_bar, sig, pi, preset.
    std::vector<std::vector<std::string>> models;
  } cases[] = {
      {"a line, sig fixed",
       with(kSmall, {"--sig", "0.005", "--sweep", "gam=1:2:2"}),
       0,
       {{kBet, kG, "1", kSbar, "0.005", "single", "single"},
        {kBet, kG, "2", kSbar, "0.005", "single", "single"}}},
      {"a grid, bet and pi fixed",
       with(kSmall, {"--bet", "0.98", "--pi", "exact", "--sweep", "gam=1:2:2", "--sweep",
                     "S_bar=0.05:0.06:2"}),
       0,
       {{"0.98", kG, "1", "0.05", kSig, "exact", "single"},
        {"0.98", kG, "1", "0.06", kSig, "exact", "single"},
        {"0.98", kG, "2", "0.05", kSig, "exact", "single"},
        {"0.98", kG, "2", "0.06", kSig, "exact", "single"}}},
      {"a failed set",
       with(kSmall, {"--sweep", "S_bar=0:0.5:2"}),
       4,
       {{kBet, kG, "2", "0", kSig, "single", "single"},
        {kBet, kG, "2", "0.5", kSig, "single", "single"}}},
      {"the decimal model",
       with(kSmall, {"--model", "decimal", "--sweep", "gam=1:2:2"}),
       0,
       {{"0.99", "1.001575", "1", "0.057", "0.004330127", "exact", "decimal"},
        {"0.99", "1.001575", "2", "0.057", "0.004330127", "exact", "decimal"}}},
      {"the equation",
       {"--equation", "--digits", "3", "--G", "1.0015", "--sweep", "sig=0.004:0.005:2"},
       0,
       {{kBet, "1.0015", "2", kSbar, "0.004", "single", "single"},
        {kBet, "1.0015", "2", kSbar, "0.005", "single", "single"}}},
  };
  const char* names[] = {"bet", "G", "gam", "S_bar", "sig", "pi", "model"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ccm_test::TempDir dir;
    const Result r = run_exact(with(c.args, {"--csv", "s.csv", "--json", "s.json"}), dir.path());
    ASSERT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(ccm_test::read_file(dir.path() + "/s.csv"), r.out);
    EXPECT_EQ(lines(r.out).at(0).rfind("bet,G,gam,S_bar,sig,pi,model,quantity,", 0), 0u) << r.out;
    const auto rows = csv_rows(r.out);
    ASSERT_EQ(rows.size(), c.models.size()) << r.out;
    std::string expected = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      expected += i > 0 ? ", [" : "[";
      for (std::size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(field(rows[i], names[k]), c.models[i][k]) << "row " << i << " " << names[k];
        expected += std::string(k > 0 ? ", '" : "'") + c.models[i][k] + "'";
      }
      expected += "]";
    }
    expected += "]";
    // The JSON rows: the same model in each row, and the CSV's value and status.
    const std::string script =
        "import csv, json, sys\n"
        "d = json.load(open(sys.argv[1]))\n"
        "table = list(csv.DictReader(open(sys.argv[2])))\n"
        "names = ['bet', 'G', 'gam', 'S_bar', 'sig', 'pi', 'model']\n"
        "want = " +
        expected +
        "\n"
        "assert len(d['rows']) == len(want) == len(table), d['rows']\n"
        "for row, model, line in zip(d['rows'], want, table):\n"
        "    assert [row[n] for n in names] == model, (row, model)\n"
        "    assert row['value'] == line['value'] and row['status'] == line['status'], row\n"
        "    assert row['reason'] == line['reason'], row\n";
    const ccm_test::ProcessResult checked =
        python(script, {dir.path() + "/s.json", dir.path() + "/s.csv"});
    EXPECT_EQ(checked.exit_code, 0) << checked.err;
  }
}

// Every JSON document says the program, its version, the mode and the
// command line as given (argv[0] first; a byte that is not UTF-8 as U+FFFD),
// and Python's JSON reader takes it.
TEST(Provenance, EveryJsonSaysItsModeCommandLineAndVersion) {
  const Result version = run_exact({"--version"});
  ASSERT_EQ(version.status, 0);
  // "cc_model_exact 1.2.3 (Arb ...)"
  const std::string v = version.out.substr(15, version.out.find(' ', 15) - 15);
  const struct {
    const char* name;
    std::vector<std::string> args;  // before --json FILE
    const char* mode;
    const char* route;  // the sweep's, "" for the others
  } cases[] = {
      {"a single run", {"--order", "5", "--terms", "5"}, "truncated", ""},
      {"a single run with its check",
       {"--order", "30", "--terms", "40", "--check", "c.csv", "--points", "3"},
       "truncated",
       ""},
      {"the equation", {"--equation", "--digits", "3", "--points", "3"}, "equation", ""},
      {"a sweep", with(kSmall, {"--sweep", "gam=1:2:2"}), "sweep", "truncated"},
      {"a sweep of the equation",
       {"--equation", "--digits", "3", "--sweep", "gam=2:3:2"},
       "sweep",
       "equation"},
  };
  for (const auto& c : cases) {
    for (const std::string file : {"r.json", "with \"quotes\" \\ and \xff.json"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + file);
      ccm_test::TempDir dir;
      const std::vector<std::string> args = with(c.args, {"--json", file});
      const Result r = run_exact(args, dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
      std::vector<std::string> script_args = {dir.path() + "/" + file, c.mode, c.route, v,
                                              CC_MODEL_EXACT_PATH};
      script_args.insert(script_args.end(), args.begin(), args.end());
      const std::string script =
          "import json, sys\n"
          "path, mode, route, version = sys.argv[1:5]\n"
          "fs = lambda a: a.encode('utf-8', 'surrogateescape').decode('utf-8', 'replace')\n"
          "argv = [fs(a) for a in sys.argv[5:]]\n"
          "d = json.load(open(path, encoding='utf-8'))\n"
          "assert d['program'] == 'cc_model_exact', d['program']\n"
          "assert d['version'] == version, (d['version'], version)\n"
          "assert d['mode'] == mode, d['mode']\n"
          "assert d['argv'] == argv, (d['argv'], argv)\n"
          "assert route == '' or d['route'] == route, d.get('route')\n"
          "assert set(d['libraries']) == {'arb', 'flint'}\n";
      const ccm_test::ProcessResult checked = python(script, script_args);
      EXPECT_EQ(checked.exit_code, 0) << checked.err;
    }
  }
}

// A single run's CSV has the model's columns after its own, the same in
// every line: a reader of the first columns or of the names keeps working.
TEST(Provenance, ASingleRunsCsvSaysItsParameters) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::size_t own;  // the table's own columns, before the model's
    std::size_t rows;
    std::vector<std::string> model;  // bet, G, gam, S_bar, sig, pi, preset
  } cases[] = {
      {"the truncated system",
       {"--order", "3", "--terms", "3", "--gam", "3", "--pi", "exact"},
       5,
       4,
       {kBet, kG, "3", kSbar, kSig, "exact", "single"}},
      {"the built-in model, with the printed coefficients",
       {"--digits", "5"},
       5,
       51,
       {kBet, kG, "2", kSbar, kSig, "single", "single"}},
      {"the decimal model",
       {"--model", "decimal", "--order", "3", "--terms", "3"},
       5,
       4,
       {"0.99", "1.001575", "2", "0.057", "0.004330127", "exact", "decimal"}},
      {"the equation",
       {"--equation", "--digits", "5", "--points", "3", "--sig", "0.005", "--bet", "0.99"},
       3,
       3,
       {"0.99", kG, "2", kSbar, "0.005", "single", "single"}},
  };
  const char* names[] = {"bet", "G", "gam", "S_bar", "sig", "pi", "model"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ccm_test::TempDir dir;
    const Result r = run_exact(with(c.args, {"--csv", "u.csv"}), dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = ccm_test::read_file(dir.path() + "/u.csv");
    const std::vector<std::string> header = csv_fields(lines(text).at(0));
    ASSERT_EQ(header.size(), c.own + 7) << lines(text).at(0);
    EXPECT_EQ(header[0], c.own == 5 ? "order" : "x");
    for (std::size_t k = 0; k < 7; ++k)
      EXPECT_EQ(header[c.own + k], names[k]);
    const auto rows = csv_rows(text);
    ASSERT_EQ(rows.size(), c.rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The table's own columns where they were: the order (or x), the value,
      // and the printed coefficient where there is one.
      if (c.own == 5) {
        EXPECT_EQ(rows[i][0].second, std::to_string(i));
        EXPECT_EQ(rows[i][3].second.empty(), c.rows != 51) << i;
      }
      EXPECT_FALSE(rows[i][1].second.empty()) << i;
      for (std::size_t k = 0; k < 7; ++k)
        EXPECT_EQ(field(rows[i], names[k]), c.model[k]) << "row " << i << " " << names[k];
    }
    // On standard output, the same bytes.
    const Result dash = run_exact(with(c.args, {"--csv", "-"}), dir.path());
    ASSERT_EQ(dash.status, 0) << dash.err;
    EXPECT_EQ(dash.out, text);
  }
}

}  // namespace

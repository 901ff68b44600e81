// cc_model_exact --sweep as a program: its table on standard output and in
// its files, its exit status, and the requests it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exact/output/plot.h"
#include "exact/tests/exact_run.h"
#include "exact/tests/svg_text.h"
#include "tests/process.h"

namespace {

using ccm_exact_test::fields;
using ccm_exact_test::lines;
using ccm_exact_test::Result;
using ccm_exact_test::run_exact;

// The CSV with its seconds column (the third from the end) blanked.
std::string without_seconds(const std::string& csv) {
  // Run times differ from run to run, so rows can be compared whole only without them. The last
  // three commas of a row stand before seconds, status and reason; a reason may hold commas of its
  // own inside quotes, so those are not counted.
  std::string out;
  for (const std::string& line : lines(csv)) {
    std::vector<std::size_t> commas;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') quoted = !quoted;
      if (line[i] == ',' && !quoted) commas.push_back(i);
    }
    const std::size_t n = commas.size();
    // Keeps the comma before seconds and goes on from the comma before status: "6,0.12,ok,"
    // becomes "6,,ok,". A line with fewer than three commas is kept as it is.
    out += n < 3 ? line : line.substr(0, commas[n - 3] + 1) + line.substr(commas[n - 2]);
    out += '\n';
  }
  return out;
}

// Order and terms come back in each row of the truncated system as "6,6", which the tests below
// look for.
const std::vector<std::string> kSmall = {"--order", "6", "--terms", "6", "--digits", "10"};

// The built-in parameters as a row writes them, exactly.
const std::string kBet = "0.9900000095367431640625", kG = "1.001574993133544921875",
                  kSbar = "0.0570000000298023223876953125",
                  kSig = "0.0043301270343363285064697265625";

// The model's columns of a row of the built-in model with gam or S_bar set,
// the density's pi and the preset.
//   model_cells("gam", "2.5") == "0.99...,1.0015...,2.5,0.057...,0.0043...,single,single,"
std::string model_cells(const std::string& name, const std::string& value) {
  // Only gam and S_bar can be replaced; any other name gives the built-in row. The comma at the
  // end lets the quantity follow directly and keeps a prefix match from ending inside a cell.
  return kBet + "," + kG + "," + (name == "gam" ? value : "2") + "," +
         (name == "S_bar" ? value : kSbar) + "," + kSig + ",single,single,";
}

// args is taken by value, so shared lists such as kSmall stay unchanged.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A small sweep of the truncated system's u_N(0), asked by its name.
std::vector<std::string> truncated(const std::vector<std::string>& more) {
  // The quantity has to be named, since a sweep without one solves the equation instead.
  return with(with(kSmall, {"--quantity", "uN0"}), more);
}

TEST(SweepCli, WritesOneRowPerSetAndTheSameFiles) {
  ccm_test::TempDir dir;
  const std::string csv = dir.path() + "/s.csv", json = dir.path() + "/s.json";
  const Result r =
      run_exact(truncated({"--sweep", "gam=1:3:5", "--jobs", "3", "--csv", csv, "--json", json}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> rows = lines(r.out);
  ASSERT_EQ(rows.size(), 6u) << r.out;
  // The order of the columns matters beyond this test: others here read gam at index 2, the
  // quantity at 7 and its value at 8.
  EXPECT_EQ(
      rows[0],
      "bet,G,gam,S_bar,sig,pi,model,quantity,value,radius,prec,order,terms,seconds,status,reason");
  // FROM:TO:COUNT includes both ends, so the step is (3 - 1) / (5 - 1) = 0.5. The rows must come
  // in this order although three jobs share the work.
  const char* gams[] = {"1", "1.5", "2", "2.5", "3"};
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(rows[i].rfind(model_cells("gam", gams[i - 1]) + "uN0,", 0), 0u) << rows[i];
    EXPECT_NE(rows[i].find(",128,6,6,"), std::string::npos) << rows[i];
    // The comma after ok ends the row: a solved set has an empty reason.
    EXPECT_EQ(rows[i].substr(rows[i].size() - 4), ",ok,") << rows[i];
  }
  // The file must equal standard output in full, with the seconds column too, so both have to
  // carry the same run's figures.
  EXPECT_EQ(ccm_test::read_file(csv), r.out);
  const std::string j = ccm_test::read_file(json);
  EXPECT_NE(j.find("\"failed\": 0"), std::string::npos) << j;
  EXPECT_NE(j.find("\"quantity\": \"uN0\""), std::string::npos) << j;
  EXPECT_NE(j.find("\"gam\": \"2.5\", \"S_bar\": \"" + kSbar + "\", \"sig\": \"" + kSig +
                   "\", \"pi\": \"single\", \"model\": \"single\", \"value\": \""),
            std::string::npos)
      << j;
}

// Without a quantity a sweep solves the equation: its u0 is u*(0), named
// ustar0, not the truncated system's u_N(0), which uN0 asks for by name.
TEST(SweepCli, TheDefaultIsUStarOfTheEquation) {
  const auto value_of = [](const Result& r, const char* quantity, const char* route_column) {
    const std::vector<std::string> rows = lines(r.out);
    EXPECT_EQ(r.status, 0) << r.err;
    // A lambda that returns a value cannot use ASSERT_*, so a wrong number of rows is recorded and
    // an empty string returned, which then fails the caller's prefix check.
    if (rows.size() != 2) {
      ADD_FAILURE() << r.out;
      return std::string();
    }
    const std::vector<std::string> head = fields(rows[0]), row = fields(rows[1]);
    // The route shows in the header: degree stands there for the equation, order for the truncated
    // system.
    EXPECT_NE(std::find(head.begin(), head.end(), route_column), head.end()) << rows[0];
    const std::size_t q =
        static_cast<std::size_t>(std::find(head.begin(), head.end(), "quantity") - head.begin());
    EXPECT_EQ(row.at(q), quantity) << rows[1];
    // The value is the column right after the quantity.
    return row.at(q + 1);
  };
  // The built-in model at gam 2: u*(0) = 85.007059247844354026..., u_N(0)
  // of order 50 85.00700405153627922478...
  const std::string ustar = value_of(run_exact({"--sweep", "gam=2:2:1"}), "ustar0", "degree");
  // The two numbers part at the seventh digit, 85.00705 against 85.00700, so these prefixes cannot
  // be mistaken for each other.
  EXPECT_EQ(ustar.rfind("8.5007059247844354026", 0), 0u) << ustar;
  const std::string un =
      value_of(run_exact({"--sweep", "gam=2:2:1", "--quantity", "uN0"}), "uN0", "order");
  EXPECT_EQ(un.rfind("8.50070040515362792247", 0), 0u) << un;

  // --sig 0.005: at gam 2 the row holds the u*(0) that --equation proves.
  ccm_test::TempDir dir;
  const Result sweep =
      run_exact({"--sig", "0.005", "--sweep", "gam=1:2:2", "--csv", "s.csv"}, dir.path());
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  // The relative name s.csv must end up in the directory passed as the second argument.
  EXPECT_EQ(ccm_test::read_file(dir.path() + "/s.csv"), sweep.out);
  const std::vector<std::string> rows = lines(sweep.out);
  ASSERT_EQ(rows.size(), 3u) << sweep.out;
  const std::vector<std::string> at2 = fields(rows[2]);
  ASSERT_GE(at2.size(), 9u) << rows[2];
  EXPECT_EQ(at2[2], "2");
  EXPECT_EQ(at2[7], "ustar0");
  const Result single = run_exact({"--equation", "--sig", "0.005", "--gam", "2", "--points", "2"});
  ASSERT_EQ(single.status, 0) << single.err;
  const std::size_t at = single.out.find("u*(0) = ");
  ASSERT_NE(at, std::string::npos) << single.out;
  // 8 is the length of "u*(0) = ", so the copy starts at the first digit.
  const std::string proven = single.out.substr(at + 8, 21);  // 20 digits and the point
  // 20 characters are 19 digits and the point; the last digit copied is left out, as rounding to
  // different lengths could change it.
  EXPECT_EQ(at2[8].substr(0, 20), proven.substr(0, 20)) << at2[8] << " against " << proven;
}

TEST(SweepCli, RowsAreTheSameForAnyNumberOfJobs) {
  const std::vector<std::string> sweep =
      with(kSmall, {"--sweep", "gam=0:2:5", "--sweep", "S_bar=0.03:0.07:3", "--quantity", "U2"});
  // One job gives the reference: 5 values of gam times 3 of S_bar are 15 rows and the header.
  // Status 4 means that some sets fail, so failed rows and the message about them are compared as
  // well.
  const Result one = run_exact(with(sweep, {"--jobs", "1"}));
  ASSERT_EQ(one.status, 4) << one.err;
  ASSERT_EQ(lines(one.out).size(), 16u);
  // 32 jobs are more than the 15 sets, so the case of more jobs than work is covered too.
  for (const char* jobs : {"2", "7", "32"}) {
    const Result many = run_exact(with(sweep, {"--jobs", jobs}));
    EXPECT_EQ(many.status, 4) << jobs;
    EXPECT_EQ(without_seconds(many.out), without_seconds(one.out)) << jobs << " jobs";
    EXPECT_EQ(many.err, one.err);
  }
}

TEST(SweepCli, FailedSetsAreRowsAndTheSweepGoesOn) {
  // S_bar = 0 is outside the domain, and from S_bar = 1 on lambda(0.25) is
  // negative; 0.5 is solved between them.
  const Result r = run_exact(truncated({"--sweep", "S_bar=0:2:5"}));
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "cc_model_exact: 4 of 5 parameter sets failed (see their rows)\n");
  const std::vector<std::string> rows = lines(r.out);
  ASSERT_EQ(rows.size(), 6u) << r.out;
  // A failed set leaves value, radius and prec empty but still shows the order and terms asked
  // for. The seconds are empty here because the helper blanked them.
  EXPECT_EQ(without_seconds(rows[1] + "\n"),
            model_cells("S_bar", "0") + "uN0,,,,6,6,,outside_domain,S_bar must not be zero\n");
  EXPECT_EQ(rows[2].rfind(model_cells("S_bar", "0.5") + "uN0,", 0), 0u) << rows[2];
  EXPECT_EQ(rows[2].substr(rows[2].size() - 4), ",ok,") << rows[2];
  for (std::size_t i = 3; i < rows.size(); ++i) {
    // This reason holds commas and is therefore quoted in the CSV. The match stops within the
    // first digits of lambda(0.25), which differ between these rows.
    EXPECT_NE(without_seconds(rows[i] + "\n")
                  .find(",,,,6,6,,outside_domain,\"lambda(x) = c sqrt(1 - 2x) - sig "
                        "must be positive on [-0.25, 0.25]; lambda(0.25) = [-0.00"),
              std::string::npos)
        << rows[i];
  }
}

TEST(SweepCli, TheEquationToo) {
  ccm_test::TempDir dir;
  const std::string json = dir.path() + "/e.json";
  // The three values of bet are 0.98, 1 and 1.02. The first two are proven and the last is not a
  // contraction, which gives status 4 with one failure.
  const Result r = run_exact({"--equation", "--sweep", "bet=0.98:1.02:3", "--digits", "8",
                              "--quantity", "sup_bound", "--json", json});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "cc_model_exact: 1 of 3 parameter sets failed (see their rows)\n");
  const std::vector<std::string> rows = lines(r.out);
  ASSERT_EQ(rows.size(), 4u) << r.out;
  EXPECT_EQ(rows[0],
            "bet,G,gam,S_bar,sig,pi,model,quantity,value,radius,prec,degree,seconds,status,reason");
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(ccm_exact_test::fields(rows[i]).at(7), "sup_bound") << rows[i];
    EXPECT_NE(rows[i].find("e-"), std::string::npos) << rows[i];
    EXPECT_NE(rows[i].find(",ok,"), std::string::npos) << rows[i];
  }
  // Five commas follow the quantity: value, radius, prec and degree are all empty. Unlike order
  // and terms, the degree is not known before a set is solved.
  EXPECT_EQ(
      rows[3].rfind("1.02," + kG + ",2," + kSbar + "," + kSig + ",single,single,sup_bound,,,,,", 0),
      0u)
      << rows[3];
  EXPECT_NE(rows[3].find(",not_contraction,\"--equation needs |K3| < 1"), std::string::npos);
  const std::string j = ccm_test::read_file(json);
  // No --max-degree was given, so the 400 in the JSON is the default cap.
  for (const char* part : {"\"equation\": true", "\"max_degree\": 400",
                           "\"degree\": ", "\"status\": \"not_contraction\""}) {
    EXPECT_NE(j.find(part), std::string::npos) << part << "\n" << j;
  }
  // The degree cap makes sets not certified, and the sweep goes on.
  const Result capped =
      run_exact({"--equation", "--sweep", "gam=1:2:2", "--digits", "30", "--max-degree", "20"});
  EXPECT_EQ(capped.status, 4);
  EXPECT_EQ(lines(capped.out).size(), 3u);
  // Both sets fail under the cap of 20, yet each still has its row, three lines with the header.
  EXPECT_NE(capped.out.find(",not_certified,30 digits need a degree above 20"), std::string::npos)
      << capped.out;
}

TEST(SweepCli, RefusesBadRequests) {
  // The messages are compared whole, so a change of wording in the program has to be made here
  // too. The limit on sets applies to the product of the axes: 1000 times 1001 is 1001000, just
  // above 1000000, though neither axis is too long by itself.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--quantity", "U2"},
       "--quantity: not used by the truncated system without --check or --plot; only with "
       "--sweep"},
      {{"--jobs", "2"},
       "--jobs: not used by the truncated system without --check or --plot; only with --sweep"},
      {{"--sweep", "gam=1:2:2", "--check", "c.csv"},
       "--check: not used by a sweep of u* (--quantity ustar0); only with the truncated system"},
      {{"--sweep", "gam=1:2:2", "--gam", "3"}, "--gam: swept by --sweep"},
      {{"--sweep", "gam=1:2:2", "--sweep", "gam=1:2:2"}, "--sweep: gam twice"},
      {{"--sweep", "gam=1:2:2", "--sweep", "sig=1:2:2", "--sweep", "G=1:2:2"},
       "--sweep: at most two parameters"},
      {{"--sweep", "gam=1:2:1000", "--sweep", "sig=1:2:1001"},
       "--sweep: at most 1000000 parameter sets, not 1001000"},
      {{"--sweep", "gam=1:2:2", "--quantity", "U8", "--order", "6"},
       "--quantity: must be ustar0, sup_bound, uN0, U1 to U7, phi, c, K0, K1, K2, K3, "
       "dustar0_dbet, dustar0_dG, dustar0_dgam, dustar0_dS_bar or dustar0_dsig: U8"},
      {{"--sweep", "gam=1:2:2", "--quantity", "u0"},
       "--quantity: u0 is ambiguous: ustar0 is u*(0), the solution of the equation at 0 (the "
       "default), uN0 is u_N(0), the truncated system's polynomial of order N at 0"},
      {{"--sweep", "gam=1:2:2", "--jobs", "0"}, "--jobs: must be from 1 to 1024: 0"},
      {{"--sweep", "gam=1:2"}, "--sweep: expected NAME=FROM:TO:COUNT: gam=1:2"},
  };
  for (const auto& c : cases) {
    const Result r = run_exact(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    // Equality, not a search: standard error must hold this one line and nothing more.
    EXPECT_EQ(r.err, std::string("cc_model_exact: ") + c.message + "\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(SweepCli, AFileThatCannotBeWrittenStopsTheSweepAtOnce) {
  const Result r = run_exact(truncated({"--sweep", "gam=1:2:2", "--json", "/nonexistent/s.json"}));
  // Status 3 is for files that cannot be written, apart from 2 for a refused request and 4 for
  // failed sets.
  EXPECT_EQ(r.status, 3);
  // No row was printed, so the file must be tried before the table starts. The message below is
  // checked only up to the path, as the rest gives the cause.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("cc_model_exact: /nonexistent/s.json: ", 0), 0u) << r.err;
}

// Sets whose values agree to 30 digits still have labels of their own, in
// the table and in the JSON.
TEST(SweepCli, LabelsTellTheSetsApart) {
  // The four values of gam are a third of the span apart, so the two inner ones have no finite
  // decimal form and their labels must be rounded without becoming equal.
  for (const char* axis : {"gam=1:1.000000000000000000000000000000001:4",
                           "G=1:1.0000000000000000000000000000000003:7"}) {
    SCOPED_TRACE(axis);
    const Result r = run_exact(truncated({"--sweep", axis}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The swept parameter's column: gam is the third, G the second.
    const std::size_t column = axis[0] == 'g' ? 2 : 1;
    std::vector<std::string> labels;
    for (const std::string& row : lines(r.out))
      labels.push_back(ccm_exact_test::fields(row).at(column));
    // labels[0] is the header's cell, so five entries mean at least four sets; the sort and the
    // JSON loop below both start at index 1.
    ASSERT_GE(labels.size(), 5u);
    std::vector<std::string> sorted(labels.begin() + 1, labels.end());
    std::sort(sorted.begin(), sorted.end());
    // Sorting puts equal labels side by side, so adjacent_find reaches the end only if no two are
    // the same.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << r.out;
    // The sweep is run again with its JSON on standard output. Each label is searched with both
    // its quotes, so one that merely begins another label does not count as found.
    const Result json = run_exact(truncated({"--sweep", axis, "--json", "-"}));
    for (std::size_t i = 1; i < labels.size(); ++i)
      EXPECT_NE(json.out.find("\"" + labels[i] + "\""), std::string::npos) << labels[i];
  }
}

}  // namespace

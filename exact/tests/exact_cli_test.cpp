// cc_model_exact as a program: its command line, its domain errors and its
// output files, run as a child process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exact/cli/options.h"
#include "exact/output/plot.h"
#include "exact/tests/exact_run.h"
#include "exact/tests/svg_text.h"
#include "tests/process.h"

namespace {

using ccm_exact_test::fields;
using ccm_exact_test::lines;
using ccm_exact_test::Result;
using ccm_exact_test::run_exact;

// Every bad command line: status 2, one line on standard error, nothing on
// standard output.
TEST(ExactCli, BadCommandLinesAndParametersOutsideTheDomain) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--frobnicate"}, "unknown option: --frobnicate"},
      {{"extra"}, "unknown option: extra"},
      {{"--digits"}, "--digits: missing value"},
      {{"--digits", "0"}, "--digits: must be from 1 to 2000: 0"},
      {{"--digits", "12x"}, "--digits: not an integer: 12x"},
      {{"--digits="}, "--digits: not an integer: "},
      {{"--order", "-1"}, "--order: must be from 0 to 500: -1"},
      {{"--terms=-3"}, "--terms: must be from 0 to 500: -3"},
      {{"--points", "1"}, "--points: must be from 2 to 100000: 1"},
      {{"--pi", "double"}, "--pi: must be single or exact: double"},
      {{"--bet", "0.9.9"}, "--bet: not a decimal number: 0.9.9"},
      {{"--G", "1e"}, "--G: not a decimal number: 1e"},
      {{"--sig", "."}, "--sig: not a decimal number: ."},
      {{"--help=1"}, "--help: takes no value"},
      {{"--S_bar", "0"}, "S_bar must not be zero"},
      {{"--sig", "-0.0e5"}, "sig must not be zero"},
      {{"--gam", "0"}, "gam must be positive, so that 1 - phi = gam sig^2/S_bar^2 > 0"},
      {{"--gam", "-2"}, "gam must be positive, so that 1 - phi = gam sig^2/S_bar^2 > 0"},
      {{"--G", "0"}, "G must be positive, so that K0 = bet G^(1 - gam) is defined"},
      {{"--csv", ""}, "--csv: empty file name"},
      {{"--plot", "p.gif"},
       "--plot p.gif: the format comes from the extension, .svg, .pdf or .png"},
      {{"--plot", "figure"},
       "--plot figure: the format comes from the extension, .svg, .pdf or .png"},
      {{"--plot", "d.svg/p"},
       "--plot d.svg/p: the format comes from the extension, .svg, .pdf or .png"},
      {{"--max-bits", "64"}, "--max-bits: must be from 128 to 1048576: 64"},
  };
  for (const auto& cs : cases) {
    std::string name;
    for (const std::string& a : cs.args)
      name += a + " ";
    const Result r = run_exact(cs.args);
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(r.err, std::string("cc_model_exact: ") + cs.message + "\n") << name;
    EXPECT_EQ(r.out, "") << name;
  }
}

// A value beyond a limit names the limit; an output option given twice is
// refused before anything is written (it would write one of its files only).
TEST(ExactCli, LimitsAndRepeatedOutputsAreNamed) {
  const std::string many_digits = "0." + std::string(100000, '0');
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--gam", "1e99999"}, "--gam: its exponent is beyond -10000 to 10000: 1e99999"},
      {{"--sig", "-2.5E-10001"}, "--sig: its exponent is beyond -10000 to 10000: -2.5E-10001"},
      {{"--gam", many_digits},
       "--gam: it has 100001 digits, more than 10000: " + many_digits.substr(0, 40) +
           "... (100002 characters)"},
      {{"--sweep", "gam=1:1e10001:2"}, "--sweep: its exponent is beyond -10000 to 10000: 1e10001"},
      {{"--max-seconds", "1e-400"},
       "--max-seconds: a limit above 0 must be at least 1e-9, the clock's resolution: 1e-400"},
      {{"--max-seconds", "1e-10"},
       "--max-seconds: a limit above 0 must be at least 1e-9, the clock's resolution: 1e-10"},
      {{"--max-seconds", "1e400"}, "--max-seconds: must be from 0 to 1e9: 1e400"},
      {{"--csv", "a.csv", "--csv", "b.csv"},
       "--csv given twice (a.csv and b.csv): each output is named once"},
      {{"--json", "a.json", "--json=-"},
       "--json given twice (a.json and -): each output is named once"},
      {{"--plot", "a.svg", "--digits", "5", "--plot", "b.svg"},
       "--plot given twice (a.svg and b.svg): each output is named once"},
      {{"--check", "a.csv", "--check", "a.csv"},
       "--check given twice (a.csv and a.csv): each output is named once"},
      {{"--sweep", "gam=1:2:2", "--csv", "-", "--csv", "b.csv"},
       "--csv given twice (- and b.csv): each output is named once"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.args.front() + " " + cs.args.back().substr(0, 20));
    ccm_test::TempDir dir;
    const Result r = run_exact(cs.args, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "cc_model_exact: " + cs.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ccm_test::files_in(dir.path()).empty());
  }
  // Within the limits: the longest decimal and the largest exponent.
  EXPECT_EQ(
      run_exact({"--order", "2", "--terms", "2", "--gam", "2." + std::string(9999, '0')}).status,
      0);
  EXPECT_EQ(run_exact({"--order", "2", "--terms", "2", "--S_bar", "1e-10000"}).status, 0);
}

// --max-bits caps --equation's proof too, and --help says so.
TEST(ExactCli, MaxBitsIsTheCapOfTheEquation) {
  const Result r = run_exact({"--equation", "--max-bits", "128"});
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, "cc_model_exact: the proof of 20 digits needs more than 128 bits\n");
  EXPECT_EQ(r.out, "");
  const Result help = run_exact({"--help"});
  EXPECT_NE(help.out.find("With --equation the cap of its proof's precision (status 7"),
            std::string::npos);
  EXPECT_NE(help.out.find("more bits\n     than --max-bits (default 8192)"), std::string::npos);
}

// lambda(0.25) = |sig| / (|S_bar| sqrt 2) - sig: negative for S_bar = 0.9.
TEST(ExactCli, LambdaNotPositiveOnTheInterval) {
  const Result r = run_exact({"--S_bar", "0.9"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("cc_model_exact: lambda(x) = c sqrt(1 - 2x) - sig must be positive on "
                        "[-0.25, 0.25]; lambda(0.25) = ",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(lines(r.err).size(), 1u);
  EXPECT_EQ(r.out, "");
}

// An output file that cannot be written: status 3 before the computation
// (nothing on standard output), one line on standard error, no file left.
TEST(ExactCli, FileThatCannotBeWrittenFailsBeforeTheComputation) {
  const struct {
    std::vector<std::string> args;  // "DIR" stands for the test's directory
    const char* message;            // after "cc_model_exact: "
  } cases[] = {
      {{"--csv", "/nonexistent-dir/u.csv"},
       "/nonexistent-dir/u.csv: cannot create a file in its directory: No such file or directory"},
      {{"--check", "DIR/missing/r.csv"},
       "DIR/missing/r.csv: cannot create a file in its directory: No such file or directory"},
      {{"--plot", "DIR/missing/r.svg"},
       "DIR/missing/r.svg: cannot create a file in its directory: No such file or directory"},
      {{"--check", "DIR"},
       "DIR: a directory, not written (a regular file, a character device or a FIFO is)"},
      {{"--csv", "DIR/u.csv", "--plot", "DIR/r.svg", "--check", "DIR/sub/"},
       "DIR/sub/: not a file name"},
  };
  for (const auto& cs : cases) {
    ccm_test::TempDir dir;
    const auto place = [&](std::string s) {
      for (std::size_t at; (at = s.find("DIR")) != std::string::npos;)
        s.replace(at, 3, dir.path());
      return s;
    };
    std::vector<std::string> args;
    for (const std::string& a : cs.args)
      args.push_back(place(a));
    // A build that cannot draw turns --plot down first, as a bad request.
    int status = 3;
    std::string message = place(cs.message);
    const auto plot = std::find(args.begin(), args.end(), "--plot");
    if (plot != args.end() && !ccm_exact::plot_available()) {
      status = 2;
      message = "--plot " + plot[1] + ": " + ccm_exact::kNoPlotting;
    }
    const Result r = run_exact(args);
    EXPECT_EQ(r.status, status) << args[1];
    EXPECT_EQ(r.err, "cc_model_exact: " + message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << args[1];
  }
}

TEST(ExactCli, HelpAndVersion) {
  const Result help = run_exact({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: cc_model_exact", 0), 0u);
  for (const char* option : {"--digits", "--order", "--terms", "--bet", "--G", "--gam", "--S_bar",
                             "--sig", "--pi", "--csv", "--check", "--plot", "--points"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const Result short_help = run_exact({"-h"});
  EXPECT_EQ(short_help.status, 0);
  EXPECT_EQ(short_help.out, help.out);
  const Result version = run_exact({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("cc_model_exact ", 0), 0u);
}

// The default run: the CSV replaces an existing file and leaves nothing else
// behind; its printed column is cc_model's own output, and each digit count
// agrees with the certified value.
TEST(ExactCli, DefaultRunTable) {
  ccm_test::TempDir dir;
  const std::string csv = dir.path() + "/u.csv";
  ccm_test::write_file(csv, "old contents\n");
  const Result r = run_exact({"--csv", csv});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Precision needed: "), std::string::npos);
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    ++files;
    (void)e;
  }
  EXPECT_EQ(files, 1u);

  // cc_model's coefficient rows, from its golden console output.
  std::vector<std::string> golden;
  for (const std::string& line : lines(ccm_test::read_file(GOLDEN_DIR "/run_answer_n.txt"))) {
    std::istringstream in(line);
    int order = 0;
    std::string value;
    if (in >> order >> value && value.find("E+") != std::string::npos &&
        order == static_cast<int>(golden.size())) {
      if (!value.empty() && value.back() == '\r') value.pop_back();
      golden.push_back(value);
    }
  }
  ASSERT_EQ(golden.size(), 51u);

  const std::vector<std::string> rows = lines(ccm_test::read_file(csv));
  ASSERT_EQ(rows.size(), 52u);
  EXPECT_EQ(rows[0],
            "order,uN_coefficient,radius,printed,printed_digits,bet,G,gam,S_bar,sig,pi,model");
  for (int k = 0; k < 51; ++k) {
    const std::vector<std::string> f = fields(rows[static_cast<std::size_t>(k + 1)]);
    ASSERT_EQ(f.size(), 12u) << rows[static_cast<std::size_t>(k + 1)];
    EXPECT_EQ(f[0], std::to_string(k));
    EXPECT_GE(f[1].size(), 21u) << "order " << k << ": fewer than 20 digits";
    EXPECT_EQ(f[3], golden[static_cast<std::size_t>(k)]) << "order " << k;
    // |printed - value| within half a unit of digit d, not of digit d + 1.
    const long double u = std::strtold(f[1].c_str(), nullptr);
    const long double p = std::strtold(f[3].c_str(), nullptr);
    const int d = std::stoi(f[4]);
    const long double E = std::floor(std::log10(std::fabs(u)));
    auto within = [&](int digits) {
      return (p > 0) == (u > 0) && std::fabs(p - u) <= 0.5L * std::pow(10.0L, E - digits + 1);
    };
    EXPECT_TRUE(d == 0 || within(d)) << "order " << k << ": " << rows[k + 1];
    EXPECT_TRUE(d == 10 || !within(d + 1)) << "order " << k << ": " << rows[k + 1];
  }
}

// Another model: no printed column, and the CSV leaves those fields empty.
TEST(ExactCli, OtherModelHasNoPrintedValues) {
  ccm_test::TempDir dir;
  const Result r = run_exact({"--order", "4", "--terms", "3", "--gam", "3", "--digits", "12",
                              "--pi", "exact", "--csv", "u.csv"},
                             dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("pi of the density: the true pi"), std::string::npos);
  EXPECT_EQ(r.out.find("printed"), std::string::npos);
  const std::vector<std::string> rows = lines(ccm_test::read_file(dir.path() + "/u.csv"));
  ASSERT_EQ(rows.size(), 6u);
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const std::vector<std::string> f = fields(rows[k]);
    ASSERT_EQ(f.size(), 12u) << rows[k];
    EXPECT_EQ(f[3], "");
    EXPECT_EQ(f[4], "");
  }
}

// The check of the built-in model with its certified polynomial (the default
// single-precision pi): the polynomial satisfies the equation to better than
// 1e-6 relative everywhere, and near the centre far better than the printed
// one, which the truncation at order 50 and the rounding of cc_model leave at
// about 1e-12 there.
TEST(ExactCli, CheckOfTheBuiltInModel) {
  ccm_test::TempDir dir;
  const std::string csv = dir.path() + "/r.csv", svg = dir.path() + "/r.svg";
  const bool draw = ccm_exact::plot_available();
  std::vector<std::string> args{"--check", csv};
  if (draw) args.insert(args.end(), {"--plot", svg});
  const Result r = run_exact(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // U(1) from the report: the check evaluates the same polynomial.
  long double u0 = 0;
  for (const std::string& line : lines(r.out)) {
    std::istringstream in(line);
    int order = -1;
    std::string value;
    if (in >> order >> value && order == 0 && value.find('e') != std::string::npos) {
      u0 = std::strtold(value.c_str(), nullptr);
    }
  }
  ASSERT_NE(u0, 0) << r.out;

  const std::vector<std::string> rows = lines(ccm_test::read_file(csv));
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(rows[0],
            "x,u,residual,residual_bound,u_printed,residual_printed,residual_printed_bound,"
            "bet,G,gam,S_bar,sig,pi,model");
  int near_centre = 0;
  for (int i = 0; i < 21; ++i) {
    const std::string& row = rows[static_cast<std::size_t>(i + 1)];
    const std::vector<std::string> f = fields(row);
    ASSERT_EQ(f.size(), 14u) << row;
    EXPECT_EQ(f[13], "single") << row;
    const double x = std::stod(f[0]);
    EXPECT_NEAR(x, -0.24 + 0.024 * i, 1e-15) << row;
    // Near the centre the residual is below what the coefficients' balls
    // resolve: only its bound is known there. Elsewhere both.
    const double residual = std::stod(f[3]);
    if (std::fabs(x) < 0.09) {
      EXPECT_EQ(f[2], "") << row;
    } else {
      ASSERT_NE(f[2], "") << row;
      EXPECT_LE(std::fabs(std::stod(f[2])), residual) << row;
    }
    ASSERT_NE(f[5], "") << row;
    const double printed = std::fabs(std::stod(f[5]));
    EXPECT_LT(residual, 1e-6) << row;
    if (std::fabs(x) <= 0.04) {
      ++near_centre;
      EXPECT_GT(printed, 0) << row;
      EXPECT_LT(residual, 1e-6 * printed) << row;
    }
    if (x == 0) {
      EXPECT_LE(std::fabs(std::strtold(f[1].c_str(), nullptr) - u0), 1e-15L * u0) << row;
    }
  }
  EXPECT_EQ(near_centre, 3);

  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  const std::vector<std::string> want =
      draw ? std::vector<std::string>{"r.csv", "r.svg"} : std::vector<std::string>{"r.csv"};
  EXPECT_EQ(names, want);
  if (!draw) return;

  // The figure: both polynomials in the legend over the panels, the bounds
  // named as such, a headline and the caption under the panels (in lines)
  // with the parameters' short decimals.
  const ccm_exact_test::Svg figure = ccm_exact_test::read_svg(ccm_test::read_file(svg));
  ASSERT_TRUE(figure.well_formed) << figure.error;
  std::string all;
  for (const std::string& t : figure.texts)
    all += t + " ";
  const auto count = [&](const char* t) {
    return std::count(figure.texts.begin(), figure.texts.end(), t);
  };
  EXPECT_EQ(count("certified (Arb)"), 1) << all;
  EXPECT_EQ(count("cc_model, double"), 1) << all;
  EXPECT_EQ(count("certified (Arb): upper bound only"), 1) << all;
  EXPECT_EQ(count("Certified Taylor polynomial and the residual of the model's equation"), 1)
      << all;
  EXPECT_NE(all.find("bet=0.99, G=1.001575, gam=2, S_bar=0.057, sig=0.004330127 "
                     "(single-precision values), pi of the density single precision."),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("order N=50 with series terms M=80. Digits: 20, certified at 192 bits."),
            std::string::npos)
      << all;
}

// Order 100 without --terms solves with 160 terms: u(0) = U(1) is then the
// true solution's 85.007 (with 80 terms it would be 157.9).
TEST(ExactCli, DefaultTermsFollowTheOrder) {
  const Result r = run_exact({"--order", "100", "--digits", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The polynomial meets the equation at the ends: no warning (and no
  // progress lines: standard error is not a terminal here).
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Order 100, series terms m = 0..160,"), std::string::npos) << r.out;
  double u0 = 0;
  for (const std::string& line : lines(r.out)) {
    std::istringstream in(line);
    int order = -1;
    std::string value;
    if (in >> order >> value && order == 0) u0 = std::stod(value);
  }
  EXPECT_NEAR(u0, 85.007, 1e-3) << r.out;
}

// A truncation too coarse for the ends of the interval is said in one line;
// the run still succeeds.
TEST(ExactCli, WarningWhenTheEndsMissTheEquation) {
  const Result r = run_exact({"--order", "10", "--digits", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("cc_model_exact: warning: the certified polynomial misses the model's "
                        "equation by -0.00600 relative at x = -0.24",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
}

// A cap below what the digits need: status 1 and one line that names the
// cap and how far the last attempt got.
TEST(ExactCli, PrecisionCap) {
  const Result r = run_exact({"--digits", "60", "--order", "10", "--max-bits", "128"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("cc_model_exact: could not certify 60 digits of every coefficient within "
                        "128 bits (--max-bits); at 128 bits the worst coefficient had ",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
  EXPECT_EQ(r.out, "");
}

// --plot takes its format from the extension, in any case: each file is
// that format from its first bytes to its last.
TEST(ExactCli, FigureFormatFromTheExtension) {
  if (!ccm_exact::plot_available()) GTEST_SKIP() << "built without PLplot";
  const struct {
    const char* name;
    std::string head;  // the file's first bytes
    std::string tail;  // and its last ones, without trailing white space
  } cases[] = {
      {"p.svg", "<?xml", "</svg>"},
      {"p.pdf", "%PDF-", "%%EOF"},
      {"p.png", "\x89PNG\r\n\x1a\n", std::string("IEND\xae\x42\x60\x82", 8)},
      {"P.PNG", "\x89PNG\r\n\x1a\n", std::string("IEND\xae\x42\x60\x82", 8)},
  };
  for (const auto& c : cases) {
    ccm_test::TempDir dir;
    const Result r =
        run_exact({"--order", "3", "--terms", "3", "--points", "3", "--plot", c.name}, dir.path());
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(ccm_test::files_in(dir.path()), std::vector<std::string>{c.name});
    std::string bytes = ccm_test::read_file(dir.path() + "/" + c.name);
    EXPECT_EQ(bytes.substr(0, c.head.size()), c.head) << c.name;
    while (!bytes.empty() && std::isspace(static_cast<unsigned char>(bytes.back())))
      bytes.pop_back();
    ASSERT_GE(bytes.size(), c.tail.size()) << c.name;
    EXPECT_EQ(bytes.substr(bytes.size() - c.tail.size()), c.tail) << c.name;
  }
}

// A parameter with a long decimal expansion: the figure's title shows it
// to at most 12 significant digits (its full expansion once crashed the
// plotting library).
TEST(ExactCli, LongParameterInTheFigureTitle) {
  if (!ccm_exact::plot_available()) GTEST_SKIP() << "built without PLplot";
  ccm_test::TempDir dir;
  const Result r = run_exact({"--order", "3", "--terms", "3", "--bet", "1e-1000", "--G",
                              "1.00157500000000000000123", "--points", "3", "--plot", "p.svg"},
                             dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const ccm_exact_test::Svg figure =
      ccm_exact_test::read_svg(ccm_test::read_file(dir.path() + "/p.svg"));
  ASSERT_TRUE(figure.well_formed) << figure.error;
  std::string all;
  for (const std::string& t : figure.texts)
    all += t + " ";
  EXPECT_NE(all.find("bet=1e-1000, G=1.001575, gam=2"), std::string::npos) << all;
  EXPECT_LT(all.size(), 1000u) << all;
}

// --json writes one document that a script reads: Python's own JSON reader
// takes it, and finds the model as given and as used, the precision and
// every coefficient with a radius and the printed value.
TEST(ExactCli, JsonDocument) {
  ccm_test::TempDir dir;
  const Result r =
      run_exact({"--G", "1.001575", "--digits", "12", "--json", "run.json"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string path = dir.path() + "/run.json";
  ccm_test::ProcessOptions tool;
  tool.args = {"-m", "json.tool", path};
  const ccm_test::ProcessResult parsed = ccm_test::run_process("/usr/bin/python3", "", tool);
  ASSERT_EQ(parsed.exit_code, 0) << parsed.err;

  ccm_test::ProcessOptions script;
  script.args = {"-c",
                 "import json, sys\n"
                 "d = json.load(open(sys.argv[1]))\n"
                 "p = d['parameters']\n"
                 "assert p['G'] == {'given': '1.001575', 'used': '1.001575'}, p['G']\n"
                 "assert p['bet']['given'] is None, p['bet']\n"
                 "assert p['bet']['used'] == '0.9900000095367431640625', p['bet']\n"
                 "assert d['order'] == 50 and d['terms'] == 80 and d['digits'] == 12\n"
                 "assert d['pi']['kind'] == 'single' and d['precision_bits'] >= 128\n"
                 "assert d['version'] and d['libraries']['arb']\n"
                 "assert set(d['derived']) == {'phi', 'c', 'K0', 'K1', 'K2', 'K3'}\n"
                 "c = d['coefficients']\n"
                 "assert [e['order'] for e in c] == list(range(51))\n"
                 "assert all(float(e['radius']) < 1e-12 * abs(float(e['value'])) for e in c)\n"
                 "assert 'printed' not in c[0]\n"
                 "assert abs(float(c[0]['value']) - 85.007) < 0.01, c[0]\n",
                 path};
  const ccm_test::ProcessResult checked = ccm_test::run_process("/usr/bin/python3", "", script);
  EXPECT_EQ(checked.exit_code, 0) << checked.err;
}

// An option that the mode of the command line does not use is refused:
// status 2, one line that says which mode does not use it and which do,
// nothing on standard output.
TEST(ExactCli, AnOptionIsRefusedWhereItsModeDoesNotUseIt) {
  const std::string u_n = "a sweep of the truncated system (--quantity uN0 or U1 to U51)";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--points", "5"},
       "--points: not used by the truncated system without --check or --plot; only with "
       "--check, --plot or --equation"},
      {{"--equation", "--order", "6"},
       "--order: not used by --equation without --plot; only with the truncated system, "
       "--equation with --plot or a sweep of the truncated system (--quantity uN0 or U1 to U7)"},
      {{"--equation", "--terms", "6"},
       "--terms: not used by --equation without --plot; only with the truncated system, "
       "--equation with --plot or " +
           u_n},
      {{"--sweep", "gam=1:2:2", "--order", "6"},
       "--order: not used by a sweep of u* (--quantity ustar0); only with the truncated system, "
       "--equation with --plot or a sweep of the truncated system (--quantity uN0 or U1 to U7)"},
      {{"--sweep", "gam=1:2:2", "--quantity", "K3", "--terms", "6"},
       "--terms: not used by a sweep of u* (--quantity K3); only with the truncated system, "
       "--equation with --plot or " +
           u_n},
      {{"--sweep", "gam=1:2:2", "--quantity", "uN0", "--max-degree", "30"},
       "--max-degree: not used by a sweep of the truncated system (--quantity uN0); only with "
       "--equation or a sweep of u*"},
      {{"--sweep", "gam=1:2:2", "--points", "5"},
       "--points: not used by a sweep of u* (--quantity ustar0); only with --check, --plot or "
       "--equation"},
      {{"--sweep", "gam=1:2:2", "--quantity", "U2", "--points", "5"},
       "--points: not used by a sweep of the truncated system (--quantity U2); only with "
       "--check, --plot or --equation"},
      {{"--equation", "--jobs", "2"}, "--jobs: not used by --equation; only with --sweep"},
      {{"--check", "c.csv", "--quantity", "U2"},
       "--quantity: not used by the check of the truncated system; only with --sweep"},
      {{"--equation", "--check", "c.csv"},
       "--check: not used by --equation; only with the truncated system"},
      {{"--check", "c.csv", "--max-degree", "30"},
       "--max-degree: not used by the check of the truncated system; only with --equation or "
       "a sweep of u*"},
      {{"--degree", "20"},
       "--degree: not used by the truncated system without --check or --plot; only with "
       "--equation"},
      {{"--equation", "--degree", "20", "--sweep", "gam=2:3:2"},
       "--degree: not used by a sweep of u* (--quantity ustar0); only with --equation"},
      {{"--equation", "--sweep", "gam=1:2:2", "--quantity", "uN0"},
       "--quantity: with --equation must be ustar0, sup_bound, phi, c, K0, K1, K2, K3, "
       "dustar0_dbet, dustar0_dG, dustar0_dgam, dustar0_dS_bar or dustar0_dsig: uN0"},
      {{"--sweep", "gam=1:2:2", "--quantity", "u0"},
       "--quantity: u0 is ambiguous: ustar0 is u*(0), the solution of the equation at 0 (the "
       "default), uN0 is u_N(0), the truncated system's polynomial of order N at 0"},
      {{"--model", "double"}, "--model: must be single or decimal: double"},
      {{"--model"}, "--model: missing value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 40));
    ccm_test::TempDir dir;
    const Result r = run_exact(c.args, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "cc_model_exact: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ccm_test::files_in(dir.path()).empty());
  }
}

// Combinations in use, each option of which does something: they run, and
// write what they are asked.
TEST(ExactCli, CombinationsThatUseEveryOptionRun) {
  const bool draw = ccm_exact::plot_available();
  const std::vector<std::string> small = {"--order", "4", "--terms", "4", "--digits", "5"};
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> files;  // what the run leaves in its directory
    bool plot;                       // needs a build with PLplot
  } cases[] = {
      {{"--check", "c.csv", "--points", "3", "--max-bits", "4096"}, {"c.csv"}, false},
      {{"--plot", "p.svg", "--points", "3", "--size", "4x3", "--font-scale", "1.5"},
       {"p.svg"},
       true},
      {{"--equation", "--points", "3", "--max-degree", "60", "--csv", "e.csv"}, {"e.csv"}, false},
      {{"--equation", "--plot", "p.svg", "--order", "6", "--terms", "6"}, {"p.svg"}, true},
      {{"--equation", "--degree", "20", "--json", "e.json"}, {"e.json"}, false},
      {{"--sweep", "gam=2:2:1", "--max-degree", "60", "--jobs", "1", "--csv", "s.csv"},
       {"s.csv"},
       false},
      {{"--sweep", "gam=2:2:1", "--equation", "--quantity", "sup_bound"}, {}, false},
      {{"--sweep", "gam=2:2:1", "--quantity", "U2", "--order", "4", "--terms", "4"}, {}, false},
      {{"--sweep", "gam=2:2:1", "--quantity", "K3", "--max-seconds", "100"}, {}, false},
      {{"--model", "decimal", "--pi", "single", "--order", "4", "--terms", "4"}, {}, false},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const std::string& a : c.args)
      name += a + " ";
    SCOPED_TRACE(name);
    if (c.plot && !draw) continue;
    ccm_test::TempDir dir;
    std::vector<std::string> args = c.args;
    // The truncated system small, where it is solved at all; u* at 5 digits.
    if (std::find(args.begin(), args.end(), "--order") == args.end() &&
        std::find(args.begin(), args.end(), "--equation") == args.end() &&
        std::find(args.begin(), args.end(), "--sweep") == args.end()) {
      args.insert(args.end(), small.begin(), small.end());
    } else {
      args.insert(args.end(), {"--digits", "5"});
    }
    const Result r = run_exact(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("not used by"), std::string::npos) << r.err;
    EXPECT_NE(r.out, "");
    EXPECT_EQ(ccm_test::files_in(dir.path()), c.files);
  }
}

// The rows of a table in text: the cells of the lines after its head (the
// line that starts with `head`, and a line of dashes), up to the first line
// that is no row of six cells, as `split` cuts them.
std::vector<std::vector<std::string>> table_rows(
    const std::string& text, const std::string& head,
    const std::function<std::vector<std::string>(const std::string&)>& split) {
  std::vector<std::vector<std::string>> out;
  bool in = false;
  for (const std::string& line : lines(text)) {
    if (!in) {
      in = line.rfind(head, 0) == 0;
      continue;
    }
    std::vector<std::string> cells = split(line);
    if (cells.size() != 6) break;
    if (cells[0].find_first_not_of("-:") == std::string::npos) continue;  // |---|
    out.push_back(cells);
  }
  return out;
}

// --help's table: the option, then one cell per mode, columns apart by two
// spaces or more. docs/exact.md: a Markdown table, the names in backquotes.
std::vector<std::vector<std::string>> help_table(const std::string& help) {
  return table_rows(help, std::string(24, ' ') + "truncated", [](const std::string& line) {
    // A cell is words apart by one space; cells are apart by more.
    std::vector<std::string> cells;
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && line[i] == ' ')
        ++i;
      std::size_t end = i;
      while (end < line.size() &&
             !(line[end] == ' ' && (end + 1 == line.size() || line[end + 1] == ' ')))
        ++end;
      if (end > i) cells.push_back(line.substr(i, end - i));
      i = end;
    }
    return cells;
  });
}
std::vector<std::vector<std::string>> docs_table(const std::string& doc) {
  return table_rows(doc, "| option | truncated |", [](const std::string& line) {
    std::vector<std::string> cells;
    if (line.empty() || line[0] != '|') return cells;
    std::string cell;
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (line[i] != '|') {
        if (line[i] != '`') cell += line[i];
        continue;
      }
      while (!cell.empty() && cell.front() == ' ')
        cell.erase(cell.begin());
      while (!cell.empty() && cell.back() == ' ')
        cell.pop_back();
      cells.push_back(cell);
      cell.clear();
    }
    return cells;
  });
}

// The table of --help is what the command line does, cell by cell: each
// option added to a command line of each mode is taken where its cell says
// yes (plot: with --plot given too) and refused where it says -. The table
// of docs/exact.md is the same.
TEST(ExactCli, TheTableOfHelpIsWhatTheCommandLineDoes) {
  const std::vector<std::vector<std::string>> table = help_table(ccm_exact::help_text());
  ASSERT_GE(table.size(), 20u) << ccm_exact::help_text();
  EXPECT_EQ(docs_table(ccm_test::read_file(GOLDEN_DIR "/../../docs/exact.md")), table);

  const std::map<std::string, std::vector<std::string>> values = {
      {"--digits", {"5"}},       {"--order", {"4"}},
      {"--terms", {"4"}},        {"--max-bits", {"4096"}},
      {"--max-seconds", {"10"}}, {"--model", {"decimal"}},
      {"--bet", {"0.99"}},       {"--sig", {"0.005"}},
      {"--pi", {"exact"}},       {"--csv", {"c.csv"}},
      {"--check", {"k.csv"}},    {"--plot", {"p.svg"}},
      {"--size", {"4x3"}},       {"--font-scale", {"2"}},
      {"--points", {"3"}},       {"--jobs", {"2"}},
      {"--json", {"j.json"}},    {"--equation", {}},
      {"--max-degree", {"50"}},  {"--degree", {"20"}},
      {"--quantity", {"K3"}},    {"--sweep", {"sig=0.004:0.005:2"}},
      {"--derivative", {"gam"}}, {"--intervals", {}},
  };
  // A command line of each mode, in the table's order.
  const std::vector<std::vector<std::string>> modes = {
      {},
      {"--check", "k.csv"},
      {"--equation"},
      {"--sweep", "gam=1:2:2"},
      {"--sweep", "gam=1:2:2", "--quantity", "uN0"},
  };
  const auto parse = [](const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"cc_model_exact"};
    for (const std::string& a : args)
      argv.push_back(a.c_str());
    ccm_exact::Options opt;
    return ccm_exact::parse_options(static_cast<int>(argv.size()), argv.data(), &opt);
  };
  std::size_t checked = 0;
  for (const std::vector<std::string>& row : table) {
    // "--bet to --sig": both ends.
    std::vector<std::string> names = {row[0].substr(0, row[0].find(' '))};
    if (row[0].find(" to ") != std::string::npos)
      names.push_back(row[0].substr(row[0].rfind(' ') + 1));
    for (const std::string& name : names) {
      ASSERT_TRUE(values.count(name)) << name;
      for (std::size_t m = 0; m < modes.size(); ++m) {
        const std::string& cell = row[m + 1];
        SCOPED_TRACE(name + " in mode " + std::to_string(m) + ": " + cell);
        if (cell == "mode") continue;  // it makes the command line another mode
        std::vector<std::string> args = modes[m];
        // The check's own options on a check made by the other one.
        if (m == 1 && name == "--check") args = {"--plot", "p.svg"};
        args.push_back(name);
        const std::vector<std::string>& value = values.at(name);
        args.insert(args.end(), value.begin(), value.end());
        const std::string error = parse(args);
        if (cell == "yes") {
          EXPECT_EQ(error, "");
        } else if (cell == "plot") {
          EXPECT_EQ(error.rfind(name + ": not used by ", 0), 0u) << error;
          if (name != "--plot") args.insert(args.end(), {"--plot", "p.svg"});
          EXPECT_EQ(parse(args), "");
        } else {
          ASSERT_EQ(cell, "-");
          EXPECT_NE(error, "");
          // --equation with the truncated system's quantity: the quantity's refusal.
          if (name != "--equation") {
            EXPECT_EQ(error.rfind(name + ": not used by ", 0), 0u) << error;
          }
        }
        ++checked;
      }
    }
  }
  EXPECT_GE(checked, 100u);
}

}  // namespace

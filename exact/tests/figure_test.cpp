// The figures: --size and --font-scale, the page of each format, the text
// an SVG holds (plain, searchable), the headline and caption of every kind
// of figure, the axes' labels and the layout of a grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "exact/output/plot.h"
#include "exact/tests/exact_run.h"
#include "exact/tests/svg_text.h"
#include "tests/process.h"

namespace {

using ccm_exact::PlotFormat;
using ccm_exact_test::lines;
using ccm_exact_test::Result;
using ccm_exact_test::run_exact;

// The cheapest truncated system, and a sweep of it.
const std::vector<std::string> kTiny = {"--order", "3", "--terms", "3", "--points", "3"};
const std::vector<std::string> kSweep = {"--order",  "6",  "--terms",    "6",
                                         "--digits", "10", "--quantity", "uN0"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The texts of an SVG figure, each once per element, and all of them
// joined by spaces (a caption's wrapped lines read as one text).
struct Texts {
  std::vector<std::string> each;
  std::string all;
  long count(const std::string& t) const { return std::count(each.begin(), each.end(), t); }
};
Texts svg_texts(const std::string& path) {
  const ccm_exact_test::Svg svg = ccm_exact_test::read_svg(ccm_test::read_file(path));
  EXPECT_TRUE(svg.well_formed) << svg.error;
  Texts t;
  t.each = svg.texts;
  for (const std::string& s : svg.texts)
    t.all += s + " ";
  return t;
}

TEST(FigureOptions, SizeAndFontScaleParsed) {
  ccm_exact::FigureRequest r;
  EXPECT_EQ(ccm_exact::parse_figure_size("6.5x4.5", &r), "");
  EXPECT_EQ(r.width, 6.5);
  EXPECT_EQ(r.height, 4.5);
  EXPECT_EQ(ccm_exact::parse_figure_size("1X40", &r), "");  // both ends, either x
  EXPECT_EQ(r.width, 1);
  EXPECT_EQ(r.height, 40);
  EXPECT_EQ(ccm_exact::parse_font_scale("0.25", &r), "");
  EXPECT_EQ(r.font_scale, 0.25);
  EXPECT_EQ(ccm_exact::parse_font_scale("4", &r), "");
  EXPECT_EQ(r.font_scale, 4);
  // The defaults: a journal column, text at its size.
  const ccm_exact::FigureRequest d;
  EXPECT_EQ(d.width, 6.5);
  EXPECT_EQ(d.height, 4.5);
  EXPECT_EQ(d.font_scale, 1);
  EXPECT_EQ(ccm_exact::page_units(d, PlotFormat::pdf), std::make_pair(468, 324));
  EXPECT_EQ(ccm_exact::page_units(d, PlotFormat::svg), std::make_pair(468, 324));
  EXPECT_EQ(ccm_exact::page_units(d, PlotFormat::png), std::make_pair(1300, 900));
}

// A bad --size or --font-scale: status 2 and one line, before any work.
TEST(FigureOptions, BadValuesRefused) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--size", "6.5"}, "--size: expected WxH in inches, such as 6.5x4.5: 6.5"},
      {{"--size", "6.5x"}, "--size: expected WxH in inches, such as 6.5x4.5: 6.5x"},
      {{"--size", "x4"}, "--size: expected WxH in inches, such as 6.5x4.5: x4"},
      {{"--size", "6x4x2"}, "--size: expected WxH in inches, such as 6.5x4.5: 6x4x2"},
      {{"--size", "-6x4"}, "--size: expected WxH in inches, such as 6.5x4.5: -6x4"},
      {{"--size", "nanx4"}, "--size: expected WxH in inches, such as 6.5x4.5: nanx4"},
      {{"--size", "6 x 4"}, "--size: expected WxH in inches, such as 6.5x4.5: 6 x 4"},
      {{"--size", "0.5x4"}, "--size: width and height must be from 1 to 40 inches: 0.5x4"},
      {{"--size", "6x41"}, "--size: width and height must be from 1 to 40 inches: 6x41"},
      {{"--size", "0x0"}, "--size: width and height must be from 1 to 40 inches: 0x0"},
      {{"--font-scale", "0.2"}, "--font-scale: must be from 0.25 to 4: 0.2"},
      {{"--font-scale", "4.01"}, "--font-scale: must be from 0.25 to 4: 4.01"},
      {{"--font-scale", "0"}, "--font-scale: must be from 0.25 to 4: 0"},
      {{"--font-scale", "big"}, "--font-scale: not a number: big"},
      {{"--font-scale", "-1"}, "--font-scale: not a number: -1"},
      {{"--font-scale", "1e999"}, "--font-scale: not a number: 1e999"},
      {{"--font-scale", ""}, "--font-scale: not a number: "},
  };
  for (const auto& c : cases) {
    ccm_test::TempDir dir;
    const Result r = run_exact(with(with(kTiny, {"--plot", "p.svg"}), c.args), dir.path());
    EXPECT_EQ(r.status, 2) << c.error;
    EXPECT_EQ(r.err, "cc_model_exact: " + c.error + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ccm_test::files_in(dir.path()).empty()) << c.error;
  }
  // Without a figure the options do nothing: refused too, in one line.
  for (const char* option : {"--size", "--font-scale"}) {
    const Result r =
        run_exact({"--order", "3", "--terms", "3", option, option[2] == 's' ? "3x2" : "2"});
    EXPECT_EQ(r.status, 2) << option;
    EXPECT_EQ(r.err.rfind(std::string("cc_model_exact: ") + option + ": ", 0), 0u) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
  }
}

// The page is the size asked for: a PDF's MediaBox in points (468 x 324 for
// a journal column), an SVG's width and height in points, a PNG's pixels at
// 200 per inch.
TEST(Figure, PageOfTheSizeAsked) {
  if (!ccm_exact::plot_available()) GTEST_SKIP() << "built without PLplot";
  const struct {
    const char* name;
    PlotFormat format;
    std::vector<std::string> size;
    int w, h;
  } cases[] = {
      {"p.pdf", PlotFormat::pdf, {}, 468, 324},
      {"p.pdf", PlotFormat::pdf, {"--size", "6.5x4.5"}, 468, 324},
      {"p.pdf", PlotFormat::pdf, {"--size", "3x2.5"}, 216, 180},
      {"p.svg", PlotFormat::svg, {}, 468, 324},
      {"p.svg", PlotFormat::svg, {"--size", "10x7"}, 720, 504},
      {"p.png", PlotFormat::png, {}, 1300, 900},
      {"p.png", PlotFormat::png, {"--size", "3x2"}, 600, 400},
  };
  int drawn = 0;
  for (const auto& c : cases) {
    if (!ccm_exact::plot_format_available(c.format)) continue;  // no cairo driver
    ccm_test::TempDir dir;
    const Result r = run_exact(with(with(kTiny, {"--plot", c.name}), c.size), dir.path());
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    const std::string bytes = ccm_test::read_file(dir.path() + "/" + c.name);
    int w = 0, h = 0;
    if (c.format == PlotFormat::png) {
      // The IHDR chunk: width and height as 32-bit big-endian integers.
      ASSERT_GE(bytes.size(), 24u);
      const auto be32 = [&](std::size_t at) {
        int v = 0;
        for (std::size_t k = 0; k < 4; ++k)
          v = v * 256 + static_cast<unsigned char>(bytes[at + k]);
        return v;
      };
      EXPECT_EQ(bytes.substr(12, 4), "IHDR");
      w = be32(16);
      h = be32(20);
    } else {
      const std::regex page(c.format == PlotFormat::pdf
                                ? R"(/MediaBox \[ *0 +0 +([0-9.]+) +([0-9.]+) *\])"
                                : R"(<svg[^>]*width="([0-9.]+)pt"[^>]*height="([0-9.]+)pt")");
      std::smatch m;
      ASSERT_TRUE(std::regex_search(bytes, m, page)) << c.name;
      w = static_cast<int>(std::lround(std::stod(m[1])));
      h = static_cast<int>(std::lround(std::stod(m[2])));
    }
    EXPECT_EQ(w, c.w) << c.name;
    EXPECT_EQ(h, c.h) << c.name;
    ++drawn;
  }
  if (drawn == 0) GTEST_SKIP() << "no format available";
}

// PLplot's SVG driver writes every character of a text as a character
// reference; the figure's SVG has them as the characters, so that the
// parameters' names and values can be searched for.
TEST(Figure, SvgTextIsPlain) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"<tspan>&#x67;&#x61;&#x6d;</tspan>", "<tspan>gam</tspan>"},
      {"&#115;&#105;&#103;", "sig"},
      {"a&#x3c;b&#x3e;c&#x26;d&#60;", "a&#x3c;b&#x3e;c&#x26;d&#60;"},  // markup stays escaped
      {"&#x25cf;&#x9;&#x7f;", "&#x25cf;&#x9;&#x7f;"},  // beyond printable ASCII stays
      {"&#x;&#xZ;&#12", "&#x;&#xZ;&#12"},              // not references
      {"&amp;&#X41;&#x000000041;", "&amp;A&#x000000041;"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ccm_exact::plain_svg_text(c.in), c.out) << c.in;

  if (!ccm_exact::plot_available()) GTEST_SKIP() << "built without PLplot";
  ccm_test::TempDir dir;
  const Result r = run_exact(
      with(kSweep, {"--sweep", "gam=2:3:3", "--sweep", "sig=0.004:0.006:3", "--plot", "s.svg"}),
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string raw = ccm_test::read_file(dir.path() + "/s.svg");
  // The headline and a legend's entry whole; the caption's words (its
  // lines may break between any two).
  for (const char* want : {">u_N(0) over gam and sig<", ">sig = 0.005<", ">gam<", ">u_N(0)<",
                           "gam from", "S_bar=0.057,", "bet=0.99,", "sig from"}) {
    EXPECT_NE(raw.find(want), std::string::npos) << want;
  }
  EXPECT_EQ(raw.find("&#x67;"), std::string::npos);  // no 'g' as a reference
}

// Every kind of figure has a headline, and a caption with every parameter
// (the swept ones as their range), the density's pi, the model's preset,
// the mode and the digits.
TEST(Figure, HeadlineAndCaption) {
  if (!ccm_exact::plot_available()) GTEST_SKIP() << "built without PLplot";
  const struct {
    std::vector<std::string> args;
    std::string headline;
    std::vector<std::string> caption;
  } cases[] = {
      {kTiny,
       "Certified Taylor polynomial and the residual of the model's equation",
       {"Model single: bet=0.99, G=1.001575, gam=2, S_bar=0.057, sig=0.004330127 "
        "(single-precision values), pi of the density single precision.",
        "Mode: truncated system of order N=3 with series terms M=3.",
        "Digits: 20, certified at 192 bits."}},
      {with(kTiny, {"--model", "decimal", "--gam", "2.5", "--digits", "12"}),
       "Certified Taylor polynomial and the residual of the model's equation",
       {"Model decimal: bet=0.99, G=1.001575, gam=2.5, S_bar=0.057, sig=0.004330127, pi of "
        "the density exact.",
        "Digits: 12,"}},
      {{"--equation", "--digits", "5", "--points", "3"},
       "u* of the equation beside the truncated system and the printed polynomial",
       {"Model single: bet=0.99, G=1.001575, gam=2, S_bar=0.057, sig=0.004330127",
        "Mode: the functional equation, u* within", "of degree",
        "beside it the truncated system of order N=50 with series terms M=80 (5 digits) and "
        "the polynomial that cc_model prints.",
        "Digits: 5 proven for u*."}},
      {with(kSweep, {"--sweep", "gam=2:3:3"}),
       "u_N(0) over gam",
       {"Model single: bet=0.99, G=1.001575, gam from 2 to 3 (3 values), S_bar=0.057, "
        "sig=0.004330127 (the fixed ones single-precision values), pi of the density single "
        "precision.",
        "Mode: a sweep of u_N(0)",
        "over gam, each set the truncated system of order N=6 with "
        "series terms M=6; 3 sets, 0 failed.",
        "Digits: 10."}},
      {with(kSweep, {"--sweep", "gam=2:3:7", "--sweep", "sig=0.004:0.006:7", "--pi", "exact"}),
       "u_N(0) over gam and sig",
       {"gam from 2 to 3 (7 values)", "sig from 0.004 to 0.006 (7 values)",
        "pi of the density exact.", "49 sets, 0 failed.", "Digits: 10."}},
  };
  for (const auto& c : cases) {
    ccm_test::TempDir dir;
    const Result r = run_exact(with(c.args, {"--plot", "f.svg"}), dir.path());
    ASSERT_EQ(r.status, 0) << c.headline << ": " << r.err;
    const Texts t = svg_texts(dir.path() + "/f.svg");
    EXPECT_EQ(t.count(c.headline), 1) << t.all;
    for (const std::string& piece : c.caption)
      EXPECT_NE(t.all.find(piece), std::string::npos) << piece << "\nin " << t.all;
  }
}

// Tick labels written plainly: no common factor such as (x10^-2) taken
// out of sig's values, no -0.0, as many decimals as the step needs.
TEST(Figure, TickLabelsPlain) {
  const struct {
    ccm_exact::Range r;
    int most;
    std::vector<std::string> labels;
  } cases[] = {
      {{0.004, 0.01}, 7, {"0.004", "0.005", "0.006", "0.007", "0.008", "0.009", "0.010"}},
      {{0.004, 0.01}, 4, {"0.004", "0.006", "0.008", "0.010"}},
      {{-0.25, 0.25}, 6, {"-0.2", "-0.1", "0.0", "0.1", "0.2"}},
      {{74.6, 85.4}, 6, {"76", "78", "80", "82", "84"}},
      {{0.98, 1.0}, 5, {"0.980", "0.985", "0.990", "0.995", "1.000"}},
      {{1.5e-13, 4.5e-13}, 4, {"2e-13", "3e-13", "4e-13"}},
  };
  for (const auto& c : cases) {
    const ccm_exact::Ticks t = ccm_exact::linear_ticks(c.r, c.most);
    EXPECT_EQ(t.labels, c.labels) << c.r.lo << ".." << c.r.hi;
    EXPECT_LE(t.at.size(), static_cast<std::size_t>(c.most));
  }

  if (!ccm_exact::plot_available()) GTEST_SKIP() << "built without PLplot";
  ccm_test::TempDir dir;
  const Result r =
      run_exact(with(kSweep, {"--sweep", "sig=0.004:0.01:7", "--plot", "s.svg"}), dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Texts t = svg_texts(dir.path() + "/s.svg");
  EXPECT_EQ(t.count("0.004"), 1) << t.all;
  EXPECT_EQ(t.count("0.010"), 1) << t.all;
  EXPECT_EQ(t.count("sig"), 1) << t.all;  // the x axis's label
  EXPECT_EQ(t.all.find("x10"), std::string::npos) << t.all;
}

// The check's two panels on one x range, each with its x label; the
// legend once, over both.
TEST(Figure, CheckPanelsShareTheirX) {
  if (!ccm_exact::plot_available()) GTEST_SKIP() << "built without PLplot";
  ccm_test::TempDir dir;
  const Result r =
      run_exact({"--order", "3", "--terms", "3", "--points", "5", "--plot", "c.svg"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Texts t = svg_texts(dir.path() + "/c.svg");
  EXPECT_EQ(t.count("x"), 2) << t.all;
  for (const char* tick : {"-0.2", "-0.1", "0.0", "0.1", "0.2"})
    EXPECT_EQ(t.count(tick), 2) << tick << " in " << t.all;
  EXPECT_EQ(t.count("u(x)"), 1);
  EXPECT_EQ(t.count("|relative residual|"), 1);
}

// --equation's figure: u* a wide pale band under the truncated system's
// and the printed curves, which are dashed and marked so that they show.
TEST(Figure, EquationCurvesShowOverUStar) {
  ccm_exact::PlotData data;
  for (const char* name : {"truncated system N=50", "printed by cc_model", "u* (proven)"}) {
    ccm_exact::PlotCurve c;
    c.label = name;
    c.x = {-0.25, 0, 0.25};
    c.u = {90, 85, 80};
    c.xr = {0};
    c.res = {1e-4};
    data.curves.push_back(c);
  }
  data.curves.back().xr.clear();
  data.curves.back().res.clear();
  const ccm_exact::Figure f = ccm_exact::check_plot_figure(data);
  ASSERT_EQ(f.panels.size(), 2u);
  const std::vector<ccm_exact::Series>& upper = f.panels[0].series;
  ASSERT_EQ(upper.size(), 3u);
  EXPECT_EQ(upper[0].name, "u* (proven)");  // drawn first, under the others
  EXPECT_EQ(upper[0].colour, ccm_exact::kPale);
  EXPECT_GE(upper[0].width, 3 * upper[1].width);
  for (std::size_t k = 1; k < 3; ++k) {
    EXPECT_NE(upper[k].dash, 0) << upper[k].name;
    EXPECT_GE(upper[k].mark, 0) << upper[k].name;
    EXPECT_NE(upper[k].colour, ccm_exact::kPale) << upper[k].name;
  }
  EXPECT_NE(upper[1].mark, upper[2].mark);
  EXPECT_EQ(f.panels[1].series.size(), 2u);  // the errors of the two, not of u*
  EXPECT_TRUE(f.panels[1].log_y);
}

// A grid with a short axis is a family of curves, one per value of that
// axis; a larger one a heat map with contour lines and a colour bar.
TEST(Figure, GridAsCurvesOrHeatMap) {
  if (!ccm_exact::plot_available()) GTEST_SKIP() << "built without PLplot";
  ccm_test::TempDir dir;
  {
    const Result r = run_exact(
        with(kSweep, {"--sweep", "gam=2:3:8", "--sweep", "sig=0.004:0.006:3", "--plot", "c.svg"}),
        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const Texts t = svg_texts(dir.path() + "/c.svg");
    for (const char* curve : {"sig = 0.004", "sig = 0.005", "sig = 0.006"})
      EXPECT_EQ(t.count(curve), 1) << curve << " in " << t.all;
    EXPECT_EQ(t.count("gam"), 1) << t.all;     // along x
    EXPECT_EQ(t.count("u_N(0)"), 1) << t.all;  // up y
    EXPECT_EQ(t.all.find("contours"), std::string::npos) << t.all;
  }
  {
    const Result r = run_exact(
        with(kSweep, {"--sweep", "gam=2:3:8", "--sweep", "sig=0.004:0.006:7", "--plot", "h.svg"}),
        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string raw = ccm_test::read_file(dir.path() + "/h.svg");
    const Texts t = svg_texts(dir.path() + "/h.svg");
    EXPECT_EQ(t.count("gam"), 1) << t.all;
    EXPECT_EQ(t.count("sig"), 1) << t.all;
    EXPECT_EQ(t.count("u_N(0)"), 1) << t.all;  // the colour bar's
    EXPECT_NE(t.all.find("lines: contours at the labelled values"), std::string::npos) << t.all;
    EXPECT_EQ(t.all.find("sig = "), std::string::npos) << t.all;
    // Shaded at the grid's resolution: four triangles in each of the 7 x 6
    // cells between the sets, each filled at least once.
    long shapes = 0;
    for (std::size_t at = raw.find("<polyline"); at != std::string::npos;
         at = raw.find("<polyline", at + 1))
      ++shapes;
    EXPECT_GE(shapes, 4 * 7 * 6) << "fills";
  }
}

// The figure of a sweep: its headline and the note over its panel, for a
// curve, a family of curves and a heat map, with failed sets and radii
// that show.
TEST(Figure, SweepCurveFamilyOrHeatMap) {
  if (!ccm_exact::plot_available()) GTEST_SKIP() << "built without PLplot";
  ccm_test::TempDir dir;
  // At 2 digits of u* the radii are about 5e-5, above 1e-3 of the range of
  // u* over a step of 0.001 in gam: they are drawn.
  const std::vector<std::string> equation = {"--equation", "--digits", "2"};
  const struct {
    std::vector<std::string> args;
    int status;
    const char* headline;
    const char* note;
  } cases[] = {
      {with(kSweep, {"--sweep", "gam=1:3:5"}), 0, "u_N(0) over gam",
       "every radius below 1e-3 of the range shown"},
      // Three values of sig: three curves over gam.
      {with(kSweep, {"--sweep", "gam=1:3:3", "--sweep", "sig=0:0.004:3"}), 4,
       "u_N(0) over gam and sig",
       "every radius below 1e-3 of the range shown; crosses: failed sets"},
      {with(kSweep, {"--sweep", "gam=1:3:7", "--sweep", "sig=0:0.004:7"}), 4,
       "u_N(0) over gam and sig",
       "every radius below 1e-3 of the range; crosses, grey: failed sets; lines: contours at "
       "the labelled values"},
      {with(equation, {"--sweep", "gam=2:2.001:3"}), 0, "u*(0) over gam",
       "bars: the radius, where it shows"},
      {with(equation, {"--sweep", "gam=2:2.001:2", "--sweep", "sig=0.004:0.00401:2"}), 0,
       "u*(0) over gam and sig", "bars: the radius, where it shows"},
      {with(equation, {"--sweep", "gam=2:2.001:7", "--sweep", "sig=0.004:0.00401:7"}), 0,
       "u*(0) over gam and sig",
       "rings: a radius of 1e-3 of the range or more; lines: contours at the labelled values"},
      {with(equation, {"--sweep", "bet=0.99:1.02:3", "--quantity", "sup_bound"}), 4,
       "sup |v - u*| over bet", "every radius below 1e-3 of the range shown; crosses: failed sets"},
  };
  for (const auto& c : cases) {
    const std::string svg = dir.path() + "/s.svg";
    const Result r = run_exact(with(c.args, {"--plot", svg}));
    EXPECT_EQ(r.status, c.status) << r.err;
    const ccm_exact_test::Svg doc = ccm_exact_test::read_svg(ccm_test::read_file(svg));
    ASSERT_TRUE(doc.well_formed) << doc.error;
    bool headline = false, note = false;
    for (const std::string& t : doc.texts) {
      headline = headline || t == c.headline;
      note = note || t == c.note;
    }
    EXPECT_TRUE(headline) << c.headline;
    EXPECT_TRUE(note) << c.note;
  }
}

// Text sizes are points on the page whatever its size; --font-scale
// multiplies them (the headline: 10 points; the SVG driver writes whole
// points). A page too small for two panels at that size gets smaller text,
// down to 0.7 of it.
TEST(Figure, FontScale) {
  if (!ccm_exact::plot_available()) GTEST_SKIP() << "built without PLplot";
  const struct {
    std::vector<std::string> args;
    double lo, hi;  // the largest font size
  } cases[] = {
      {{}, 10, 10},
      {{"--size", "13x9"}, 10, 10},
      {{"--size", "13x9", "--font-scale", "2"}, 20, 20},
      {{"--font-scale", "0.5", "--size", "3x2"}, 5, 5},
      {{"--size", "3.5x2.8"}, 7, 9},
      {{"--size", "1x1"}, 7, 7},
  };
  for (const auto& c : cases) {
    ccm_test::TempDir dir;
    const Result r = run_exact(with(with(kTiny, {"--plot", "f.svg"}), c.args), dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string raw = ccm_test::read_file(dir.path() + "/f.svg");
    const std::regex size(R"re(font-size="([0-9.]+)")re");
    double largest = 0;
    for (auto it = std::sregex_iterator(raw.begin(), raw.end(), size); it != std::sregex_iterator();
         ++it)
      largest = std::max(largest, std::stod((*it)[1]));
    const std::string what = c.args.empty() ? "default" : c.args.back();
    EXPECT_GE(largest, c.lo - 1) << what;
    EXPECT_LE(largest, c.hi + 1) << what;
  }
}

}  // namespace

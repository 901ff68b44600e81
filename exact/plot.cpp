#include "exact/plot.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#ifdef CCM_HAVE_PLPLOT
#include <plstream.h>
#endif

namespace ccm_exact {

#ifdef CCM_HAVE_PLPLOT

namespace {

// Colour map 0 of the figure: background, ink, grid, then one per curve.
enum Colour : PLINT { kPaper = 0, kInk = 1, kGrid = 2, kFirstCurve = 3 };
constexpr PLINT kRed[] = {255, 0, 215, 31, 214};
constexpr PLINT kGreen[] = {255, 0, 215, 90, 96};
constexpr PLINT kBlue[] = {255, 0, 215, 180, 24};
constexpr PLINT kCurveColours = 2;
// Residual markers: a filled and an open circle, so that both show where the
// two polynomials agree.
constexpr const char* kMarks[] = {"#[0x25cf]", "#[0x25cb]"};
constexpr PLFLT kMarkScales[] = {0.8, 1.3};
// Text height relative to PLplot's default.
constexpr PLFLT kTextScale = 0.8;
// The distance of the title's lines, in character heights: room for the
// descender of '_' above the next line.
constexpr PLFLT kTitleLine = 1.6;

// '#' starts a text escape; a literal one is written twice.
std::string plot_text(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '#') out += '#';
    out += ch;
  }
  return out;
}

struct Range {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  void add(double v) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  bool empty() const { return lo > hi; }
};

// Frames one panel: grid, box with ticks and numbers, axis labels.
// On a log axis (log_y) the values are decades; a tick marks each, a number
// every `label_step` of them.
void frame(plstream& pls, double x0, double x1, double y0, double y1, bool log_y, int label_step,
           const char* xlabel, const char* ylabel) {
  pls.wind(x0, x1, y0, y1);
  pls.col0(kGrid);
  pls.width(0.5);
  pls.box("g", 0.0, 0, "g", log_y ? 1.0 : 0.0, 0);
  pls.col0(kInk);
  pls.width(1.0);
  if (!log_y) {
    pls.box("bcnst", 0.0, 0, "bcnstv", 0.0, 0);
  } else {
    pls.box("bcnst", 0.0, 0, "bct", 1.0, 0);
    for (int d = static_cast<int>(std::ceil(y0)); d <= y1; ++d) {
      if (d % label_step != 0) continue;
      const std::string label = "10#u" + std::to_string(d) + "#d";
      pls.mtex("lv", 0.6, (d - y0) / (y1 - y0), 1.0, label.c_str());
    }
  }
  pls.mtex("b", 3.0, 0.5, 0.5, xlabel);
  pls.mtex("l", 5.0, 0.5, 0.5, ylabel);
}

void legend(plstream& pls, const std::vector<std::string>& labels, bool symbols, PLINT where) {
  const PLINT n = static_cast<PLINT>(labels.size());
  std::vector<PLINT> opts(n, PL_LEGEND_LINE | (symbols ? PL_LEGEND_SYMBOL : 0));
  std::vector<PLINT> colours(n), styles(n), numbers(n, 1), ink(n, kInk);
  std::vector<PLFLT> widths(n, 1.6), scales(n);
  std::vector<const char*> texts(n), marks(n);
  for (PLINT i = 0; i < n; ++i) {
    colours[i] = kFirstCurve + i % kCurveColours;
    styles[i] = 1 + i;
    scales[i] = 0.75 * kMarkScales[i % kCurveColours];
    texts[i] = labels[i].c_str();
    marks[i] = kMarks[i % kCurveColours];
  }
  PLFLT w = 0, h = 0;
  pls.legend(&w, &h, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX,
             where | PL_POSITION_INSIDE | PL_POSITION_VIEWPORT, 0.02, 0.03, 0.08, kPaper, kInk, 1,
             0, 0, n, opts.data(), 1.0, 0.9, 2.0, 0.0, ink.data(), texts.data(), nullptr, nullptr,
             nullptr, nullptr, colours.data(), styles.data(), widths.data(), colours.data(),
             scales.data(), numbers.data(), marks.data());
}

// The title over the page: split at the comma nearest the middle when it is
// too long for one line, and made smaller when even that does not fit.
void title(plstream& pls, const std::string& text) {
  PLFLT def = 0, height = 0, xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  pls.gchr(def, height);
  pls.gspa(xmin, xmax, ymin, ymax);
  const double room = 0.92 * (xmax - xmin) / (0.72 * height);  // characters in a line
  std::vector<std::string> lines{text};
  if (static_cast<double>(text.size()) > room) {
    std::size_t best = std::string::npos;
    for (std::size_t at = text.find(", "); at != std::string::npos; at = text.find(", ", at + 1)) {
      const auto off = [&](std::size_t p) {
        return p > text.size() / 2 ? p - text.size() / 2 : text.size() / 2 - p;
      };
      if (best == std::string::npos || off(at) < off(best)) best = at;
    }
    if (best != std::string::npos) lines = {text.substr(0, best + 1), text.substr(best + 2)};
  }
  std::size_t longest = 0;
  for (const std::string& line : lines)
    longest = std::max(longest, line.size());
  const double scale = std::min(1.0, room / static_cast<double>(longest));
  pls.schr(0, kTextScale * scale);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double disp = 1.0 - kTitleLine * static_cast<double>(i);
    pls.mtex("t", disp - kTitleLine * (1 - static_cast<double>(lines.size())), 0.5, 0.5,
             plot_text(lines[i]).c_str());
  }
  pls.schr(0, kTextScale);
}

}  // namespace

bool plot_available() {
  return true;
}

bool svg_complete(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.seekg(0, std::ios::end)) return false;
  const std::streamoff size = in.tellg();
  const std::streamoff tail = std::min<std::streamoff>(size, 64);
  std::string last(static_cast<std::size_t>(tail), '\0');
  if (!in.seekg(size - tail) || !in.read(last.data(), tail)) return false;
  const std::size_t end = last.find_last_not_of(" \t\r\n");
  return end != std::string::npos && end >= 5 && last.compare(end - 5, 6, "</svg>") == 0;
}

std::string draw_check_plot(const std::string& path, const PlotData& data) {
  Range xs, us, rs;
  for (const PlotCurve& c : data.curves) {
    for (double v : c.x)
      xs.add(v);
    for (double v : c.u)
      us.add(v);
    for (double v : c.res)
      if (v != 0) rs.add(std::log10(std::fabs(v)));
  }
  if (xs.empty() || us.empty()) return "nothing to draw";
  if (rs.empty()) rs.add(0);

  // The u panel gets a twentieth of its range as margin; the residual panel
  // a fortieth (at least half a decade), out to whole decades.
  double umargin = (us.hi - us.lo) / 20;
  if (umargin == 0) umargin = std::max(std::fabs(us.hi) / 20, 1.0);
  const double rmargin = std::max(0.5, (rs.hi - rs.lo) / 40);
  const double rlo = std::floor(rs.lo - rmargin);
  const double rhi = std::ceil(rs.hi + rmargin);

  {
    plstream pls;
    pls.sdev("svg");
    pls.sfnam(path.c_str());
    pls.spage(0, 0, 800, 900, 0, 0);
    pls.scmap0(kRed, kGreen, kBlue, static_cast<PLINT>(std::size(kRed)));
    pls.init();
    pls.adv(0);
    pls.schr(0, kTextScale);

    // The title goes in the strip above the top panel.
    pls.col0(kInk);
    pls.vpor(0.0, 1.0, 0.0, 0.955);
    title(pls, data.title);
    pls.vpor(0.13, 0.96, 0.56, 0.90);
    frame(pls, xs.lo, xs.hi, us.lo - umargin, us.hi + umargin, false, 1, "x", "u(x)");
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < data.curves.size(); ++i) {
      const PlotCurve& c = data.curves[i];
      pls.col0(kFirstCurve + static_cast<PLINT>(i) % kCurveColours);
      pls.lsty(1 + static_cast<PLINT>(i));
      pls.width(1.6);
      pls.line(static_cast<PLINT>(c.x.size()), c.x.data(), c.u.data());
      labels.push_back(plot_text(c.label));
    }
    pls.lsty(1);
    pls.width(1.0);
    legend(pls, labels, false, PL_POSITION_TOP | PL_POSITION_RIGHT);

    pls.col0(kInk);
    pls.vpor(0.13, 0.96, 0.07, 0.45);
    frame(pls, xs.lo, xs.hi, rlo, rhi, true,
          static_cast<int>(std::max(1.0, std::ceil((rhi - rlo) / 8))), "x",
          data.lower_label.c_str());
    for (std::size_t i = 0; i < data.curves.size(); ++i) {
      const PlotCurve& c = data.curves[i];
      std::vector<PLFLT> x, y;
      for (std::size_t k = 0; k < c.res.size(); ++k) {
        if (c.res[k] == 0 || !std::isfinite(c.res[k])) continue;
        x.push_back(c.xr[k]);
        y.push_back(std::log10(std::fabs(c.res[k])));
      }
      pls.col0(kFirstCurve + static_cast<PLINT>(i) % kCurveColours);
      pls.lsty(1 + static_cast<PLINT>(i));
      pls.width(1.6);
      pls.line(static_cast<PLINT>(x.size()), x.data(), y.data());
      pls.lsty(1);
      pls.schr(0, kTextScale * kMarkScales[i % kCurveColours]);
      pls.string(static_cast<PLINT>(x.size()), x.data(), y.data(), kMarks[i % kCurveColours]);
      pls.schr(0, kTextScale);
    }
    pls.width(1.0);
    legend(pls, labels, true, PL_POSITION_BOTTOM | PL_POSITION_LEFT);
  }  // the stream closes the file
  // PLplot does not report a failed write; a complete SVG ends with its root.
  if (!svg_complete(path)) return "the SVG file was not written in full";
  return {};
}

#else

bool plot_available() {
  return false;
}

std::string draw_check_plot(const std::string&, const PlotData&) {
  return kNoPlotting;
}

#endif

}  // namespace ccm_exact

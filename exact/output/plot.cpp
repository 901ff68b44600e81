#include "exact/output/plot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>

#include "exact/output/report.h"

#ifdef CCM_HAVE_PLPLOT
#include <plstream.h>
#endif

namespace ccm_exact {

std::optional<PlotFormat> plot_format(std::string_view path) {
  if (path == "-") return PlotFormat::svg;
  const std::size_t dot = path.find_last_of("./");
  if (dot == std::string_view::npos || path[dot] != '.') return std::nullopt;
  std::string ext;
  for (char ch : path.substr(dot + 1))
    ext += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (ext == "svg") return PlotFormat::svg;
  if (ext == "pdf") return PlotFormat::pdf;
  if (ext == "png") return PlotFormat::png;
  return std::nullopt;
}

const char* plot_device(PlotFormat format) {
  switch (format) {
    case PlotFormat::pdf:
      return "pdfcairo";
    case PlotFormat::png:
      return "pngcairo";
    case PlotFormat::svg:
      break;
  }
  return "svg";
}

bool plot_complete(const std::string& path, PlotFormat format) {
  std::ifstream in(path, std::ios::binary);
  if (!in.seekg(0, std::ios::end)) return false;
  const std::streamoff size = in.tellg();
  const std::streamoff tail = std::min<std::streamoff>(size, 64);
  std::string last(static_cast<std::size_t>(tail), '\0');
  if (!in.seekg(size - tail) || !in.read(last.data(), tail)) return false;
  if (format == PlotFormat::png) {
    // The IEND chunk: length 0, type, CRC.
    static const char kEnd[] = "\0\0\0\0IEND\xae\x42\x60\x82";
    const std::string end(kEnd, sizeof kEnd - 1);
    return last.size() >= end.size() &&
           last.compare(last.size() - end.size(), end.size(), end) == 0;
  }
  const std::string root = format == PlotFormat::pdf ? "%%EOF" : "</svg>";
  const std::size_t end = last.find_last_not_of(" \t\r\n");
  return end != std::string::npos && end + 1 >= root.size() &&
         last.compare(end + 1 - root.size(), root.size(), root) == 0;
}

std::string draw_check_plot(const std::string& path, const PlotData& data, PlotFormat format) {
  Figure figure;
  figure.model = data.title;
  Panel upper, lower;
  upper.x_label = lower.x_label = "x";
  upper.y_label = "u(x)";
  lower.y_label = data.lower_label;
  lower.log_y = true;
  lower.legend = Panel::Legend::below;
  for (std::size_t i = 0; i < data.curves.size(); ++i) {
    const PlotCurve& c = data.curves[i];
    Series line, points;
    line.name = points.name = c.label;
    line.colour = points.colour = static_cast<int>(i);
    line.x = c.x;
    line.y = c.u;
    points.style = Series::Style::points;
    points.x = c.xr;
    for (double v : c.res)
      points.y.push_back(std::fabs(v));
    upper.series.push_back(std::move(line));
    if (!points.x.empty()) lower.series.push_back(std::move(points));
  }
  figure.panels = {std::move(upper), std::move(lower)};
  return draw_figure(path, format, figure);
}

std::string plot_text(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '#') out += '#';
    out += ch;
  }
  return out;
}

#ifdef CCM_HAVE_PLPLOT

namespace {

// Colour map 0 of the figure: background, ink, grid, then one per series.
enum Colour : PLINT { kPaper = 0, kInk = 1, kGrid = 2, kFirstSeries = 3 };
constexpr PLINT kRed[] = {255, 0, 215, 31, 214, 44};
constexpr PLINT kGreen[] = {255, 0, 215, 90, 96, 160};
constexpr PLINT kBlue[] = {255, 0, 215, 180, 24, 44};
constexpr PLINT kSeriesColours = 3;
// Markers of measured points, one per colour, so that coinciding series
// still show; bounds are open downward triangles.
constexpr const char* kMarks[] = {"#[0x25cf]", "#[0x25cb]", "#[0x25a0]"};
constexpr PLFLT kMarkScales[] = {0.8, 1.3, 0.8};
constexpr const char* kBoundMark = "#[0x25bd]";
constexpr PLFLT kBoundScale = 1.0;
// Text heights relative to PLplot's default.
constexpr PLFLT kTextScale = 0.8;
constexpr PLFLT kHeadlineScale = 1.15;
// The distance of the title's lines, in character heights.
constexpr PLFLT kTitleLine = 1.7;
// Longest title line kept, and the digits its numbers keep.
constexpr std::size_t kTitleChars = 200;
constexpr int kTitleDigits = 12;

PLINT colour_of(int c) {
  return kFirstSeries + static_cast<PLINT>(c % kSeriesColours);
}

// The y value as drawn: its decade on a log axis (nothing for y <= 0).
std::optional<double> drawn_y(const Panel& panel, double y) {
  if (!std::isfinite(y)) return std::nullopt;
  if (!panel.log_y) return y;
  if (y <= 0) return std::nullopt;
  return std::log10(y);
}

// Frames one panel: grid, box with ticks and numbers, axis labels. On a log
// axis the values are decades: a tick and a label every `step` of them.
void frame(plstream& pls, const Range& x, double y0, double y1, const Panel& panel, int step) {
  pls.wind(x.lo, x.hi, y0, y1);
  pls.col0(kGrid);
  pls.width(0.5);
  pls.box("g", 0.0, 0, "g", panel.log_y ? step : 0.0, panel.log_y ? 1 : 0);
  pls.col0(kInk);
  pls.width(1.0);
  if (!panel.log_y) {
    pls.box("bcnst", 0.0, 0, "bcnstv", 0.0, 0);
  } else {
    pls.box("bcnst", 0.0, 0, "bct", step, 1);
    for (int d = static_cast<int>(std::ceil(y0)); d <= y1; ++d) {
      if (d % step != 0) continue;
      const std::string label = "10#u" + std::to_string(d) + "#d";
      pls.mtex("lv", 0.6, (d - y0) / (y1 - y0), 1.0, label.c_str());
    }
  }
  pls.mtex("b", 3.0, 0.5, 0.5, plot_text(panel.x_label).c_str());
  pls.mtex("l", 5.0, 0.5, 0.5, plot_text(panel.y_label).c_str());
}

// Draws the runs of consecutive drawable points of s as lines.
void joined(plstream& pls, const Panel& panel, const Series& s) {
  std::vector<PLFLT> x, y;
  const auto flush = [&] {
    if (x.size() > 1) pls.line(static_cast<PLINT>(x.size()), x.data(), y.data());
    x.clear();
    y.clear();
  };
  for (std::size_t k = 0; k < s.x.size() && k < s.y.size(); ++k) {
    const std::optional<double> v = drawn_y(panel, s.y[k]);
    if (!v || !std::isfinite(s.x[k])) {
      flush();
      continue;
    }
    x.push_back(s.x[k]);
    y.push_back(*v);
  }
  flush();
}

void draw_series(plstream& pls, const Panel& panel, const Series& s) {
  std::vector<PLFLT> x, y;
  for (std::size_t k = 0; k < s.x.size() && k < s.y.size(); ++k) {
    const std::optional<double> v = drawn_y(panel, s.y[k]);
    if (!v || !std::isfinite(s.x[k])) continue;
    x.push_back(s.x[k]);
    y.push_back(*v);
  }
  if (x.empty()) return;
  const PLINT n = static_cast<PLINT>(x.size());
  pls.col0(colour_of(s.colour));
  switch (s.style) {
    case Series::Style::line:
      pls.lsty(1 + s.colour % 2);
      pls.width(1.6);
      joined(pls, panel, s);
      break;
    case Series::Style::points:
      pls.lsty(1 + s.colour % 2);
      pls.width(1.0);
      joined(pls, panel, s);
      pls.schr(0, kTextScale * kMarkScales[s.colour % kSeriesColours]);
      pls.string(n, x.data(), y.data(), kMarks[s.colour % kSeriesColours]);
      break;
    case Series::Style::bounds:
      pls.schr(0, kTextScale * kBoundScale);
      pls.string(n, x.data(), y.data(), kBoundMark);
      break;
  }
  pls.lsty(1);
  pls.width(1.0);
  pls.schr(0, kTextScale);
}

// The legend of a panel, inside it: a short line and the series' marker in
// the middle of it, within the box.
void legend(plstream& pls, const Panel& panel) {
  const PLINT n = static_cast<PLINT>(panel.series.size());
  if (n == 0) return;
  std::vector<PLINT> opts(static_cast<std::size_t>(n)), colours(static_cast<std::size_t>(n)),
      styles(static_cast<std::size_t>(n)), numbers(static_cast<std::size_t>(n), 1),
      ink(static_cast<std::size_t>(n), kInk);
  std::vector<PLFLT> widths(static_cast<std::size_t>(n)), scales(static_cast<std::size_t>(n));
  std::vector<std::string> names(static_cast<std::size_t>(n));
  std::vector<const char*> texts(static_cast<std::size_t>(n)), marks(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < panel.series.size(); ++i) {
    const Series& s = panel.series[i];
    const int c = s.colour % kSeriesColours;
    opts[i] = s.style == Series::Style::line     ? PL_LEGEND_LINE
              : s.style == Series::Style::points ? PL_LEGEND_LINE | PL_LEGEND_SYMBOL
                                                 : PL_LEGEND_SYMBOL;
    colours[i] = colour_of(s.colour);
    styles[i] = 1 + s.colour % 2;
    widths[i] = s.style == Series::Style::line ? 1.6 : 1.0;
    scales[i] = 0.6 * (s.style == Series::Style::bounds ? kBoundScale : kMarkScales[c]);
    marks[i] = s.style == Series::Style::bounds ? kBoundMark : kMarks[c];
    names[i] = plot_text(s.name);
    texts[i] = names[i].c_str();
  }
  const bool below = panel.legend == Panel::Legend::below;
  const PLINT where =
      below ? PL_POSITION_BOTTOM | PL_POSITION_OUTSIDE | PL_POSITION_VIEWPORT
            : PL_POSITION_TOP | PL_POSITION_RIGHT | PL_POSITION_INSIDE | PL_POSITION_VIEWPORT;
  PLFLT w = 0, h = 0;
  pls.legend(&w, &h, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX, where, below ? 0.0 : 0.02,
             below ? 0.16 : 0.03, 0.07, kPaper, kInk, 1, 0, 0, n, opts.data(), 1.0, 0.8, 2.2, 0.0,
             ink.data(), texts.data(), nullptr, nullptr, nullptr, nullptr, colours.data(),
             styles.data(), widths.data(), colours.data(), scales.data(), numbers.data(),
             marks.data());
}

// The lines of a title text: split at the comma nearest the middle when it
// is longer than `room` characters.
std::vector<std::string> title_lines(const std::string& text, double room) {
  if (static_cast<double>(text.size()) <= room) return {text};
  std::size_t best = std::string::npos;
  const auto off = [&](std::size_t p) {
    return p > text.size() / 2 ? p - text.size() / 2 : text.size() / 2 - p;
  };
  for (std::size_t at = text.find(", "); at != std::string::npos; at = text.find(", ", at + 1)) {
    if (best == std::string::npos || off(at) < off(best)) best = at;
  }
  if (best == std::string::npos) return {text};
  return {text.substr(0, best + 1), text.substr(best + 2)};
}

// The headline over the page, and the model in smaller lines under it; each
// made smaller when it does not fit.
void titles(plstream& pls, const std::string& headline, const std::string& model) {
  PLFLT def = 0, height = 0, xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  pls.schr(0, kTextScale);
  pls.gchr(def, height);
  pls.gspa(xmin, xmax, ymin, ymax);
  const double room = 0.92 * (xmax - xmin) / (0.72 * height);  // characters in a line
  double disp = 0;
  const auto put = [&](const std::string& text, double scale) {
    const std::vector<std::string> lines = title_lines(text, room / scale);
    std::size_t longest = 0;
    for (const std::string& line : lines)
      longest = std::max(longest, line.size());
    const double fit = std::min(1.0, room / scale / static_cast<double>(longest));
    pls.schr(0, kTextScale * scale * fit);
    for (const std::string& line : lines) {
      pls.mtex("t", disp, 0.5, 0.5, plot_text(line).c_str());
      disp -= kTitleLine * scale * fit;
    }
  };
  // Below the page's top edge (mtex counts outward from it).
  disp = -1.6;
  if (!headline.empty()) put(short_title(headline, kTitleDigits, kTitleChars), kHeadlineScale);
  if (!model.empty()) put(short_title(model, kTitleDigits, kTitleChars), 0.9);
  pls.schr(0, kTextScale);
}

}  // namespace

bool plot_available() {
  return true;
}

std::string draw_figure(const std::string& path, PlotFormat format, const Figure& figure) {
  if (figure.panels.empty()) return "nothing to draw";
  {
    plstream pls;
    pls.sdev(plot_device(format));
    pls.sfnam(path.c_str());
    pls.spage(0, 0, 800, static_cast<PLINT>(300 + 300 * figure.panels.size()), 0, 0);
    pls.scmap0(kRed, kGreen, kBlue, static_cast<PLINT>(std::size(kRed)));
    pls.init();
    pls.adv(0);
    pls.schr(0, kTextScale);
    pls.col0(kInk);
    pls.vpor(0.0, 1.0, 0.0, 1.0);
    titles(pls, figure.headline, figure.model);

    // The panels share the height below the titles, each with room for its
    // x axis's numbers and label.
    const double top = 0.9, bottom = 0.03;
    const double each = (top - bottom) / static_cast<double>(figure.panels.size());
    for (std::size_t p = 0; p < figure.panels.size(); ++p) {
      const Panel& panel = figure.panels[p];
      Range xs, ys;
      for (const Series& s : panel.series) {
        for (double v : s.x)
          xs.add(v);
        for (double v : s.y) {
          if (const std::optional<double> d = drawn_y(panel, v)) ys.add(*d);
        }
      }
      if (xs.empty()) continue;
      if (ys.empty()) ys.add(0);
      double y0 = 0, y1 = 0;
      int step = 1;
      if (panel.log_y) {
        // A fortieth of the range as margin (at least half a decade), out to
        // whole decades; at most about eight labelled decades.
        const double margin = std::max(0.5, (ys.hi - ys.lo) / 40);
        y0 = std::floor(ys.lo - margin);
        y1 = std::ceil(ys.hi + margin);
        step = static_cast<int>(std::max(1.0, std::ceil((y1 - y0) / 8)));
      } else {
        double margin = (ys.hi - ys.lo) / 20;
        if (margin == 0) margin = std::max(std::fabs(ys.hi) / 20, 1.0);
        y0 = ys.lo - margin;
        y1 = ys.hi + margin;
      }
      // A legend under the axis takes a line of the panel's height per series.
      const double below = panel.legend == Panel::Legend::below
                               ? 0.03 + 0.025 * static_cast<double>(panel.series.size())
                               : 0.0;
      const double hi = top - each * static_cast<double>(p);
      pls.vpor(0.13, 0.96, hi - each + 0.07 + below, hi - 0.02);
      frame(pls, xs, y0, y1, panel, step);
      for (const Series& s : panel.series)
        draw_series(pls, panel, s);
      legend(pls, panel);
    }
  }  // the stream closes the file
  if (!plot_complete(path, format)) return "the figure's file was not written in full";
  return {};
}

#else

bool plot_available() {
  return false;
}

std::string draw_figure(const std::string&, PlotFormat, const Figure&) {
  return kNoPlotting;
}

#endif

}  // namespace ccm_exact

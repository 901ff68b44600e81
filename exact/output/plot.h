// Figures as SVG, PDF or PNG files: a small description (a headline, the
// model under it, panels stacked from top to bottom, each with named series
// on a linear or logarithmic axis) that one routine draws.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ccm_exact {

// One named set of points in a panel.
struct Series {
  enum class Style {
    line,    // joined by a line
    points,  // markers joined by a thin line: measured values
    bounds,  // open downward triangles, not joined: upper bounds only
  };
  std::string name;          // legend text, e.g. "certified (Arb)"
  std::vector<double> x, y;  // on a log axis only y > 0 is drawn; a NaN breaks the line
  Style style = Style::line;
  int colour = 0;  // 0, 1, ...: the figure's series colours, in turn
};

struct Panel {
  std::string x_label, y_label;
  bool log_y = false;  // y on a logarithmic scale, a label at each tick
  std::vector<Series> series;
  enum class Legend { top_right, below };  // inside the panel, or under its x axis
  Legend legend = Legend::top_right;
};

struct Figure {
  std::string headline;  // the title, e.g. "Residual of the functional equation"
  std::string model;     // the line under it, e.g. model_title(opt)
  std::vector<Panel> panels;
};

// The file formats, taken from the name's extension (any case); "-",
// standard output, carries SVG.
//   plot_format("u.svg") == svg, plot_format("u.PDF") == pdf, plot_format("u.gif") == nullopt
enum class PlotFormat { svg, pdf, png };
std::optional<PlotFormat> plot_format(std::string_view path);
// The extensions that plot_format accepts, for messages.
inline constexpr const char* kPlotFormats = ".svg, .pdf or .png";

// True when this build can draw (it was built with PLplot).
bool plot_available();
// Why a build that cannot draw does not.
inline constexpr const char* kNoPlotting = "this build cannot draw: it was built without PLplot";

// The PLplot device that writes a format: "svg" (text stays text), and the
// cairo drivers "pdfcairo" and "pngcairo".
//   plot_device(PlotFormat::png) == "pngcairo"
const char* plot_device(PlotFormat format);

// True when the file at `path` looks complete for its format: an SVG ends
// with its root, a PDF with %%EOF, a PNG with its IEND chunk. PLplot does
// not report a failed write.
//   plot_complete("check.svg", PlotFormat::svg) == true after a full draw
bool plot_complete(const std::string& path, PlotFormat format);

// Draws the figure into the file `path` (which may be a temporary name) in
// the given format, replacing its contents. Returns an empty string, or what
// went wrong in one line.
std::string draw_figure(const std::string& path, PlotFormat format, const Figure& figure);

// Curves of polynomials and their errors at points, as the figure of
// --equation hands them over: drawn by draw_figure, u(x) in the upper panel
// and the errors below on a logarithmic axis labelled lower_label.
struct PlotCurve {
  std::string label;            // legend text
  std::vector<double> x, u;     // the curve of u, drawn as a line
  std::vector<double> xr, res;  // the errors, drawn on a log scale as |res|
};
struct PlotData {
  std::string title;  // the model in one line
  std::vector<PlotCurve> curves;
  std::string lower_label = "|relative residual|";
};
//   draw_check_plot(f.writer_path(), data, PlotFormat::svg) -> ""
std::string draw_check_plot(const std::string& path, const PlotData& data,
                            PlotFormat format = PlotFormat::svg);

// Text as the plotting library draws it literally: '#' starts its escapes,
// so a literal one is written twice.
//   "u#1" -> "u##1"
std::string plot_text(const std::string& s);

// The range of the finite values added, for an axis.
//   Range r; r.add(1); r.add(NAN); r.add(3);   // r.lo == 1, r.hi == 3
struct Range {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  void add(double v) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  bool empty() const { return lo > hi; }
  // The range with a twentieth of its width on each side (a unit around a
  // single value, 0 to 1 when empty).
  Range padded() const {
    if (empty()) return {0, 1};
    double m = (hi - lo) / 20;
    if (m == 0) m = std::max(std::fabs(hi) / 20, 0.5);
    return {lo - m, hi + m};
  }
};

}  // namespace ccm_exact

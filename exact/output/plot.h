// Figures as SVG, PDF or PNG files: a small description (a headline, panels
// stacked from top to bottom, each with named series on a linear or
// logarithmic axis or a heat map, and a caption that says what was run)
// that one routine lays out on a page of a given size and draws.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exact/proof/model.h"

namespace ccm_exact {

// What the command line asks of every figure: the page in inches (a
// journal column by default) and a factor on every text size.
struct FigureRequest {
  double width = 6.5;
  double height = 4.5;
  double font_scale = 1;
};
inline constexpr double kFigureInchesMin = 1;
inline constexpr double kFigureInchesMax = 40;
inline constexpr double kFontScaleMin = 0.25;
inline constexpr double kFontScaleMax = 4;
// A PNG has this many pixels per inch of the page; SVG and PDF are sized
// in points (72 per inch).
inline constexpr int kPngPixelsPerInch = 200;

// Parses --size WxH (inches, each from kFigureInchesMin to kFigureInchesMax)
// and --font-scale F into *out. Return an empty string or the error in one
// line.
//   "6.5x4.5" -> width 6.5, height 4.5
//   "6.5"     -> "--size: expected WxH in inches, such as 6.5x4.5: 6.5"
std::string parse_figure_size(const std::string& text, FigureRequest* out);
std::string parse_font_scale(const std::string& text, FigureRequest* out);

// One named set of points in a panel, and how it is drawn.
struct Series {
  std::string name;            // legend text; empty: not in the legend
  std::vector<double> x, y;    // on a log axis only y > 0 is drawn; a NaN breaks the line
  std::vector<double> lo, hi;  // error bars from lo[k] to hi[k] (empty: none; NaN: none there)
  int colour = 0;              // the figure's series colours, in turn; kPale: a wide pale band
  double width = 1.2;          // of the line, in points; 0: the points are not joined
  int dash = 0;                // 0 solid, 1 dashed, 2 dotted, 3 dash-dot
  int mark = -1;               // a Mark, or -1: none
  double mark_size = 1;        // relative to the default
  int mark_every = 1;          // a mark at every k-th point only (a dense curve)
};

// The markers: distinct in shape as well as colour, so that coinciding
// series still show.
enum Mark : int {
  kDisc = 0,
  kCircle,
  kSquare,
  kOpenSquare,
  kTriangle,
  kOpenTriangleDown,  // an upper bound
  kDiamond,
  kCross,  // a failed point
  kMarkCount
};
inline constexpr int kPale = -1;  // Series::colour of a wide pale band under the others

// A heat map over a grid of points (x[i], y[j]) with z[i * y.size() + j]
// (NaN where unknown), shaded between the points and with contour lines;
// ring marks the points whose radius shows.
struct HeatMap {
  std::vector<double> x, y, z;
  std::vector<bool> ring;
  std::string z_label;
  bool log_z = false;  // z holds log10 of the values, labelled as powers of 10
};

struct Panel {
  std::string x_label, y_label;
  bool log_y = false;  // y on a logarithmic scale, labelled as powers of 10
  bool pad_x = false;  // a margin beyond the outermost x (points at the ends)
  std::vector<Series> series;
  std::optional<HeatMap> heat;  // instead of series
  std::string note;             // a short line over the panel, at its left
};

struct Figure {
  std::string headline;  // the title, e.g. "Residual of the functional equation"
  std::string caption;   // the run under the panels: every parameter, the mode, the digits
  std::vector<Panel> panels;
  bool share_x = true;  // the panels on one x range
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

// True when this build can write the format: it can draw and its PLplot
// has the format's device (PDF and PNG need the cairo driver).
bool plot_format_available(PlotFormat format);

// The PLplot device that writes a format: "svg", and the cairo drivers
// "pdfcairo" and "pngcairo".
//   plot_device(PlotFormat::png) == "pngcairo"
const char* plot_device(PlotFormat format);

// The page in the format's units: points for SVG and PDF, pixels for PNG
// (kPngPixelsPerInch per inch).
//   6.5 x 4.5 in: svg, pdf {468, 324}; png {1300, 900}
std::pair<int, int> page_units(const FigureRequest& request, PlotFormat format);

// True when the file at `path` looks complete for its format: an SVG ends
// with its root, a PDF with %%EOF, a PNG with its IEND chunk. PLplot does
// not report a failed write.
//   plot_complete("check.svg", PlotFormat::svg) == true after a full draw
bool plot_complete(const std::string& path, PlotFormat format);

// Draws the figure into the file `path` (which may be a temporary name) in
// the given format, replacing its contents; an SVG's text is then made
// plain (searchable) text. Returns an empty string, or what went wrong in
// one line.
std::string draw_figure(const std::string& path, PlotFormat format, const Figure& figure,
                        const FigureRequest& request = {});

// The text of an SVG with its character references of printable ASCII
// (other than <, > and &) written as the characters: PLplot's SVG driver
// writes every character of a text as one.
//   "<tspan>&#x67;&#x61;&#x6d;&#x3c;</tspan>" -> "<tspan>gam&#x3c;</tspan>"
std::string plain_svg_text(const std::string& svg);

// The model's part of a caption: the preset's name, every parameter as
// name=value (the short decimal; `replaced` gives the text written instead
// for a parameter, such as a swept one's range) and the density's pi.
//   "Model single: bet=0.99, G=1.001575, gam=2, S_bar=0.057, sig=0.004330127
//    (single-precision values), pi of the density single precision."
std::string model_caption(const Model& model,
                          const std::vector<std::pair<std::string, std::string>>& replaced = {});

// Curves of polynomials and their errors at points, as the figure of
// --equation hands them over: drawn by draw_figure, u(x) in the upper panel
// and the errors below on a logarithmic axis labelled lower_label. The
// last curve, the reference, is drawn as a wide pale band under the others,
// which are dashed and marked.
struct PlotCurve {
  std::string label;            // legend text
  std::vector<double> x, u;     // the curve of u
  std::vector<double> xr, res;  // the errors, drawn on a log scale as |res|
};
struct PlotData {
  std::string headline;
  std::string caption;
  std::vector<PlotCurve> curves;
  std::string lower_label = "|relative residual|";
};
//   draw_check_plot(f.writer_path(), data, PlotFormat::svg) -> ""
Figure check_plot_figure(const PlotData& data);
std::string draw_check_plot(const std::string& path, const PlotData& data,
                            PlotFormat format = PlotFormat::svg, const FigureRequest& request = {});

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

// Tick values of a linear axis over r, a step of 1, 2 or 5 times a power of
// 10 with at most `most` ticks, and their labels written plainly with as
// many decimals as the step needs (no common factor taken out).
//   {0.004, 0.01}, 7 -> 0.004, 0.005, ..., 0.01 labelled "0.004" ... "0.010"
struct Ticks {
  double step = 0;
  std::vector<double> at;
  std::vector<std::string> labels;
};
Ticks linear_ticks(const Range& r, int most);

}  // namespace ccm_exact

// The figure of a check: u(x) over the interval and |relative residual| on a
// logarithmic scale, one panel each, as an SVG file.
#pragma once

#include <string>
#include <vector>

namespace ccm_exact {

// One polynomial in the figure: its curve u(x) and its residuals.
struct PlotCurve {
  std::string label;            // legend text, e.g. "certified"
  std::vector<double> x, u;     // the curve of u, drawn as a line
  std::vector<double> xr, res;  // the residuals, drawn on a log scale as |res|
};

struct PlotData {
  std::string title;                                // the model in one line
  std::vector<PlotCurve> curves;                    // at most 2 are told apart by colour
  std::string lower_label = "|relative residual|";  // the lower panel's y axis
};

// True when this build can draw (it was built with PLplot).
bool plot_available();
// Why a build that cannot draw does not.
inline constexpr const char* kNoPlotting = "this build cannot draw: it was built without PLplot";

// True when the file's last bytes close the <svg> element: PLplot does not
// report a failed write, and a complete SVG ends with its root.
//   svg_complete("check.svg") == true after a full draw
bool svg_complete(const std::string& path);

// Draws the figure into the file `path`, replacing its contents. Returns an
// empty string, or what went wrong in one line.
std::string draw_check_plot(const std::string& path, const PlotData& data);

}  // namespace ccm_exact

// The figure of a sweep: the quantity against the parameter (one axis); for
// two, a family of curves when one axis has few values, else a heat map
// with contour lines.
#pragma once

#include <string>
#include <vector>

#include "exact/output/plot.h"
#include "exact/output/sweep_text.h"

namespace ccm_exact {

// A ball's radius is drawn where it is at least this part of the range of
// the values drawn (of the value's magnitude when there is one value): as an
// error bar on a curve, as a ring at a point of the heat map. Below it the
// radius would not show at the figure's resolution.
constexpr double kVisibleRadius = 1e-3;

// A grid whose smaller axis has at most this many values is drawn as a
// family of curves (one per value of that axis, over the other).
constexpr std::size_t kMostCurves = 6;

// The figure of the rows of a sweep (failed sets as crosses).
Figure sweep_figure(const SweepRequest& req, const std::vector<SweepCells>& rows);

// Draws sweep_figure into the file `path`. Returns an empty string or what
// went wrong in one line; in a build without PLplot, kNoPlotting.
//   draw_sweep_plot("/tmp/gam.svg", PlotFormat::svg, request, cells) -> ""
std::string draw_sweep_plot(const std::string& path, PlotFormat format, const SweepRequest& req,
                            const std::vector<SweepCells>& rows, const FigureRequest& request = {});

}  // namespace ccm_exact

// The figure of a sweep as an SVG file: the quantity against the parameter
// (one axis), or a heat map over the grid (two axes).
#pragma once

#include <string>
#include <vector>

#include "exact/output/plot.h"
#include "exact/output/sweep_text.h"

namespace ccm_exact {

// A ball's radius is drawn where it is at least this part of the range of
// the values drawn (of the value's magnitude when there is one value): as an
// error bar on the curve, as a ring in a cell of the heat map. Below it the
// radius would not show at the figure's resolution.
constexpr double kVisibleRadius = 1e-3;

// Draws the rows of a sweep into the file `path` (a curve for one axis, a
// heat map for two; failed sets as crosses). Returns an empty string or
// what went wrong in one line; in a build without PLplot, kNoPlotting.
//   draw_sweep_plot("/tmp/gam.svg", PlotFormat::svg, request, cells) -> ""
std::string draw_sweep_plot(const std::string& path, PlotFormat format, const SweepRequest& req,
                            const std::vector<SweepCells>& rows);

}  // namespace ccm_exact

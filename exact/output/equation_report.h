// What --equation writes: the report of u* to D proven digits, its CSV and
// the data of its figure.
#pragma once

#include <string>
#include <vector>

#include "exact/api/exact.h"
#include "exact/output/plot.h"
#include "exact/output/run_json.h"

namespace ccm_exact {

// The table's points: x_i = -0.24 + 0.48 i / (k - 1), written with at most
// 15 significant digits, and that written decimal as the exact point.
//   k = 3: "-0.24", "0", "0.24"
struct TablePoint {
  std::string text;
  Ball x;
};
std::vector<TablePoint> table_points(int k, slong prec);

// The report on standard output: the model, the degree, the proven bound,
// u*(0), u*(x) at `points` points of [-0.24, 0.24] with radii, and the
// Taylor coefficients at 0 of u* (proven digits only) beside those of the
// polynomial found.
//   contains "u*(0) = 8.5007059247844354026e+01" for the built-in model
std::string equation_report_text(const Model& model, const UStar& ustar, int points);

// The lines of the report that give the two bounds of which the proven one
// is the smaller: the defect bound through v2 and the contraction bound.
//   "  |v2 - v| + |v2 - exp(-gam x) - K3 W[v2]| / (1 - |K3|) <= ..."
std::string equation_bounds_text(const EquationSolution& sol);

// The document of --equation --json: json_head's fields (mode "equation",
// the command line argv), then the digits
// (proven, and asked), the degree and whether it was given, the precision,
// the bounds as upper-bound strings (sup_bound, residual_sup, the
// contraction and the defect bound; null where not proven), the cover's
// pieces and terms, v2's degree and bounds, the table of u*(x) at `points`
// points and u*'s Taylor coefficients at 0, each as value and radius
// strings whose interval holds the number.
//   {"program": "cc_model_exact", ..., "sup_bound": "3.5e-20", ...}
// With w (--derivative), its fields (derivative_json_fields) before the
// table.
std::string equation_json_text(const CommandLine& argv, const Model& model, const GivenTexts& given,
                               const UStar& ustar, int points, const Sensitivity* w = nullptr);

// The CSV x,value,radius and the model's columns (kModelCsvHeader):
// [value - radius, value + radius] holds u*(x), the rounding of value to
// D + 3 digits included.
//   "x,value,radius,bet,G,gam,S_bar,sig,pi,model\n-0.24,...,single,single\n"
// With w (--derivative NAME), two columns more at the end, dustar_dNAME and
// dustar_dNAME_radius, of the same kind.
std::string equation_csv_text(const Model& model, const UStar& ustar, int points,
                              const Sensitivity* w = nullptr);

// The figure's curves: u* over the interval with the truncated system's
// polynomial and, for the built-in model, the printed one, and |u - u*| of
// those two at the table's points.
PlotData equation_plot_data(const Model& model, const UStar& ustar, const Solution& truncated,
                            int points);

}  // namespace ccm_exact

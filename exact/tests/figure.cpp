// Draws the figure of the check for the built-in model (single-precision pi)
// for the README, with the coefficients the run prints:
//   ccm_exact_check_figure OUT.svg
// The certified coefficients are not at hand here, so the figure shows the
// printed polynomial alone; the exact program draws both with --plot.
#include <arb.h>
#include <arb_poly.h>

#include <cstdio>
#include <vector>

#include "exact/normal.h"
#include "exact/plot.h"
#include "exact/tests/builtin_model.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.svg\n", argv[0]);
    return 2;
  }
  constexpr slong kPrec = 128;
  constexpr int kCurvePoints = 201, kPoints = 21;
  const ccm_exact::CheckModel model = ccm_exact_test::builtin_model(true, kPrec);
  const std::vector<double> printed = ccm_exact_test::printed_coefficients(CCM_GOLDEN_REPORT);
  const slong len = static_cast<slong>(printed.size());
  ccm_exact::BallVec u(len);
  for (slong j = 0; j < len; ++j)
    arb_set_d(u[j], printed[static_cast<std::size_t>(j)]);

  ccm_exact::PlotCurve curve;
  curve.label = "printed";
  ccm_exact::Ball x, ux, res;
  for (int i = 0; i < kCurvePoints; ++i) {
    arb_set_d(x, -0.25 + 0.5 * i / (kCurvePoints - 1));
    _arb_poly_evaluate(ux, u.data(), len, x, kPrec);
    curve.x.push_back(arf_get_d(arb_midref(x.get()), ARF_RND_NEAR));
    curve.u.push_back(arf_get_d(arb_midref(ux.get()), ARF_RND_NEAR));
  }
  for (int i = 0; i < kPoints; ++i) {
    arb_set_si(x, 12 * i - 6 * (kPoints - 1));
    arb_div_si(x, x, 25 * (kPoints - 1), kPrec);
    ccm_exact::relative_residual(res, ux, u.data(), len, x, model, kPrec);
    curve.xr.push_back(arf_get_d(arb_midref(x.get()), ARF_RND_NEAR));
    curve.res.push_back(arf_get_d(arb_midref(res.get()), ARF_RND_NEAR));
  }
  ccm_exact::PlotData data;
  data.title = model.title;
  data.curves.push_back(std::move(curve));
  const std::string error = ccm_exact::draw_check_plot(argv[1], data);
  if (!error.empty()) {
    std::fprintf(stderr, "ccm_exact_check_figure: %s\n", error.c_str());
    return 2;
  }
  return 0;
}

#include "exact/check.h"

#include <arb_poly.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "exact/console.h"
#include "exact/exit_status.h"
#include "exact/normal.h"
#include "exact/plot.h"

namespace ccm_exact {

namespace {

// Points on the curve of u in the figure, over the whole interval.
constexpr int kCurvePoints = 201;

// Significant digits at most: u and the residual in the table file, and both
// on standard output. Fewer are written when fewer are certified.
constexpr slong kFileDigitsU = kCheckDigitsU;
constexpr slong kFileDigitsResidual = kCheckDigitsResidual;
constexpr slong kShortDigitsU = 8;
constexpr slong kShortDigitsResidual = 3;

double ball_mid(const arb_t b) {
  return arf_get_d(arb_midref(b), ARF_RND_NEAR);
}

// x_i = -0.24 + 0.48 i / (k - 1) as an exact quotient.
void check_point(arb_t x, int i, int k, slong prec) {
  arb_set_si(x, 12 * static_cast<slong>(i) - 6 * static_cast<slong>(k - 1));
  arb_div_si(x, x, 25 * static_cast<slong>(k - 1), prec);
}

// One polynomial at one point.
struct Value {
  Ball u, residual;
};

struct Row {
  double x = 0;
  Value certified;
  std::optional<Value> printed;
};

std::string table_text(const std::vector<Row>& rows) {
  std::string out = "x,u,residual,u_printed,residual_printed\n";
  char x[32];
  for (const Row& row : rows) {
    std::snprintf(x, sizeof x, "%.15g", row.x);
    out += std::string(x) + "," + check_text(row.certified.u, kFileDigitsU) + "," +
           check_text(row.certified.residual, kFileDigitsResidual) + ",";
    if (row.printed) {
      out += check_text(row.printed->u, kFileDigitsU) + "," +
             check_text(row.printed->residual, kFileDigitsResidual);
    } else {
      out += ",";
    }
    out += "\n";
  }
  return out;
}

// printf into a string.
template <typename... Args>
void append(std::string& out, const char* format, Args... args) {
  char line[256];
  const int n = std::snprintf(line, sizeof line, format, args...);
  if (n > 0) out.append(line, std::min(static_cast<std::size_t>(n), sizeof line - 1));
}

std::string short_table_text(const std::vector<Row>& rows, bool with_printed) {
  std::string out;
  append(out, "%8s  %-14s %-10s", "x", "u", "residual");
  if (with_printed) append(out, "  %-14s %-10s", "u_printed", "residual_printed");
  out += "\n";
  for (const Row& row : rows) {
    append(out, "%8.4f  %-14s %-10s", row.x, check_text(row.certified.u, kShortDigitsU).c_str(),
           check_text(row.certified.residual, kShortDigitsResidual).c_str());
    if (row.printed) {
      append(out, "  %-14s %-10s", check_text(row.printed->u, kShortDigitsU).c_str(),
             check_text(row.printed->residual, kShortDigitsResidual).c_str());
    }
    out += "\n";
  }
  return out;
}

// The curve of u over [-r, r] and the residuals at the rows, for the figure:
// each residual as an upper bound on its magnitude.
PlotCurve plot_curve(const char* label, arb_srcptr u, slong len, const Scalars& model,
                     const std::vector<Row>& rows, bool printed, slong prec) {
  PlotCurve c;
  c.label = label;
  Ball x, ux;
  for (int i = 0; i < kCurvePoints; ++i) {
    arb_set_si(x, 2 * i - (kCurvePoints - 1));
    arb_div_si(x, x, kCurvePoints - 1, prec);
    arb_mul(x, x, model.r, prec);
    _arb_poly_evaluate(ux, u, len, x, prec);
    c.x.push_back(ball_mid(x));
    c.u.push_back(ball_mid(ux));
  }
  for (const Row& row : rows) {
    c.xr.push_back(row.x);
    c.res.push_back(abs_bound(printed ? row.printed->residual : row.certified.residual));
  }
  return c;
}

}  // namespace

std::string check_text(arb_srcptr b, slong digits) {
  char* s = arb_get_str(b, digits, ARB_STR_NO_RADIUS);
  std::string out(s);
  flint_free(s);
  return out;
}

// Where b holds 0 (a residual below what the balls of the coefficients
// resolve) its midpoint means nothing; the bound is what is known.
double abs_bound(arb_srcptr b) {
  Float t;
  arb_get_abs_ubound_arf(t, b, 53);
  return arf_get_d(t, ARF_RND_UP);
}

int run_check(const CheckRequest& request, const Scalars& model, const BallVec& certified,
              const std::vector<double>& printed, slong prec) {
  const int k = request.points;
  if (k < 2) {
    return fail(kExitBadRequest, "--points needs at least 2 points, not " + std::to_string(k));
  }
  if (certified.size() == 0) return fail(kExitBadRequest, "no coefficients to check");
  if (request.figure != nullptr && !plot_available())
    return fail(kExitBadRequest, "--plot " + request.figure->path() + ": " + kNoPlotting);

  BallVec printed_u(static_cast<slong>(printed.size()));
  for (std::size_t j = 0; j < printed.size(); ++j)
    arb_set_d(printed_u[static_cast<slong>(j)], printed[j]);

  std::vector<Row> rows(static_cast<std::size_t>(k));
  Ball x;
  for (int i = 0; i < k; ++i) {
    Row& row = rows[static_cast<std::size_t>(i)];
    check_point(x, i, k, prec);
    row.x = ball_mid(x);
    relative_residual(row.certified.residual, row.certified.u, certified.data(), certified.size(),
                      x, model, prec);
    if (!printed.empty()) {
      row.printed.emplace();
      relative_residual(row.printed->residual, row.printed->u, printed_u.data(), printed_u.size(),
                        x, model, prec);
    }
  }
  if (request.short_table) {
    if (const std::string error = write_stdout(short_table_text(rows, !printed.empty()));
        !error.empty()) {
      return fail(kExitOutputError, error);
    }
  }

  if (request.table != nullptr) {
    const std::string error = request.table->write(table_text(rows));
    if (!error.empty()) return fail(kExitFileError, error);
  }
  if (request.figure != nullptr) {
    PlotData data;
    data.title = request.title;
    data.curves.push_back(
        plot_curve("certified", certified.data(), certified.size(), model, rows, false, prec));
    if (!printed.empty()) {
      data.curves.push_back(
          plot_curve("printed", printed_u.data(), printed_u.size(), model, rows, true, prec));
    }
    const std::string error = draw_check_plot(request.figure->writer_path(), data);
    if (!error.empty()) {
      request.figure->discard();
      return fail(kExitFileError, "cannot draw " + request.figure->path() + ": " + error);
    }
  }
  // Neither file is put in place before both are written.
  for (OutputFile* f : {request.table, request.figure}) {
    if (f == nullptr) continue;
    const std::string error = f->commit();
    if (!error.empty()) return fail(kExitFileError, error);
  }
  return kExitDone;
}

}  // namespace ccm_exact

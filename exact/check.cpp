/*
 * Evaluates the relative residual of one or two coefficient vectors at evenly spaced points and
 * shows the results as a short table, a CSV text and a two-panel figure. run_check drives the
 * rest: it turns down bad requests before any evaluation, fills one Row per point, and builds the
 * tables and the residual panel from those rows. The curves of u are evaluated separately, from
 * the coefficients. The files arrive already open and are committed only after the last one is
 * written, so a deadline reached among the points returns before any output.
 */
#include "exact/check.h"

#include <arb_poly.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "exact/console.h"
#include "exact/exit_status.h"
#include "exact/normal.h"
#include "exact/plot.h"
#include "exact/progress.h"
#include "exact/report.h"
#include "exact/solve.h"

namespace ccm_exact {

namespace {

// Points on the curve of u in the figure, over the whole interval.
constexpr int kCurvePoints = 201;

// Significant digits at most: u and the residual in the table file, and both
// on standard output. Fewer are written when fewer are known.
constexpr slong kFileDigitsU = kCheckDigitsU;
constexpr slong kFileDigitsResidual = kCheckDigitsResidual;
constexpr slong kShortDigitsU = 8;
constexpr slong kShortDigitsResidual = 3;

// The figure's words.
constexpr const char* kHeadline =
    "Certified Taylor polynomial and the residual of the model's equation";
constexpr const char* kCertifiedName = "certified (Arb)";
constexpr const char* kPrintedName = "cc_model, double";
constexpr const char* kBoundSuffix = ": upper bound only";

// Drops the radius, so the result is for drawing and carries no error bound.
double ball_mid(const arb_t b) {
  return arf_get_d(arb_midref(b), ARF_RND_NEAR);
}

// An upper bound on |b| with two digits, rounded up.
std::string abs_bound_text(const arb_t b) {
  Float t;
  Rational q;
  // The bound is taken upward at 64 bits and then turned into a fraction exactly, so digits are
  // lost only in format_bound.
  arb_get_abs_ubound_arf(t, b, 64);
  // An infinite or NaN bound has no fraction to convert to.
  if (!arf_is_finite(t)) return "inf";
  arf_get_fmpq(q, t);
  return format_bound(q);
}

// x is the exact point rounded to a double for display; the residuals were evaluated at the exact
// one. printed stays empty when the run has no printed coefficients.
struct Row {
  double x = 0;
  Residual certified;
  std::optional<Residual> printed;
};

std::string table_text(const std::vector<Row>& rows) {
  std::string out =
      "x,u,residual,residual_bound,u_printed,residual_printed,residual_printed_bound\n";
  // Wide enough for "%.15g", which needs at most 22 characters: sign, point, 15 digits and an
  // exponent such as e-308.
  char x[32];
  for (const Row& row : rows) {
    std::snprintf(x, sizeof x, "%.15g", row.x);
    out += std::string(x) + "," + check_text(row.certified.u, kFileDigitsU) + "," +
           residual_text(row.certified, kFileDigitsResidual) + "," +
           abs_bound_text(row.certified.value) + ",";
    if (row.printed) {
      out += check_text(row.printed->u, kFileDigitsU) + "," +
             residual_text(*row.printed, kFileDigitsResidual) + "," +
             abs_bound_text(row.printed->value);
    } else {
      // The comma after the fourth field is already written, so two more give three empty fields
      // and the row keeps the header's seven columns.
      out += ",,";
    }
    out += "\n";
  }
  return out;
}

// The residual as the short table shows it: its digits, or "<=" and the bound.
std::string short_residual(const Residual& r) {
  if (r.known) return residual_text(r, kShortDigitsResidual);
  return "<=" + abs_bound_text(r.value);
}

// printf into a string.
template <typename... Args>
void append(std::string& out, const char* format, Args... args) {
  char line[256];
  // snprintf returns the length the whole text would have had, so a longer line is cut to the 255
  // characters that line really holds; a negative result, an error, appends nothing.
  const int n = std::snprintf(line, sizeof line, format, args...);
  if (n > 0) out.append(line, std::min(static_cast<std::size_t>(n), sizeof line - 1));
}

std::string short_table_text(const std::vector<Row>& rows, bool with_printed) {
  std::string out;
  append(out, "%8s  %-14s %-10s", "x", "u", "residual");
  if (with_printed) append(out, "  %-14s %-10s", "u_printed", "residual_printed");
  out += "\n";
  for (const Row& row : rows) {
    // The strings behind c_str() are temporaries; they live until the end of the full statement,
    // so append must finish with them here.
    append(out, "%8.4f  %-14s %-10s", row.x, check_text(row.certified.u, kShortDigitsU).c_str(),
           short_residual(row.certified).c_str());
    if (row.printed) {
      append(out, "  %-14s %-10s", check_text(row.printed->u, kShortDigitsU).c_str(),
             short_residual(*row.printed).c_str());
    }
    out += "\n";
  }
  return out;
}

// The curve of u at the midpoints of its coefficients over [-r, r].
Series u_curve(const char* name, int colour, arb_srcptr u, slong len, slong prec) {
  Series s;
  s.name = name;
  s.colour = colour;
  // Copies of the midpoints with radius zero: the coefficients' own radii do not widen the plotted
  // values.
  BallVec mid(len);
  for (slong k = 0; k < len; ++k)
    arb_set_arf(mid[k], arb_midref(u + k));
  Ball x, ux;
  for (int i = 0; i < kCurvePoints; ++i) {
    // x = (2i - 200) / 800, so i = 0 gives -1/4, i = 100 gives 0 and i = 200 gives 1/4: both ends
    // and the centre are hit.
    arb_set_si(x, 2 * i - (kCurvePoints - 1));
    arb_div_si(x, x, 4 * (kCurvePoints - 1), prec);  // r = 1/4
    _arb_poly_evaluate(ux, mid.data(), len, x, prec);
    s.x.push_back(ball_mid(x));
    s.y.push_back(ball_mid(ux));
  }
  return s;
}

// |residual| at the rows: the known values as points, the rest as bounds.
void residual_series(Panel& panel, const char* name, int colour, const std::vector<Row>& rows,
                     bool printed) {
  // Each row adds its x to both series but its value to only one of them, with NaN in the other,
  // so the two stay aligned by index.
  Series known, bounds;
  known.name = name;
  known.colour = colour;
  known.style = Series::Style::points;
  bounds.name = std::string(name) + kBoundSuffix;
  bounds.colour = colour;
  bounds.style = Series::Style::bounds;
  // A NaN in the other series at each row breaks the line of known values
  // where only a bound is known.
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  for (const Row& row : rows) {
    // With printed set, each row must hold a printed residual: the optional is read without a
    // test. run_check asks for this only when it filled them.
    const Residual& r = printed ? *row.printed : row.certified;
    known.x.push_back(row.x);
    bounds.x.push_back(row.x);
    known.y.push_back(r.known ? abs_bound(r.value) : kNone);
    bounds.y.push_back(r.known ? kNone : abs_bound(r.value));
  }
  // A series without one finite value is left out of the panel, for instance the bounds when the
  // residual is known at every row.
  const auto empty = [](const Series& s) {
    return std::none_of(s.y.begin(), s.y.end(), [](double v) { return std::isfinite(v); });
  };
  if (!empty(known)) panel.series.push_back(std::move(known));
  if (!empty(bounds)) panel.series.push_back(std::move(bounds));
}

}  // namespace

std::string check_text(arb_srcptr b, slong digits) {
  // The string is allocated by FLINT, so it is copied and then released with flint_free, not free
  // or delete.
  char* s = arb_get_str(b, digits, ARB_STR_NO_RADIUS);
  std::string out(s);
  flint_free(s);
  return out;
}

std::string residual_text(const Residual& r, slong digits) {
  if (!r.known) return "";
  // An exact zero is written without asking certified_digits, and as "0" it stays distinct from
  // the empty text of an unknown residual.
  if (arb_is_zero(r.value)) return "0";
  // The smaller count wins: with 6 digits asked for and 4 certified, 4 are written.
  return check_text(r.value, std::min(digits, certified_digits(r.value)));
}

// Where b holds 0 (a residual below what the balls of the coefficients
// resolve) its midpoint means nothing; the bound is what is known.
double abs_bound(arb_srcptr b) {
  Float t;
  // Both steps round upward. 53 bits already fit a double of normal size, and for a value too
  // small for one, ARF_RND_UP gives a tiny positive number instead of 0.
  arb_get_abs_ubound_arf(t, b, 53);
  return arf_get_d(t, ARF_RND_UP);
}

void check_point(Rational& x, int i, int k) {
  // The formula over one denominator: (12i - 6(k-1)) / (25(k-1)). For k = 21, i = 0 gives -120/500
  // = -6/25, i = 10 gives 0 and i = 20 gives 6/25. k must be at least 2, or the denominator is not
  // positive.
  fmpq_set_si(x, 12 * static_cast<slong>(i) - 6 * static_cast<slong>(k - 1),
              static_cast<ulong>(25 * (k - 1)));
}

int run_check(const CheckRequest& request, const ScalarsAt& scalars, const BallVec& certified,
              const std::vector<double>& printed, slong prec) {
  const int k = request.points;
  // check_point divides by k - 1, so this must come before the loop.
  if (k < 2) {
    return fail(kExitBadRequest, "--points needs at least 2 points, not " + std::to_string(k));
  }
  if (certified.size() == 0) return fail(kExitBadRequest, "no coefficients to check");
  // Settled before the evaluation, so that an unusable file extension is reported without the work
  // being done first.
  std::optional<PlotFormat> format;
  if (request.figure != nullptr) {
    if (!plot_available()) {
      return fail(kExitBadRequest, "--plot " + request.figure->path() + ": " + kNoPlotting);
    }
    format = plot_format(request.figure->path());
    if (!format) {
      return fail(kExitBadRequest, "--plot " + request.figure->path() +
                                       ": the format comes from the extension, " + kPlotFormats);
    }
  }
  // The factor 16 takes over above prec = 256: prec 128 gives 4096, prec 512 gives 8192.
  const slong max_prec = request.max_prec > 0 ? request.max_prec : std::max<slong>(16 * prec, 4096);

  // A double converts to a ball exactly, with radius zero, so the second residual belongs to the
  // printed numbers themselves.
  BallVec printed_u(static_cast<slong>(printed.size()));
  for (std::size_t j = 0; j < printed.size(); ++j)
    arb_set_d(printed_u[static_cast<slong>(j)], printed[j]);

  std::vector<Row> rows(static_cast<std::size_t>(k));
  Rational x;
  for (int i = 0; i < k; ++i) {
    if (request.deadline.reached()) {
      // The point named is the one about to start; the rows before it are dropped with the return.
      return fail(kExitTimeLimit, request.deadline.text() +
                                      " (--max-seconds) was reached in the check, at point " +
                                      std::to_string(i + 1) + " of " + std::to_string(k));
    }
    if (request.progress != nullptr) {
      request.progress->note("the check",
                             "point " + std::to_string(i + 1) + " of " + std::to_string(k));
    }
    Row& row = rows[static_cast<std::size_t>(i)];
    check_point(x, i, k);
    row.x = fmpq_get_d(x);
    // Both vectors are evaluated at the same exact x and with the same precision limits, so the
    // columns of a row can be compared.
    row.certified =
        relative_residual(certified.data(), certified.size(), x, scalars, prec, max_prec);
    if (!printed.empty()) {
      row.printed =
          relative_residual(printed_u.data(), printed_u.size(), x, scalars, prec, max_prec);
    }
  }
  // Standard output comes first: if it fails, the function returns before either file is written
  // or committed.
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
    Figure figure;
    figure.headline = kHeadline;
    figure.model = request.title;
    Panel u_panel, r_panel;
    u_panel.x_label = r_panel.x_label = "x";
    u_panel.y_label = "u(x)";
    r_panel.y_label = "|relative residual|";
    r_panel.log_y = true;
    r_panel.legend = Panel::Legend::below;
    // Colour 0 is the certified polynomial and colour 1 the printed one in both panels, so the
    // curves can be matched across them.
    u_panel.series.push_back(u_curve(kCertifiedName, 0, certified.data(), certified.size(), prec));
    residual_series(r_panel, kCertifiedName, 0, rows, false);
    if (!printed.empty()) {
      u_panel.series.push_back(u_curve(kPrintedName, 1, printed_u.data(), printed_u.size(), prec));
      residual_series(r_panel, kPrintedName, 1, rows, true);
    }
    figure.panels = {std::move(u_panel), std::move(r_panel)};
    // format holds a value here, because the checks at the top set it whenever a figure is
    // requested.
    const std::string error = draw_figure(request.figure->writer_path(), *format, figure);
    if (!error.empty()) {
      // The table may be written by now, but it is not committed on this path either.
      request.figure->discard();
      return fail(kExitFileError, "cannot draw " + request.figure->path() + ": " + error);
    }
  }
  // Neither file is put in place before both are written.
  for (OutputFile* f : {request.table, request.figure}) {
    // Either pointer may be null. The table is committed before the figure, so an error from the
    // figure comes after the table's commit.
    if (f == nullptr) continue;
    const std::string error = f->commit();
    if (!error.empty()) return fail(kExitFileError, error);
  }
  return kExitDone;
}

}  // namespace ccm_exact

#include "exact/output/check.h"

#include <arb_poly.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "exact/output/plot.h"
#include "exact/output/report.h"
#include "exact/proof/normal.h"
#include "exact/proof/solve.h"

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

double ball_mid(const arb_t b) {
  return arf_get_d(arb_midref(b), ARF_RND_NEAR);
}

// An upper bound on |b| with two digits, rounded up.
std::string abs_bound_text(const arb_t b) {
  Float t;
  Rational q;
  arb_get_abs_ubound_arf(t, b, 64);
  if (!arf_is_finite(t)) return "inf";
  arf_get_fmpq(q, t);
  return format_bound(q);
}

}  // namespace

std::string check_table_text(const std::vector<CheckRow>& rows, const Model* model) {
  const std::string fields = model != nullptr ? model_csv_fields(*model) : "";
  std::string out = "x,u,residual,residual_bound,u_printed,residual_printed,residual_printed_bound";
  if (model != nullptr) out += kModelCsvHeader;
  out += "\n";
  char x[32];
  for (const CheckRow& row : rows) {
    std::snprintf(x, sizeof x, "%.15g", row.x);
    out += std::string(x) + "," + check_text(row.certified.u, kFileDigitsU) + "," +
           residual_text(row.certified, kFileDigitsResidual) + "," +
           abs_bound_text(row.certified.value) + ",";
    if (row.printed) {
      out += check_text(row.printed->u, kFileDigitsU) + "," +
             residual_text(*row.printed, kFileDigitsResidual) + "," +
             abs_bound_text(row.printed->value);
    } else {
      out += ",,";
    }
    out += fields;
    out += "\n";
  }
  return out;
}

namespace {

// The residual as the short table shows it: its digits, or "<=" and the bound.
std::string short_residual(const Residual& r) {
  if (r.known) return residual_text(r, kShortDigitsResidual);
  return "<=" + abs_bound_text(r.value);
}

// printf into a string.
template <typename... Args>
void append(std::string& out, const char* format, Args... args) {
  char line[256];
  const int n = std::snprintf(line, sizeof line, format, args...);
  if (n > 0) out.append(line, std::min(static_cast<std::size_t>(n), sizeof line - 1));
}

}  // namespace

std::string check_short_table_text(const std::vector<CheckRow>& rows, bool with_printed) {
  std::string out;
  append(out, "%8s  %-14s %-10s", "x", "u", "residual");
  if (with_printed) append(out, "  %-14s %-10s", "u_printed", "residual_printed");
  out += "\n";
  for (const CheckRow& row : rows) {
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

namespace {

// The curve of u at the midpoints of its coefficients over [-r, r].
Series u_curve(const char* name, int colour, arb_srcptr u, slong len, slong prec) {
  Series s;
  s.name = name;
  s.colour = colour;
  s.dash = colour == 0 ? 0 : 1;
  s.width = 1.3;
  BallVec mid(len);
  for (slong k = 0; k < len; ++k)
    arb_set_arf(mid[k], arb_midref(u + k));
  Ball x, ux;
  for (int i = 0; i < kCurvePoints; ++i) {
    arb_set_si(x, 2 * i - (kCurvePoints - 1));
    arb_div_si(x, x, 4 * (kCurvePoints - 1), prec);  // r = 1/4
    _arb_poly_evaluate(ux, mid.data(), len, x, prec);
    s.x.push_back(ball_mid(x));
    s.y.push_back(ball_mid(ux));
  }
  return s;
}

// |residual| at the rows: the known values as points, the rest as bounds.
void residual_series(Panel& panel, const char* name, int colour, const std::vector<CheckRow>& rows,
                     bool printed) {
  Series known, bounds;
  known.name = name;
  known.colour = colour;
  known.width = 0.6;
  known.dash = printed ? 1 : 0;
  known.mark = printed ? kCircle : kDisc;
  bounds.name = std::string(name) + kBoundSuffix;
  bounds.colour = colour;
  bounds.width = 0;
  bounds.mark = kOpenTriangleDown;
  // A NaN in the other series at each row breaks the line of known values
  // where only a bound is known.
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  for (const CheckRow& row : rows) {
    const Residual& r = printed ? *row.printed : row.certified;
    known.x.push_back(row.x);
    bounds.x.push_back(row.x);
    known.y.push_back(r.known ? abs_bound(r.value) : kNone);
    bounds.y.push_back(r.known ? kNone : abs_bound(r.value));
  }
  const auto empty = [](const Series& s) {
    return std::none_of(s.y.begin(), s.y.end(), [](double v) { return std::isfinite(v); });
  };
  if (!empty(known)) panel.series.push_back(std::move(known));
  if (!empty(bounds)) panel.series.push_back(std::move(bounds));
}

}  // namespace

std::string check_text(arb_srcptr b, slong digits) {
  char* s = arb_get_str(b, digits, ARB_STR_NO_RADIUS);
  std::string out(s);
  flint_free(s);
  return out;
}

std::string residual_text(const Residual& r, slong digits) {
  if (!r.known) return "";
  if (arb_is_zero(r.value)) return "0";
  return check_text(r.value, std::min(digits, certified_digits(r.value)));
}

// Where b holds 0 (a residual below what the balls of the coefficients
// resolve) its midpoint means nothing; the bound is what is known.
double abs_bound(arb_srcptr b) {
  Float t;
  arb_get_abs_ubound_arf(t, b, 53);
  return arf_get_d(t, ARF_RND_UP);
}

std::string check_caption(const Model& model, const Solution& sol, bool with_printed) {
  std::string out = model_caption(model) +
                    " Mode: truncated system of order N=" + std::to_string(sol.U.size() - 1) +
                    " with series terms M=" + std::to_string(sol.terms) +
                    ". Digits: " + std::to_string(sol.digits) + ", certified at " +
                    std::to_string(sol.prec) + " bits.";
  if (with_printed) out += std::string(" ") + kPrintedName + ": the coefficients cc_model prints.";
  return out;
}

Figure check_figure(const std::vector<CheckRow>& rows, const BallVec& certified,
                    const BallVec& printed, const std::string& caption, slong prec) {
  Figure figure;
  figure.headline = kHeadline;
  figure.caption = caption;
  Panel u_panel, r_panel;
  u_panel.x_label = r_panel.x_label = "x";
  u_panel.y_label = "u(x)";
  r_panel.y_label = "|relative residual|";
  r_panel.log_y = true;
  u_panel.series.push_back(u_curve(kCertifiedName, 0, certified.data(), certified.size(), prec));
  residual_series(r_panel, kCertifiedName, 0, rows, false);
  if (printed.size() > 0) {
    u_panel.series.push_back(u_curve(kPrintedName, 1, printed.data(), printed.size(), prec));
    residual_series(r_panel, kPrintedName, 1, rows, true);
  }
  figure.panels = {std::move(u_panel), std::move(r_panel)};
  return figure;
}

}  // namespace ccm_exact

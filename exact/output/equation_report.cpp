/*
 * Renders a solved functional equation in four forms: a text report, a JSON document, CSV rows and
 * the data of a figure. The four writers take the proof record from ustar.proof(), place their
 * table on the points of table_points, and get u* there as a ball from equation_value at the
 * record's precision. The first three then turn the balls into decimal text with bounds rounded
 * up; the figure keeps plain doubles. Because the points are shared, the same count and precision
 * give the same x in all outputs. The functions return their result and write no file themselves.
 */
#include "exact/output/equation_report.h"

#include <arb_poly.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "exact/output/check.h"
#include "exact/output/plot.h"
#include "exact/output/printed.h"
#include "exact/output/report.h"
#include "exact/output/run_json.h"
#include "exact/output/sensitivity_report.h"
#include "exact/proof/bounds.h"
#include "exact/proof/decimal.h"

namespace ccm_exact {

namespace {

// Orders of the Taylor coefficients at 0 shown, and points of the curves.
constexpr slong kTaylorOrders = 51;
// An odd count puts a point on x = 0: i = 100 gives (200 - 200) / 200 = 0, and i = 0 and 200 give
// the two ends, -r and r.
constexpr int kCurvePoints = 201;
// Digits of a value in the CSV beyond D; the radius covers their rounding.
constexpr slong kCsvExtraDigits = 3;

// Pads on the right up to w bytes; a longer string comes back whole, so a wide value shifts its
// row rather than losing digits.
std::string left(std::string s, std::size_t w) {
  return s.size() < w ? s.append(w - s.size(), ' ') : s;
}
// Pads on the left, with the same rule for a string that is already too long.
std::string right(const std::string& s, std::size_t w) {
  return s.size() < w ? std::string(w - s.size(), ' ') + s : s;
}

// Digits of a scalar: D, or fewer when fewer are certified.
std::string scalar_text(arb_srcptr x, slong D) {
  const slong d = certified_digits(x);
  return format_value(x, d < D ? d : D);
}

// Text of an upper bound for a b that is not negative. The upper end of b becomes the radius of a
// ball around 0, so that format_radius, which rounds up to two digits, can write it: a b just
// above 1.13e-21 gives "1.2e-21".
std::string bound_text(arb_srcptr b) {
  Ball t;
  arb_set(t, b);
  // Rounded towards +infinity at 64 bits, so cutting the bound to fewer bits cannot make it
  // smaller than b. The radius of t is then cleared, since the upper end already contains it.
  arb_get_ubound_arf(arb_midref(t.get()), b, 64);
  mag_zero(arb_radref(t.get()));
  Ball z;
  arb_add_error(z, t);
  return format_radius(z);
}

}  // namespace

// degree2 > 0 means that a second collocant v2 was used, and pieces > 0 that the residual of v
// itself was bounded. The last line has no newline at its end, because the report's line() adds
// one.
std::string equation_bounds_text(const EquationSolution& sol) {
  std::string out;
  const std::string cover = " subintervals, Taylor series of up to ";
  if (sol.degree2 > 0) {
    out +=
        "  |v2 - v| + |v2 - exp(-gam x) - K3 W[v2]| / (1 - |K3|) <= " + bound_text(sol.difference) +
        " + " + bound_text(sol.residual2) + " / (1 - |K3|) = " + bound_text(sol.defect) + "\n";
    // The point count follows the larger of the two degrees because v2 - v is a polynomial of at
    // most that degree: degrees 40 and 60 give kBernsteinPoints * 61.
    out += "    (v2 the collocant of degree " + std::to_string(sol.degree2) + "; |v2 - v| from " +
           std::to_string(kBernsteinPoints * (std::max(sol.degree, sol.degree2) + 1)) +
           " points with Bernstein's inequality,\n";
    out += "    the residual on " + std::to_string(sol.pieces2) + cover +
           std::to_string(sol.terms2) + " terms with a Cauchy remainder)\n";
  } else {
  }
  if (sol.pieces > 0) {
    out += std::string(sol.degree2 > 0 ? "  and " : "  ") +
           "|v - exp(-gam x) - K3 W[v]| / (1 - |K3|) <= " + bound_text(sol.residual) +
           " / (1 - |K3|) = " + bound_text(sol.contraction) + "\n";
    out += "    (" + std::to_string(sol.pieces) + cover + std::to_string(sol.terms) +
           " terms with a Cauchy remainder)";
  } else {
    out += "  and |v - exp(-gam x) - K3 W[v]| / (1 - |K3|), not bounded";
  }
  return out;
}

// k must be at least 2, since k = 1 would divide 0 by 0.
std::vector<TablePoint> table_points(int k, slong prec) {
  std::vector<TablePoint> out(static_cast<std::size_t>(k));
  for (int i = 0; i < k; ++i) {
    // Equal to -0.24 + 0.48 i / (k - 1), but with whole numbers above and below the line, so the
    // middle point of an odd k is exactly 0 and not a rounding remnant. For k = 3 the quotients
    // are -12/50, 0/50 and 12/50.
    const double x = (12.0 * i - 6.0 * (k - 1)) / (25.0 * (k - 1));
    char buf[32];
    // The text is read back as a rational, so u* is evaluated at the decimal that the reader sees
    // and not at the nearby double: 0.24 has no exact double.
    std::snprintf(buf, sizeof buf, "%.15g", x);
    TablePoint& p = out[static_cast<std::size_t>(i)];
    p.text = buf;
    Rational q;
    parse_decimal(p.text, q);
    arb_set_fmpq(p.x, q, prec);
  }
  return out;
}

// Builds the report from the top down: model, bounds, u*(0), the table, then the Taylor
// coefficients.
std::string equation_report_text(const Model& model, const UStar& ustar_solution, int points) {
  const EquationSolution& sol = ustar_solution.proof();
  const slong D = sol.digits;
  const slong prec = sol.prec;
  std::string out;
  auto line = [&out](const std::string& s) { out += s + "\n"; };
  line("The solution u* of the model's functional equation, proven to " + std::to_string(D) +
       " digits");
  line("  u(x) = exp(-gam x) + K3 W[u](x) on -0.25 <= x <= 0.25");
  line("");
  out += parameters_text(model.params, sol.sc, sol.digits_asked);
  line(pi_text(model.pi));
  line("");
  Ball one_minus_k3;
  contraction_gap(one_minus_k3, sol.model.K3, prec);
  line("Polynomial v: a Chebyshev series of degree " + std::to_string(sol.degree) +
       " in x / 0.25, " + (sol.fixed_degree ? "given by --degree" : "chosen by the program"));
  // D can fall short of the digits asked when the degree was fixed; the note tells the reader that
  // this is the polynomial's limit.
  if (sol.fixed_degree && D < sol.digits_asked) {
    line("  (its bound proves " + std::to_string(D) + " of the " +
         std::to_string(sol.digits_asked) +
         " digits asked: with the degree given, that is what v gives, not a failure)");
  }
  line("Proven: |v(x) - u*(x)| <= " + bound_text(sol.bound) + " for every x in [-0.25, 0.25], " +
       (sol.degree2 > 0 ? "the smaller of"
                        : "the contraction bound (no finer collocant v2 within --max-degree)"));
  line(equation_bounds_text(sol));
  line("  with 1 - |K3| = " + format_value(one_minus_k3, 6) + ", at " + std::to_string(prec) +
       " bits" +
       (sol.prec2 > prec ? " (v2 and the cover at " + std::to_string(sol.prec2) + ")" : ""));
  if (sol.sign_change) {
    line("v changes sign on the interval: the digits are relative to the largest |u*|");
  }
  Ball x, u;
  arb_zero(x);
  equation_value(u, sol, x, prec);
  // With no certified digit, scalar_text would have nothing to show, so the value is written as
  // one digit with a radius that covers it.
  if (std::min(D, certified_digits(u)) >= 1) {
    line("u*(0) = " + scalar_text(u, D));
  } else {
    const Enclosure e = format_enclosure(u, 1);
    line("u*(0) = " + e.value + " +- " + e.radius + " (no digit proven)");
  }
  line("");

  // A value of D digits takes up to D + 6 characters: a sign, the point and an exponent such as
  // e+01 beside the digits. The seventh is to spare.
  const std::size_t width = static_cast<std::size_t>(D) + 7;
  line(right("x", 8) + "  " + left("u*(x)", width) + "  radius");
  for (const TablePoint& p : table_points(points, prec)) {
    equation_value(u, sol, p.x, prec);
    // Only the proven digits (fewer than D near a zero of u*), and a radius
    // that covers their rounding: [value - radius, value + radius] holds u*(x).
    const Enclosure e = format_enclosure(u, std::min(D, certified_digits(u)));
    line(right(p.text, 8) + "  " + right(e.value, width) + "  " + e.radius);
  }
  line("");

  line("Taylor coefficients at x = 0: of u*, proven (its digits, radius), and of the");
  line("polynomial v (all digits of v, not of u*)");
  line("order  " + left("u*, proven", width) + "  radius   " + "v");
  BallVec t, ustar;
  // Both calls fill orders 0 to 50, so t[k] and ustar[k] belong to the same power of x.
  ustar_solution.v_taylor(t, kTaylorOrders);
  ustar_solution.taylor(ustar, kTaylorOrders);
  for (slong k = 0; k < kTaylorOrders; ++k) {
    // The radius covers the rounding of the digits shown, as in the table.
    const slong d = certified_digits(ustar[k]);
    // The fallback for a ball too wide to certify a digit: its radius is still shown. Otherwise
    // the next step replaces both fields, with at most D digits: D = 20 and d = 12 show 12.
    Enclosure e{"no digit", format_radius(ustar[k])};
    if (d > 0) e = format_enclosure(ustar[k], d < D ? d : D);
    line(right(std::to_string(k), 5) + "  " + right(e.value, width) + "  " + left(e.radius, 7) +
         "  " + scalar_text(t[k], D));
  }
  return out;
}

// The document is put together by hand. The fields up to the table end in a comma, which is valid
// because "values" and "taylor" always follow; a new field belongs before them or needs its own
// comma.
std::string equation_json_text(const CommandLine& argv, const Model& model, const GivenTexts& given,
                               const UStar& ustar_solution, int points, const Sensitivity* w) {
  const EquationSolution& sol = ustar_solution.proof();
  const slong prec = sol.prec;
  const slong D = sol.digits;
  // An upper bound as a string, or null where none was proven.
  const auto bound = [](arb_srcptr b) {
    // JSON has no infinity or NaN, so a bound that is not finite becomes null, without quotes.
    return arb_is_finite(b) ? json_quote(bound_text(b)) : std::string("null");
  };
  std::string out = json_head("equation", argv, model, given, sol.sc);
  out += "  \"equation\": true,\n";
  out += "  \"r\": \"0.25\",\n";
  out += "  \"pi\": " + json_pi(model.pi) + ",\n";
  Ball one_minus_k3;
  contraction_gap(one_minus_k3, sol.model.K3, prec);
  out += "  \"one_minus_abs_K3\": " + json_ball(one_minus_k3) + ",\n";
  out += "  \"digits\": " + std::to_string(D) + ",\n";
  out += "  \"digits_asked\": " + std::to_string(sol.digits_asked) + ",\n";
  out += "  \"degree\": " + std::to_string(sol.degree) + ",\n";
  out += std::string("  \"degree_given\": ") + (sol.fixed_degree ? "true" : "false") + ",\n";
  out += "  \"precision_bits\": " + std::to_string(prec) + ",\n";
  out += std::string("  \"sign_change\": ") + (sol.sign_change ? "true" : "false") + ",\n";
  out += "  \"sup_bound\": " + bound(sol.bound) + ",\n";
  out += "  \"residual_sup\": " + bound(sol.residual) + ",\n";
  out += "  \"contraction_bound\": " + bound(sol.contraction) + ",\n";
  out += "  \"defect_bound\": " + bound(sol.defect) + ",\n";
  out += "  \"pieces\": " + std::to_string(sol.pieces) + ",\n";
  out += "  \"terms\": " + std::to_string(sol.terms) + ",\n";
  // The key "v2" is present in both cases, null when there is no second collocant, so a reader of
  // the JSON need not test for it.
  if (sol.degree2 > 0) {
    out += "  \"v2\": {\"degree\": " + std::to_string(sol.degree2) +
           ", \"difference_sup\": " + bound(sol.difference) +
           ", \"residual_sup\": " + bound(sol.residual2) +
           ", \"precision_bits\": " + std::to_string(sol.prec2) +
           ", \"pieces\": " + std::to_string(sol.pieces2) +
           ", \"terms\": " + std::to_string(sol.terms2) + "},\n";
  } else {
    out += "  \"v2\": null,\n";
  }

  // u*(x) at the table's points, as the report shows them.
  if (w != nullptr) out += derivative_json_fields(*w, points);
  out += "  \"values\": [";
  Ball u;
  // The comma goes before an entry, except the first, so that none trails the last one.
  bool first = true;
  for (const TablePoint& p : table_points(points, prec)) {
    equation_value(u, sol, p.x, prec);
    // At least one digit is asked for even where none is certified, and the radius then covers the
    // rounding: D = 20 with 12 certified shows 12 digits, with 0 certified it shows 1. The type is
    // spelled out because 1 is an int and std::max needs equal types.
    const Enclosure e = format_enclosure(u, std::max<slong>(1, std::min(D, certified_digits(u))));
    out += std::string(first ? "\n" : ",\n") + "    {\"x\": " + json_quote(p.text) +
           ", \"value\": " + json_quote(e.value) + ", \"radius\": " + json_quote(e.radius) + "}";
    first = false;
  }
  out += "\n  ],\n";

  // u*'s proven Taylor coefficients at 0 (at least one digit shown: value +-
  // radius holds the coefficient however wide the ball).
  out += "  \"taylor\": [";
  BallVec taylor;
  ustar_solution.taylor(taylor, kTaylorOrders);
  for (slong k = 0; k < kTaylorOrders; ++k) {
    const slong d = std::max<slong>(1, std::min(D, certified_digits(taylor[k])));
    const Enclosure e = format_enclosure(taylor[k], d);
    // "digits" is the count before it was raised to 1, so an entry below 1 tells that the digit
    // shown is not certified.
    out += std::string(k == 0 ? "\n" : ",\n") + "    {\"order\": " + std::to_string(k) +
           ", \"value\": " + json_quote(e.value) + ", \"radius\": " + json_quote(e.radius) +
           ", \"digits\": " + std::to_string(std::min(D, certified_digits(taylor[k]))) + "}";
  }
  // Closes the array and then the object that json_head opened.
  out += "\n  ]\n}\n";
  return out;
}

std::string equation_csv_text(const Model& model, const UStar& ustar_solution, int points,
                              const Sensitivity* w) {
  const EquationSolution& sol = ustar_solution.proof();
  const slong prec = sol.prec;
  // The model's columns are the same in all rows, so they are formatted once. Header and rows must
  // keep one order: x, value, radius, the model's fields, then the derivative's two columns.
  const std::string fields = model_csv_fields(model);
  std::string out = std::string("x,value,radius") + kModelCsvHeader;
  if (w != nullptr) {
    const std::string name = std::string("dustar_d") + w->parameter();
    out += ',';
    out += name;
    out += ',';
    out += name;
    out += "_radius";
  }
  out += "\n";
  Ball u, v, d, r;
  for (const TablePoint& p : table_points(points, prec)) {
    equation_value(u, sol, p.x, prec);
    // The radius is measured from the written text, not from the ball's midpoint. For D = 1 and u
    // close to 2/3, the text is "6.667e-01", the distance is 0.0000333... and the radius is
    // "3.4e-05".
    const std::string value = format_value(u, sol.digits + kCsvExtraDigits);
    Rational q;
    parse_decimal(value, q);
    // The 64 extra bits keep the error of converting the decimal well below the working precision.
    arb_set_fmpq(v, q, prec + 64);
    // Every u in the ball and the written value v: |u - v| <= radius.
    arb_sub(d, u, v, prec);
    // The bound must be taken before d is cleared: d is then reused as 0 +/- r, because
    // format_radius reads a ball's radius.
    abs_upper(r, d);
    arb_zero(d);
    arb_add_error(d, r);
    out += p.text + "," + value + "," + format_radius(d) + fields;
    if (w != nullptr) {
      out += ',';
      out += derivative_csv_cells(*w, p.x);
    }
    out += "\n";
  }
  return out;
}

// Evaluates the truncated polynomial, and the printed one where it applies, beside u*. order is
// the coefficient count less one, so truncated.U must not be empty.
PlotData equation_plot_data(const Model& model, const UStar& ustar_solution,
                            const Solution& truncated, int points) {
  const EquationSolution& sol = ustar_solution.proof();
  const slong prec = sol.prec;
  const slong order = truncated.U.size() - 1;
  std::vector<std::pair<std::string, BallVec>> polys;
  polys.emplace_back("truncated system N=" + std::to_string(order), BallVec());
  polys.back().second = BallVec(truncated.U.size());
  // Copies the coefficients, so the caller's solution stays as it was.
  _arb_vec_set(polys.back().second.data(), truncated.U.data(), truncated.U.size());
  if (printed_applies(model.params, order, truncated.terms)) {
    const std::vector<double> printed = printed_doubles();
    // A double converts to a ball exactly, with radius 0, so the curve is that of the printed
    // numbers themselves.
    BallVec p(static_cast<slong>(printed.size()));
    for (std::size_t j = 0; j < printed.size(); ++j)
      arb_set_d(p[static_cast<slong>(j)], printed[j]);
    polys.emplace_back("printed by cc_model", std::move(p));
  }

  PlotData data;
  // Headline and caption both depend on this one flag, so they mention the printed polynomial
  // exactly when its curve exists.
  const bool printed = polys.size() > 1;
  data.headline = std::string("u* of the equation beside the truncated system") +
                  (printed ? " and the printed polynomial" : "");
  data.caption =
      model_caption(model) + " Mode: the functional equation, u* within " +
      upper_bound_text(sol.bound) + " of v of degree " + std::to_string(sol.degree) +
      " on [-0.25, 0.25]; beside it the truncated system of order N=" + std::to_string(order) +
      " with series terms M=" + std::to_string(truncated.terms) + " (" +
      std::to_string(truncated.digits) + " digits)" +
      (printed ? " and the polynomial that cc_model prints" : "") +
      ". Digits: " + std::to_string(sol.digits) + " proven for u*.";
  data.lower_label = "|u(x) - u*(x)|";
  const std::vector<TablePoint> table = table_points(points, prec);
  Ball x, u, ustar, d;
  for (const auto& [label, coeffs] : polys) {
    PlotCurve c;
    c.label = label;
    for (int i = 0; i < kCurvePoints; ++i) {
      // Whole numbers up to the division, then scaled by r: the coefficients belong to powers of x
      // itself, not of x / r.
      arb_set_si(x, 2 * i - (kCurvePoints - 1));
      arb_div_si(x, x, kCurvePoints - 1, prec);
      arb_mul(x, x, sol.model.r, prec);
      _arb_poly_evaluate(u, coeffs.data(), coeffs.size(), x, prec);
      // The midpoint alone is enough for drawing; the ball's radius is dropped here.
      c.x.push_back(arf_get_d(arb_midref(x.get()), ARF_RND_NEAR));
      c.u.push_back(arf_get_d(arb_midref(u.get()), ARF_RND_NEAR));
    }
    // Differences are taken at the table's points, which stop at 0.24, while the curve runs to the
    // ends of the interval.
    for (const TablePoint& p : table) {
      _arb_poly_evaluate(u, coeffs.data(), coeffs.size(), p.x, prec);
      equation_value(ustar, sol, p.x, prec);
      arb_sub(d, u, ustar, prec);
      c.xr.push_back(arf_get_d(arb_midref(p.x.get()), ARF_RND_NEAR));
      c.res.push_back(abs_bound(d));
    }
    data.curves.push_back(std::move(c));
  }
  PlotCurve c;
  c.label = "u* (proven)";
  for (int i = 0; i < kCurvePoints; ++i) {
    arb_set_si(x, 2 * i - (kCurvePoints - 1));
    arb_div_si(x, x, kCurvePoints - 1, prec);
    arb_mul(x, x, sol.model.r, prec);
    equation_value(u, sol, x, prec);
    c.x.push_back(arf_get_d(arb_midref(x.get()), ARF_RND_NEAR));
    c.u.push_back(arf_get_d(arb_midref(u.get()), ARF_RND_NEAR));
  }
  // u* must be added last: check_plot_figure draws the last of several curves as the wide pale
  // reference band. Its xr and res stay empty, so it adds no series to the lower panel.
  data.curves.push_back(std::move(c));
  return data;
}

}  // namespace ccm_exact

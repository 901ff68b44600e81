/*
 * Formats two kinds of proven result as text, CSV and JSON: the derivative of u* in one parameter,
 * and an enclosure of u* that holds for a whole interval of one parameter. The Sensitivity and
 * UStarBox objects supply the stored bounds, and their enclose method is called at each point of
 * table_points. Derivatives are shown as value and radius, box results as a lower and an upper
 * double. The JSON functions return a fragment that ends in a comma, so it must stand inside an
 * open object with another field after it.
 */
#include "exact/output/sensitivity_report.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "exact/output/decimal_text.h"
#include "exact/output/equation_report.h"
#include "exact/output/report.h"
#include "exact/output/run_json.h"
#include "exact/proof/bounds.h"
#include "exact/proof/solve.h"

namespace ccm_exact {

namespace {

// A string longer than w is returned whole, so it shifts its row instead of losing digits.
std::string right(const std::string& s, std::size_t w) {
  return s.size() < w ? std::string(w - s.size(), ' ') + s : s;
}

// The proven digits of x, at most D, as value and radius.
Enclosure proven(arb_srcptr x, slong D) {
  // The next line keeps at least one digit even when x certifies none; the radius then shows how
  // little is known.
  const slong d = std::min(D, certified_digits(x));
  return format_enclosure(x, std::max<slong>(d, 1));
}

// The outward doubles of x as "lo,hi" with 17 significant digits.
std::string ends_text(arb_srcptr x, const char* separator) {
  // Seventeen significant digits read back as the same double, so the ends survive the trip
  // through text. Each takes at most 24 characters, which leaves 15 of the 64 bytes for the
  // separator and one for the terminator; the longest separator used here has 13.
  double lo = 0, hi = 0;
  outward_doubles(&lo, &hi, x);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g%s%.17g", lo, separator, hi);
  return buf;
}

}  // namespace

std::string derivative_report_text(const Sensitivity& w, int points) {
  const DerivativeSolution& d = w.proof();
  const std::string name = w.parameter();
  const slong D = d.digits;
  std::string out;
  auto line = [&out](const std::string& s) { out += s + "\n"; };
  line("The derivative du*/d" + name + ", proven to " + std::to_string(D) + " digits");
  // This is u = exp(-gam x) + K3 W[u] differentiated by the parameter. The product rule gives one
  // term for K3, one for W and one for u, and the last holds the unknown w again.
  line("  w = d exp(-gam x)/d" + name + " + K3' W[u*] + K3 W'[u*] + K3 W[w] (' = d/d" + name + ")");
  line("Polynomial v1: a Chebyshev series of degree " + std::to_string(d.degree) +
       " in x / 0.25, the derivative of the collocant");
  line("Proven: |v1(x) - du*/d" + name + "(x)| <= " + upper_bound_text(d.bound) +
       " for every x in [-0.25, 0.25],");
  // The first number is the |rho1| term; the second gathers the two terms that come from using v
  // in place of u*. The division needs |K3| < 1: at |K3| = 0.5 it doubles the sum.
  line("  (|rho1| + |K3'| |v - u*| + |K3| |W'[u* - v]|) / (1 - |K3|) <= (" +
       upper_bound_text(d.residual) + " + " + upper_bound_text(d.carried) + ") / (1 - |K3|)");
  line("  (rho1 on " + std::to_string(d.pieces) + " subintervals, Taylor series of up to " +
       std::to_string(d.terms) + " terms with a Cauchy remainder, at " + std::to_string(d.prec) +
       " bits)");
  // Close to a zero of the derivative a fixed absolute error is large beside the value, so digits
  // relative to the value itself could not be promised there.
  if (d.sign_change) {
    line("du*/d" + name +
         " may change sign on the interval: the digits are relative to its "
         "largest value");
  }
  Ball x, v;
  arb_zero(x);
  w.enclose(v, x);
  const Enclosure e0 = proven(v, D);
  line("du*/d" + name + "(0) = " + e0.value + " +- " + e0.radius);
  line("");
  // Room for D digits, a sign, a point and an exponent such as e+01, with one character to spare.
  const std::size_t width = static_cast<std::size_t>(D) + 7;
  line(right("x", 8) + "  " + right("du*/d" + name, width) + "  radius");
  for (const TablePoint& p : table_points(points, d.prec)) {
    w.enclose(v, p.x);
    const Enclosure e = proven(v, D);
    line(right(p.text, 8) + "  " + right(e.value, width) + "  " + e.radius);
  }
  return out;
}

std::string derivative_csv_cells(const Sensitivity& w, const arb_t x) {
  Ball v;
  w.enclose(v, x);
  // Up to three digits beyond digits() are written if they are certified: with digits() at 10, a
  // value certified to 12 gets 12 and one certified to 20 gets 13.
  const Enclosure e = proven(v, w.digits() + 3);
  return e.value + "," + e.radius;
}

std::string derivative_json_fields(const Sensitivity& w, int points) {
  const DerivativeSolution& d = w.proof();
  std::string out = "  \"derivative\": {\n";
  out += "    \"parameter\": " + json_quote(w.parameter()) + ",\n";
  out += "    \"digits\": " + std::to_string(d.digits) + ",\n";
  out += "    \"degree\": " + std::to_string(d.degree) + ",\n";
  out += "    \"precision_bits\": " + std::to_string(d.prec) + ",\n";
  out += "    \"sup_bound\": " + json_quote(upper_bound_text(d.bound)) + ",\n";
  out += "    \"residual_sup\": " + json_quote(upper_bound_text(d.residual)) + ",\n";
  out += "    \"carried_bound\": " + json_quote(upper_bound_text(d.carried)) + ",\n";
  out += "    \"pieces\": " + std::to_string(d.pieces) + ",\n";
  out += "    \"values\": [";
  Ball v;
  bool first = true;
  for (const TablePoint& p : table_points(points, d.prec)) {
    w.enclose(v, p.x);
    // A value may show more or fewer digits than the digits field states, so its accuracy is to be
    // read from its radius.
    const Enclosure e = proven(v, d.digits + 3);
    out += std::string(first ? "\n" : ",\n") + "      {\"x\": " + json_quote(p.text) +
           ", \"value\": " + json_quote(e.value) + ", \"radius\": " + json_quote(e.radius) + "}";
    first = false;
  }
  out += "\n    ]\n  },\n";
  return out;
}

std::string box_report_text(const Model& model, const UStarBox& box, int points) {
  const std::vector<BoxPiece>& pieces = box.pieces();
  // The box must have at least one piece, since front() is undefined on an empty vector. The
  // precision of this piece serves for the points of the whole table.
  const BoxPiece& first = pieces.front();
  const std::string name = box.parameter();
  const slong prec = first.centre.prec;
  Rational lo, hi;
  fmpq_set(lo, box.lo());
  fmpq_set(hi, box.hi());
  std::string out;
  auto line = [&out](const std::string& s) { out += s + "\n"; };
  line("The solution u* of the model's functional equation, proven for every " + name + " in [" +
       exact_decimal(lo) + ", " + exact_decimal(hi) + "]");
  line("  u(x) = exp(-gam x) + K3 W[u](x) on -0.25 <= x <= 0.25");
  line("");
  out += parameters_text(model.params, first.centre.sc, first.centre.digits_asked);
  line("  (" + name + " above is the centre of the box)");
  line(pi_text(model.pi));
  line("");
  line("The box is covered by " + std::to_string(pieces.size()) +
       (pieces.size() == 1 ? " piece" : " pieces") +
       "; on each, with p0 its centre, h its half-width, v and v1 the");
  line("proven polynomials of u* and du*/d" + name + " at p0, for every p in the piece");
  // v + (p - p0) v1 is a first-order expansion in the parameter, so the error has a part from each
  // residual and a second-order remainder. For the same L2, halving h quarters that remainder:
  // with L2 = 3, h = 0.1 gives 0.015 and h = 0.05 gives 0.00375. The |rho| term does not shrink
  // with h.
  line("  |u*(x; p) - v(x) - (p - p0) v1(x)| <= (|rho| + h |rho1| + h^2 L2 / 2) / (1 - |K3|)");
  line("with L2 a bound on the residual's second derivative in " + name +
       " and |K3| its largest value on the piece:");
  line("  piece                                       degree  bound     L2");
  for (const BoxPiece& p : pieces) {
    line("  [" + exact_decimal(p.lo) + ", " + exact_decimal(p.hi) + "]" +
         std::string(std::max<std::size_t>(
                         1, 42 - exact_decimal(p.lo).size() - exact_decimal(p.hi).size() - 4),
                     ' ') +
         right(std::to_string(p.centre.degree), 6) + "  " + upper_bound_text(p.bound) + "  " +
         upper_bound_text(p.second));
  }
  Ball x, u;
  arb_zero(x);
  box.enclose(u, x);
  // One enclosure at x = 0 covers the whole box, so its two ends bound u*(0) for every parameter
  // value in it.
  line("For every " + name + " in the box: " + ends_text(u, " <= u*(0) <= "));
  line("");
  line(right("x", 8) + "  " + right("lo", 24) + "  " + right("hi", 24));
  for (const TablePoint& p : table_points(points, prec)) {
    box.enclose(u, p.x);
    double a = 0, b = 0;
    outward_doubles(&a, &b, u);
    char buf[64];
    // Width 24 holds the longest double at 17 digits, such as -1.7976931348623157e+308, so the
    // columns stay under their headings. Two of them and the gap take 50 of the 64 bytes.
    std::snprintf(buf, sizeof buf, "%24.17g  %24.17g", a, b);
    line(right(p.text, 8) + "  " + buf);
  }
  return out;
}

std::string box_csv_text(const Model& model, const UStarBox& box, int points) {
  // The model's columns with the box's parameter as LO:HI.
  std::string fields;
  Rational lo, hi;
  fmpq_set(lo, box.lo());
  fmpq_set(hi, box.hi());
  for (const ParameterField& f : kParameterFields) {
    fields += ',';
    // The std::string makes this a comparison of characters, not of addresses. The colon keeps
    // both ends in one column, as in 0.9:0.99, so the columns still match kModelCsvHeader.
    fields += f.name == std::string(box.parameter()) ? exact_decimal(lo) + ":" + exact_decimal(hi)
                                                     : exact_decimal(model.params.*f.field);
  }
  fields += model.pi == Pi::single ? ",single," : ",exact,";
  fields += model_name(model);
  std::string out = std::string("x,lo,hi") + kModelCsvHeader + "\n";
  Ball u;
  for (const TablePoint& p : table_points(points, box.pieces().front().centre.prec)) {
    box.enclose(u, p.x);
    out += p.text + "," + ends_text(u, ",") + fields + "\n";
  }
  return out;
}

std::string box_json_fields(const UStarBox& box, int points) {
  Rational lo, hi;
  fmpq_set(lo, box.lo());
  fmpq_set(hi, box.hi());
  std::string out = "  \"box\": {\n";
  out += "    \"parameter\": " + json_quote(box.parameter()) + ",\n";
  out += "    \"lo\": " + json_quote(exact_decimal(lo)) + ",\n";
  out += "    \"hi\": " + json_quote(exact_decimal(hi)) + ",\n";
  out += "    \"pieces\": [";
  bool first = true;
  for (const BoxPiece& p : box.pieces()) {
    out += std::string(first ? "\n" : ",\n") + "      {\"lo\": " + json_quote(exact_decimal(p.lo)) +
           ", \"hi\": " + json_quote(exact_decimal(p.hi)) +
           ", \"degree\": " + std::to_string(p.centre.degree) +
           ", \"bound\": " + json_quote(upper_bound_text(p.bound)) +
           ", \"second_order\": " + json_quote(upper_bound_text(p.second)) + "}";
    first = false;
  }
  out += "\n    ],\n    \"values\": [";
  // Reset for the second array, which would otherwise begin with a comma.
  first = true;
  Ball u;
  for (const TablePoint& p : table_points(points, box.pieces().front().centre.prec)) {
    box.enclose(u, p.x);
    double a = 0, b = 0;
    outward_doubles(&a, &b, u);
    char buf[96];
    // With at most 24 characters for each number the text takes 66, which fits the 96 bytes.
    std::snprintf(buf, sizeof buf, "\"lo\": \"%.17g\", \"hi\": \"%.17g\"", a, b);
    out += std::string(first ? "\n" : ",\n") + "      {\"x\": " + json_quote(p.text) + ", " + buf +
           "}";
    first = false;
  }
  out += "\n    ]\n  },\n";
  return out;
}

}  // namespace ccm_exact

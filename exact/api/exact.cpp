/*
 * Checks requests, reads parameters as exact rationals, hands the work to the solvers and then
 * answers questions about what they proved. A solve call fills a result object; its enclose and
 * value methods first test that x lies in [-r, r] and then evaluate the stored solution at a
 * stored precision, without solving again. A sensitivity starts from a finished UStar. A sweep
 * over listed values turns each set index into a one-set request for solve_set, and run_sets
 * spreads the indices over threads. Failures come back as text, empty when there is none, or as a
 * Status with *why.
 */
#include "exact/api/exact.h"

#include <flint/flint.h>

#include <cmath>
#include <limits>
#include <new>

#include "exact/proof/decimal.h"
#include "exact/proof/residual_bound.h"

namespace ccm_exact {

namespace {

// Both ends are allowed: with the range 1 to 2000, 2000 gives an empty string and 2001 gives
// "--digits: must be from 1 to 2000: 2001".
std::string range_error(const char* option, slong value, slong lo, slong hi) {
  if (value >= lo && value <= hi) return "";
  return std::string(option) + ": must be from " + std::to_string(lo) + " to " +
         std::to_string(hi) + ": " + std::to_string(value);
}

}  // namespace

// The first field out of range is the one reported, since each later check runs only while e is
// empty. A terms of -1 means the default and skips its range check.
std::string request_error(const TruncatedRequest& r) {
  std::string e = range_error("--digits", r.digits, 1, kMaxDigits);
  if (e.empty()) e = range_error("--order", r.order, 0, kMaxOrder);
  if (e.empty() && r.terms != -1) e = range_error("--terms", r.terms, 0, kMaxTerms);
  if (e.empty()) e = range_error("--max-bits", r.max_bits, kMaxBitsLow, kMaxBitsHigh);
  return e;
}

std::string request_error(const EquationRequest& r) {
  std::string e = range_error("--digits", r.digits, 1, kMaxDigits);
  if (e.empty()) e = range_error("--max-degree", r.max_degree, 1, kMaxEquationDegree);
  if (e.empty()) e = range_error("--max-bits", r.max_prec, kMaxBitsLow, kMaxBitsHigh);
  return e;
}

std::string read_decimal(Rational& out, std::string_view name, std::string_view decimal) {
  // Tested before anything is parsed, so out keeps its value and decimal_error is never given a
  // NUL.
  if (decimal.find('\0') != std::string_view::npos) {
    return std::string(name) + ": not a decimal number: it holds a NUL character";
  }
  return decimal_error(out, std::string(name), std::string(decimal));
}

std::string set_parameter(Model& model, std::string_view name, std::string_view decimal) {
  const ParameterField* f = parameter_field(name);
  if (f == nullptr) {
    return "not a parameter (bet, G, gam, S_bar or sig): " + std::string(name);
  }
  // Parsed into a local first, so the model keeps its old value when the text is refused.
  Rational q;
  if (std::string error = read_decimal(q, name, decimal); !error.empty()) return error;
  fmpq_set(model.params.*f->field, q);
  return "";
}

void outward_doubles(double* lo, double* hi, arb_srcptr x) {
  if (!arb_is_finite(x)) {
    *lo = -std::numeric_limits<double>::infinity();
    *hi = std::numeric_limits<double>::infinity();
    return;
  }
  Float end;
  // Each end is taken exactly, so the only rounding is the conversion to double, down for the
  // lower end and up for the upper one.
  arb_get_lbound_arf(end, x, ARF_PREC_EXACT);
  *lo = arf_get_d(end, ARF_RND_FLOOR);
  arb_get_ubound_arf(end, x, ARF_PREC_EXACT);
  *hi = arf_get_d(end, ARF_RND_CEIL);
}

double nearest_double(const fmpq* q) {
  Float f;
  // Rounded once, at the double's 53 bits, then converted exactly (in the
  // normal range).
  arf_set_fmpq(f, q, 53, ARF_RND_NEAR);
  return arf_get_d(f, ARF_RND_NEAR);
}

// The union of -r and r is one ball that spans the whole interval. x is tested as a whole: a ball
// that reaches past the span fails even when its midpoint is inside.
bool UStar::covers(const arb_t x) const {
  Ball r;
  arb_set(r, sol_.model.r);
  arb_neg(r, r);
  arb_union(r, r, sol_.model.r, sol_.prec);  // [-r, r]
  return arb_contains(r, x) != 0;
}

bool UStar::enclose(arb_t out, const arb_t x) const {
  if (!covers(x)) return false;
  equation_value(out, sol_, x, sol_.prec);
  return true;
}

bool UStar::value(arb_t out, const arb_t x) const {
  if (!covers(x)) return false;
  chebyshev_value(out, sol_.a.data(), sol_.a.size(), x, sol_.model.r, sol_.prec);
  return true;
}

// Coefficient 0 is u*(0), which equation_value encloses as well. Both balls hold the same number,
// so their intersection still holds it and is no wider than either. The early return keeps out[0]
// from being read when no coefficient was asked for.
void UStar::taylor(BallVec& out, slong len) const {
  ustar_taylor(out, sol_, len, sol_.prec);
  if (len < 1) return;
  Ball zero, u;
  equation_value(u, sol_, zero, sol_.prec);
  arb_intersection(out[0], out[0], u, sol_.prec);
}

void UStar::v_taylor(BallVec& out, slong len) const {
  out = BallVec(len);
  Ball zero;
  chebyshev_taylor(out.data(), sol_.a.data(), sol_.a.size(), zero, sol_.model.r, len, sol_.prec);
}

Status solve_ustar(UStar& out, const Model& model, const EquationRequest& request,
                   std::string* why) {
  return solve_equation(out.sol_, model, request, why);
}

bool Sensitivity::covers(const arb_t x) const {
  Ball r;
  arb_neg(r, r_);
  arb_union(r, r, r_, d_.prec);
  return arb_contains(r, x) != 0;
}

bool Sensitivity::enclose(arb_t out, const arb_t x) const {
  if (!covers(x)) return false;
  derivative_value(out, d_, r_, x, d_.prec);
  return true;
}

Status solve_sensitivity(Sensitivity& out, const UStar& u, const Model& model,
                         std::string_view parameter, const EquationRequest& request,
                         std::string* why) {
  const ParameterField* field = parameter_field(parameter);
  if (field == nullptr) {
    if (why != nullptr)
      *why = "not a parameter (bet, G, gam, S_bar or sig): " + std::string(parameter);
    return Status::invalid;
  }
  // covers and enclose work from this copy of r, without needing u again.
  arb_set(out.r_, u.proof().model.r);
  return prove_derivative(out.d_, model, *field, request, &u.proof(), why);
}

// Before a successful solve there may be no pieces, and front() on an empty vector is undefined,
// so the answer is false. The first piece's r and precision serve for the whole box; enclose
// relies on this test before it calls front() itself.
bool UStarBox::covers(const arb_t x) const {
  if (pieces_.empty()) return false;
  const EquationSolution& c = pieces_.front().centre;
  Ball r;
  arb_neg(r, c.model.r);
  arb_union(r, r, c.model.r, c.prec);
  return arb_contains(r, x) != 0;
}

bool UStarBox::enclose(arb_t out, const arb_t x) const {
  if (!covers(x)) return false;
  cover_value(out, pieces_, x, pieces_.front().centre.prec);
  return true;
}

Status solve_ustar_box(UStarBox& out, const Model& model, const ParameterField& field,
                       const Rational& lo, const Rational& hi, const EquationRequest& request,
                       std::string* why) {
  // The field is kept by address and must outlive out, while lo and hi are copied. All three are
  // set before the proof, so they are filled in even when it fails.
  out.field_ = &field;
  fmpq_set(out.lo_, lo);
  fmpq_set(out.hi_, hi);
  return box_cover(out.pieces_, model, field, lo, hi, request, kMaxBoxPieces, why);
}

// Nothing is added unless every check passes. The repeated name is looked for before the limit of
// two, so with axes gam and sig a further "gam" is reported as "gam twice", not as one axis too
// many.
std::string add_listed_axis(std::vector<ListedAxis>& axes, const std::string& name,
                            std::vector<Rational> values) {
  if (parameter_field(name) == nullptr) {
    return "not a parameter (bet, G, gam, S_bar or sig): " + name;
  }
  for (const ListedAxis& a : axes) {
    if (a.name == name) return name + " twice";
  }
  if (axes.size() == 2) return "at most two parameters";
  if (values.empty()) return name + ": no values";
  if (static_cast<slong>(values.size()) > kMaxSweepCount) {
    return name + ": at most " + std::to_string(kMaxSweepCount) + " values, not " +
           std::to_string(values.size());
  }
  axes.push_back({name, std::move(values)});
  return "";
}

ListedAxis listed_axis(const SweepAxis& axis) {
  ListedAxis out{axis.name, {}};
  out.values.reserve(static_cast<std::size_t>(axis.count));
  for (slong k = 0; k < axis.count; ++k)
    axis_value(out.values.emplace_back(), axis, k);
  return out;
}

slong listed_size(const std::vector<ListedAxis>& axes) {
  // Starting at 1 makes the size of no axes 1. The bound noted below rests on the limits that
  // add_listed_axis keeps: two axes of at most kMaxSweepCount values.
  slong n = 1;
  for (const ListedAxis& a : axes)
    n *= static_cast<slong>(a.values.size());  // at most 100000^2: no overflow
  return n;
}

std::string listed_size_error(const std::vector<ListedAxis>& axes) {
  const slong n = listed_size(axes);
  if (n <= kMaxSweepSets) return "";
  return "at most " + std::to_string(kMaxSweepSets) + " parameter sets, not " + std::to_string(n);
}

std::string listed_boxes_error(const std::vector<ListedAxis>& axes) {
  if (axes.size() != 1) return "intervals: a sweep of one parameter only";
  const ListedAxis& a = axes[0];
  // Given a null buffer, fmpq_get_str allocates the string, which must go back through flint_free
  // once copied.
  const auto text = [](const fmpq* q) {
    char* c = fmpq_get_str(nullptr, 10, q);
    std::string out(c);
    flint_free(c);
    return out;
  };
  if (a.values.size() < 2) return "intervals: " + a.name + " needs at least two values";
  for (std::size_t k = 1; k < a.values.size(); ++k) {
    // Equal neighbours are refused too, as their box would have no width: 2, 3, 3 fails at k = 2.
    // The comparison is between exact rationals, so no rounding can hide or create a step.
    if (fmpq_cmp(a.values[k - 1], a.values[k]) >= 0) {
      return "intervals: the values of " + a.name + " must increase: " + text(a.values[k - 1]) +
             ", then " + text(a.values[k]);
    }
  }
  return "";
}

SweepRow solve_listed_set(const SweepRequest& request, const std::vector<ListedAxis>& axes,
                          slong i) {
  // The set as a sweep of its own: one axis of one value per listed axis,
  // so that solve_set fixes the values, solves and picks the quantity.
  SweepRequest one;
  // The request is copied field by field, leaving out its own axes. A field added to SweepRequest
  // has to be copied here as well, or the sets will run without the caller's value.
  copy_model(one.model, request.model);
  one.quantity = request.quantity;
  one.equation = request.equation;
  one.truncated.order = request.truncated.order;
  one.truncated.terms = request.truncated.terms;
  one.truncated.digits = request.truncated.digits;
  one.truncated.max_bits = request.truncated.max_bits;
  one.equation_request.digits = request.equation_request.digits;
  one.equation_request.max_degree = request.equation_request.max_degree;
  one.equation_request.max_prec = request.equation_request.max_prec;
  one.max_seconds = request.max_seconds;
  one.stop = request.stop;
  if (request.intervals && axes.size() == 1) {
    // box i: from value i to value i + 1
    one.intervals = true;
    // n values make n - 1 boxes, so i must be at most n - 2. With values 2, 3, 5, i = 1 is the box
    // from 3 to 5, and i = 2 would read past the end.
    SweepAxis& axis = one.axes.emplace_back();
    axis.name = axes[0].name;
    fmpq_set(axis.from, axes[0].values[static_cast<std::size_t>(i)]);
    fmpq_set(axis.to, axes[0].values[static_cast<std::size_t>(i) + 1]);
    axis.count = 1;
    return solve_set(one, 0);
  }
  // The index is split like a number with mixed digits, the last axis being the lowest. With
  // counts 2 and 3, i = 4 gives 4 % 3 = 1 for the last axis, leaves 4 / 3 = 1, and so gives 1 for
  // the first.
  slong rest = i;
  std::vector<slong> index(axes.size());
  for (std::size_t a = axes.size(); a-- > 0;) {
    const slong count = static_cast<slong>(axes[a].values.size());
    index[a] = rest % count;
    rest /= count;
  }
  for (std::size_t a = 0; a < axes.size(); ++a) {
    SweepAxis& axis = one.axes.emplace_back();
    axis.name = axes[a].name;
    // With both ends equal, the axis's single value is exactly the listed rational.
    fmpq_set(axis.from, axes[a].values[static_cast<std::size_t>(index[a])]);
    fmpq_set(axis.to, axis.from);
    axis.count = 1;
  }
  return solve_set(one, 0);
}

bool run_listed_sweep(const SweepRequest& request, const std::vector<ListedAxis>& axes,
                      const std::vector<slong>& sets, int jobs, const std::atomic<bool>* stop,
                      const std::function<void(slong, SweepRow&)>& emit) {
  // run_sets counts positions in sets, and the lambda turns position k into the set index stored
  // there: with sets {5, 2}, k = 0 solves set 5. It may run on several threads at once, which is
  // why solve_listed_set only reads the request and axes and builds a request of its own.
  return run_sets(
      static_cast<slong>(sets.size()), jobs, stop,
      [&](slong k) { return solve_listed_set(request, axes, sets[static_cast<std::size_t>(k)]); },
      emit);
}

}  // namespace ccm_exact

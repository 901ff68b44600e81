// The library of cc_model_exact: what the command line and the Python
// module call. Everything takes a model and a request and returns what it
// proved; nothing here reads options, writes files or prints.
//
//   ccm_exact::Model model;                          // the built-in parameters
//   ccm_exact::set_parameter(model, "gam", "3");     // gam = 3 exactly
//   ccm_exact::UStar u;
//   std::string why;
//   ccm_exact::EquationRequest request;              // 20 digits
//   if (ccm_exact::solve_ustar(u, model, request, &why) != ccm_exact::Status::ok) ...
//   ccm_exact::Ball x, y;
//   arb_set_d(x, 0.1);
//   u.enclose(y, x);                                 // y holds u*(0.1)
//
// The truncated system: solve_model (exact/proof/solve.h). The check of a
// polynomial against the equation: check_polynomials (exact/proof/check.h).
// Sweeps: solve_set and run_sweep (exact/sweep/sweep.h); over listed values
// (any rationals, not only evenly spaced): run_listed_sweep below.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exact/proof/ball.h"
#include "exact/proof/box.h"
#include "exact/proof/check.h"
#include "exact/proof/equation.h"
#include "exact/proof/model.h"
#include "exact/proof/sensitivity.h"
#include "exact/proof/solve.h"
#include "exact/sweep/sweep.h"

namespace ccm_exact {

// The ranges of a request that the library accepts.
constexpr slong kMaxDigits = 2000;                 // digits: 1 to this
constexpr slong kMaxOrder = 500;                   // order: 0 to this
constexpr slong kMaxTerms = 500;                   // terms: 0 to this (or -1, the default)
constexpr slong kMaxEquationDegree = 2000;         // max_degree: 1 to this
constexpr double kMaxSeconds = 1e9;                // a time limit: 0 to this many seconds
constexpr int kMaxJobs = 1024;                     // the threads of a sweep: 1 to this
constexpr slong kMaxTaylorLength = kMaxOrder + 1;  // UStar::taylor's len: 1 to this

// What is wrong with a request, named as the command line's options name
// it, or an empty string.
//   {.order = 501} -> "--order: must be from 0 to 500: 501"
std::string request_error(const TruncatedRequest& request);
std::string request_error(const EquationRequest& request);

// out = the exact rational that `decimal` writes, as --gam takes it
// (decimal_error). Returns an empty string or what is wrong, named `name`; a
// NUL character anywhere is refused, not taken as the end.
//   "0.99" -> 99/100, ""; "2x" -> "gam: not a decimal number: 2x"
std::string read_decimal(Rational& out, std::string_view name, std::string_view decimal);

// Sets the parameter `name` (bet, G, gam, S_bar or sig) of the model to the
// exact rational that `decimal` writes. Returns an empty string or what is
// wrong ("not a parameter", "not a decimal number"); the model's domain is
// checked by the solvers. `decimal` is read by read_decimal.
//   set_parameter(m, "bet", "0.99") -> m.params.bet == 99/100, ""
std::string set_parameter(Model& model, std::string_view name, std::string_view decimal);

// Doubles on either side of every number in x, rounded outward:
// *lo <= x <= *hi; -inf and +inf where x is not finite.
//   [85.0070592478443540 +/- 1.1e-22] -> the doubles just below and above
void outward_doubles(double* lo, double* hi, arb_srcptr x);

// q rounded to the nearest double, ties to even (+-inf beyond the range).
//   1/10 -> 0.1000000000000000055511151231257827
double nearest_double(const fmpq* q);

// The solution u* of the functional equation, proven: the polynomial v
// (exact Chebyshev coefficients in x / r), the bound on sup |v - u*| over
// [-r, r], the degree and precision of the proof. It encloses u*(x) at any
// point of [-r, r] and u*'s Taylor coefficients at 0 without solving again.
class UStar {
 public:
  const EquationSolution& proof() const { return sol_; }
  slong degree() const { return sol_.degree; }
  slong prec() const { return sol_.prec; }
  slong digits() const { return sol_.digits; }
  // An exact upper bound on sup |v - u*| over [-r, r].
  arb_srcptr bound() const { return sol_.bound; }
  // v's Chebyshev coefficients, exact numbers (balls of radius 0).
  const BallVec& chebyshev() const { return sol_.a; }

  // out = a ball that holds u*(x) for every x in the ball x. Returns false,
  // out untouched, when x is not inside [-r, r].
  //   x = 0 (built-in model): 85.0070592478443540... +/- 1.1e-22
  bool enclose(arb_t out, const arb_t x) const;

  // Whether every number in the ball x lies inside [-r, r].
  bool covers(const arb_t x) const;

  // out = v(x), the polynomial's own value (a ball as narrow as the working
  // precision gives; u*(x) lies within bound() of it). Returns false, out
  // untouched, when x is not inside [-r, r].
  bool value(arb_t out, const arb_t x) const;

  // The first len Taylor coefficients of u* at 0 as balls that hold them
  // (wide from some order on); coefficient 0 is also inside enclose(0).
  //   built-in model: [1] = -27.867...
  void taylor(BallVec& out, slong len) const;

  // The first len Taylor coefficients of v at 0 (of the polynomial, not of
  // u*), for a comparison.
  void v_taylor(BallVec& out, slong len) const;

 private:
  friend Status solve_ustar(UStar& out, const Model& model, const EquationRequest& request,
                            std::string* why);
  EquationSolution sol_;
};

// Proves u* to request.digits digits everywhere on [-r, r] (solve_equation):
// ok, invalid (outside the domain), refused (no contraction), capped or
// timeout, with *why on failure.
Status solve_ustar(UStar& out, const Model& model, const EquationRequest& request,
                   std::string* why);

// The derivative w* = du*/dp of u* in one basic parameter p, proven
// (exact/proof/sensitivity.h): the polynomial v1 (exact Chebyshev
// coefficients in x / r) and the bound on sup |v1 - w*| over [-r, r].
//   ccm_exact::Sensitivity w;
//   solve_sensitivity(w, u, model, "gam", request, &why);
//   w.enclose(y, x);   // y holds du*/dgam at x
class Sensitivity {
 public:
  const DerivativeSolution& proof() const { return d_; }
  const char* parameter() const { return d_.field != nullptr ? d_.field->name : ""; }
  slong degree() const { return d_.degree; }
  slong prec() const { return d_.prec; }
  slong digits() const { return d_.digits; }
  // An exact upper bound on sup |v1 - w*| over [-r, r].
  arb_srcptr bound() const { return d_.bound; }
  const BallVec& chebyshev() const { return d_.a; }

  // Whether every number in the ball x lies inside [-r, r].
  bool covers(const arb_t x) const;

  // out = a ball that holds w*(x) for every x in the ball x. Returns false,
  // out untouched, when x is not inside [-r, r].
  //   x = 0, gam (built-in model): -9.0936164681037615908... +/- 1e-21 or less
  bool enclose(arb_t out, const arb_t x) const;

 private:
  friend Status solve_sensitivity(Sensitivity& out, const UStar& u, const Model& model,
                                  std::string_view parameter, const EquationRequest& request,
                                  std::string* why);
  DerivativeSolution d_;
  Ball r_;
};

// Proves du*/dp for p = parameter to request.digits digits (its caps and
// deadline as for u*), from u, a proof of u* of the same model. Where u's
// bound is too coarse for those digits (about 1 - |K3| times them), u* is
// proven again, to 3 and then 6 digits more, for the derivative alone.
// Returns ok, invalid (not a parameter, or p cannot move within the
// model's domain), capped or timeout, with *why on failure.
Status solve_sensitivity(Sensitivity& out, const UStar& u, const Model& model,
                         std::string_view parameter, const EquationRequest& request,
                         std::string* why);

// u* proven for every value of one basic parameter in a box [lo, hi]
// (exact/proof/box.h): the box covered by pieces, each with the proofs at
// its centre and a bound over it.
//   ccm_exact::UStarBox b;
//   solve_ustar_box(b, model, *parameter_field("gam"), lo, hi, request, &why);
//   b.enclose(y, x);   // y holds u*(x; gam) for every gam in [lo, hi]
class UStarBox {
 public:
  const std::vector<BoxPiece>& pieces() const { return pieces_; }
  const char* parameter() const { return field_ != nullptr ? field_->name : ""; }
  const fmpq* lo() const { return lo_; }
  const fmpq* hi() const { return hi_; }

  // Whether every number in the ball x lies inside [-r, r].
  bool covers(const arb_t x) const;

  // out = a ball that holds u*(x; p) for every p in the box and every x in
  // the ball x. Returns false, out untouched, when x is not inside [-r, r].
  bool enclose(arb_t out, const arb_t x) const;

 private:
  friend Status solve_ustar_box(UStarBox& out, const Model& model, const ParameterField& field,
                                const Rational& lo, const Rational& hi,
                                const EquationRequest& request, std::string* why);
  std::vector<BoxPiece> pieces_;
  const ParameterField* field_ = nullptr;
  Rational lo_, hi_;
};

// Proves u* for every value of `field` in [lo, hi] (lo < hi; the other
// parameters those of model), to request.digits digits at each piece's
// centre: ok; invalid (outside the domain somewhere in the box) or refused
// (|K3| < 1 or lambda > 0 not proven on the whole box), capped or timeout,
// with *why on failure.
Status solve_ustar_box(UStarBox& out, const Model& model, const ParameterField& field,
                       const Rational& lo, const Rational& hi, const EquationRequest& request,
                       std::string* why);

// A swept parameter and its values listed: any rationals, in any order.
struct ListedAxis {
  std::string name;  // bet, G, gam, S_bar or sig
  std::vector<Rational> values;
};

// Adds an axis to a sweep over listed values: a parameter not yet swept, at
// most two, 1 to kMaxSweepCount values. Returns an empty string or what is
// wrong.
//   axes {gam}, "gam" -> "gam twice"; "rho" -> "not a parameter (bet, ...): rho"
std::string add_listed_axis(std::vector<ListedAxis>& axes, const std::string& name,
                            std::vector<Rational> values);

// The values of the axis NAME=FROM:TO:COUNT, each axis_value(axis, k).
ListedAxis listed_axis(const SweepAxis& axis);

// The number of sets of the axes (the product of their counts; 1 for none),
// and what is wrong when there are more than kMaxSweepSets.
//   100000 x 100000 -> "at most 1000000 parameter sets, not 10000000000"
slong listed_size(const std::vector<ListedAxis>& axes);
std::string listed_size_error(const std::vector<ListedAxis>& axes);

// What is wrong with listed axes as boxes (intervals): one axis of at least
// two values, each above the one before; an empty string when nothing is.
//   {gam: 3, 2} -> "intervals: the values of gam must increase: 3, then 2"
std::string listed_boxes_error(const std::vector<ListedAxis>& axes);

// Set i (0-based; the last axis varies fastest) of the sweep of `request`
// (its model, quantity, route, requests and time limit; its own axes are
// not used) over the listed axes, solved by solve_set: the row that the
// sweep of the same values writes. With request.intervals (one axis whose
// values increase), set i is the box between values i and i + 1.
//   axes {gam: 2, 3}, {sig: 0.01, 0.02}, i = 1: gam = 2, sig = 0.02
SweepRow solve_listed_set(const SweepRequest& request, const std::vector<ListedAxis>& axes,
                          slong i);

// Solves the sets `sets` (indices as for solve_listed_set) on `jobs`
// threads and hands each row to `emit` on the calling thread, in the order
// of `sets`, as soon as it and every row before it are done; the rows do
// not depend on `jobs` (but for seconds). Once *stop is true (stop may be
// nullptr) no further set is begun: it returns false after the sets begun
// have ended, their rows not all handed on; true when every row was. A
// std::bad_alloc in a set is thrown on the calling thread once the threads
// have stopped (another exception is the row's error).
bool run_listed_sweep(const SweepRequest& request, const std::vector<ListedAxis>& axes,
                      const std::vector<slong>& sets, int jobs, const std::atomic<bool>* stop,
                      const std::function<void(slong, SweepRow&)>& emit);

}  // namespace ccm_exact

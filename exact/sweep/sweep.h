// Parameter sweeps: the model solved for each point of a line or a grid of
// parameter values, the sets side by side on several threads, one row per
// set in set order.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "exact/proof/equation.h"
#include "exact/proof/model.h"
#include "exact/proof/solve.h"

namespace ccm_exact {

// One swept parameter, NAME=FROM:TO:COUNT: COUNT values evenly spaced from
// FROM to TO, both ends included, each the exact rational it is.
struct SweepAxis {
  std::string name;  // bet, G, gam, S_bar or sig
  Rational from, to;
  slong count = 0;
};
constexpr slong kMaxSweepCount = 100000;  // values of one axis
constexpr slong kMaxSweepSets = 1000000;  // sets of a whole sweep

// Parses NAME=FROM:TO:COUNT, FROM and TO decimals as --gam takes them.
// Returns an empty string or what is wrong in one line.
//   "gam=1:4:31" -> gam = 1, 1.1, ..., 4; ""
//   "gam=1:4"    -> "--sweep: expected NAME=FROM:TO:COUNT: gam=1:4"
std::string parse_sweep_axis(const std::string& text, SweepAxis& out);

// Parses NAME=FROM:TO:COUNT and adds it to the axes of a sweep: at most
// two, each parameter once. Returns an empty string or what is wrong.
//   axes {gam}, "gam=1:2:3" -> "--sweep: gam twice"
std::string add_sweep_axis(std::vector<SweepAxis>& axes, const std::string& text);

// Value k = 0..COUNT-1 of the axis: FROM + k (TO - FROM) / (COUNT - 1),
// FROM when COUNT is 1.
//   gam=1:4:31, k = 5 -> 3/2
void axis_value(Rational& out, const SweepAxis& axis, slong k);

// What a sweep can report for each set, one row per kind: u*(0) of the
// equation (the default), the proven bound on sup |v - u*|, u_N(0) or a
// coefficient U(k) of the truncated system's polynomial u_N of order N, or a
// derived scalar, or the proven derivative du*(0)/dp in a basic parameter p
// (dustar0_dgam, ...). The names keep the two routes apart: ustar0 and sup_bound
// are the equation's, uN0 and U1..U(N+1) the truncated system's; a scalar is
// the same number on either.
struct QuantityKind {
  enum class Source {
    ustar0,       // u*(0), the equation's solution at 0
    coefficient,  // U(k) of the truncated system (uN0 is U(1))
    sup_bound,    // the equation's proven bound on sup |v - u*|
    scalar,       // a derived scalar of the model
    derivative,   // du*(0)/dp, the proven derivative in a basic parameter
  };
  const char* name;   // as written: "ustar0", "uN0", "U" (followed by k), "sup_bound", "K3"
  const char* label;  // for a reader, an axis or a legend: "u*(0)"; N and k stand for the
                      // order and the index (Quantity::label has them filled in)
  bool truncated;     // reported by the truncated system's route
  bool equation;      // reported by the equation's route
  bool log_scale;     // drawn on a logarithmic axis
  bool bound;         // the value is an upper bound, written without a radius
  Source source;
  Ball Scalars::*scalar;            // for Source::scalar
  const char* parameter = nullptr;  // for Source::derivative: bet, G, gam, S_bar or sig
};
extern const QuantityKind kQuantityKinds[15];

// The name that a sweep no longer takes: it was u*(0) on one route and
// u_N(0) on the other. parse_quantity refuses it and names the two.
constexpr const char* kAmbiguousQuantity = "u0";

// A quantity of a sweep: its kind, the route that reports it and, for U(k),
// the coefficient's index.
struct Quantity {
  std::string name;   // as written: "ustar0", "uN0", "U3", "K3", "sup_bound"
  std::string label;  // the kind's label with N and k: "U3, the coefficient of x^2 of ..."
  const QuantityKind* kind = nullptr;
  bool equation = true;   // solved on the equation's route (else the truncated system's)
  slong coefficient = 0;  // 0-based index into U (uN0: 0)
};

// Which route a quantity is asked of: the one its name says (u* for the
// names both routes have, the scalars), or one route given.
enum class Route { by_name, equation, truncated };

// Parses a quantity for the route, the truncated system being of order
// `order`. Returns an empty string or what is wrong; an unknown name, u0 and
// a name that the route has not are errors.
//   "ustar0" -> u*(0), equation; "U3" -> coefficient 2, truncated;
//   "K3" -> the scalar, equation (Route::truncated: truncated);
//   "U60" with order 50 -> error; "U3" with Route::equation -> error;
//   "u0" -> "--quantity: u0 is ambiguous: ustar0 is u*(0) ..., uN0 is u_N(0) ..."
std::string parse_quantity(const std::string& text, slong order, Route route, Quantity& out);

// A sweep: the fixed model, the axes (the last varies fastest), what to
// report, the route and its request. Each set gets the whole time limit of
// max_seconds (none when negative); the requests' own deadlines and
// progress are not used.
struct SweepRequest {
  Model model;
  std::vector<SweepAxis> axes;
  Quantity quantity;
  bool equation = false;
  TruncatedRequest truncated;
  EquationRequest equation_request;
  // The axis's values as COUNT boxes that tile [FROM, TO] (one axis, the
  // quantity ustar0): each row proves u*(0) for every value in its box.
  bool intervals = false;
  double max_seconds = -1;
  // Once set (from another thread: an interrupt), each set's deadline is
  // reached: the sets being solved end early, not_certified, and no other
  // is begun.
  const std::atomic<bool>* stop = nullptr;
};

// The outcome of one set: the axes' values, how it ended and the quantity
// as a ball (an upper bound of radius 0 for a bound).
struct SweepRow {
  std::vector<Rational> params;  // the axes' values, exactly (with intervals: the box's lo)
  bool box = false;              // a box of the axis: params[0] to box_hi
  Rational box_hi;
  Status status = Status::ok;
  bool error = false;  // an exception ended it (reason says which)
  std::string reason;  // why it failed, empty when ok
  Ball value;          // the quantity, when ok
  slong prec = 0;      // the precision that proved it, in bits
  slong degree = 0;    // with the equation: the degree of v
  double seconds = 0;  // the time its solve took
};

// The row's status as the sweep's files write it: "ok", "outside_domain"
// (the model is outside its domain), "not_contraction" (the equation's
// premises fail), "not_certified" (a cap or the time limit), "error".
//   a row of status Status::refused -> "not_contraction"
std::string row_status(const SweepRow& row);

// The number of sets of a sweep: the product of the axes' counts.
slong sweep_size(const SweepRequest& request);

// The processors this process may run on (at least 1): the default of --jobs.
int available_cores();

// Solves set i (0-based; the last axis varies fastest) of the sweep.
//   axis gam=1:4:31, i = 10: the model with gam = 2
SweepRow solve_set(const SweepRequest& request, slong i);

// Solves every set of the sweep on `jobs` threads and hands each row to
// `emit` on the calling thread, in set order, as soon as it and every row
// before it are done. The rows do not depend on `jobs` (but for seconds).
// A std::bad_alloc in a set is thrown on the calling thread once the
// threads have stopped (another exception is the row's error). Returns
// false when request.stop ended it before every row was handed on.
bool run_sweep(const SweepRequest& request, int jobs,
               const std::function<void(slong, SweepRow&)>& emit);

// The threads of a sweep: solves k = 0..n-1 by solve(k) on `jobs` threads
// (here, when no thread can be made) and hands each row to emit(k, row) on
// the calling thread in the order of k. Once *stop is set no further k is
// begun and those not begun are never handed on; then it returns false. An
// allocation that fails in a set fails the whole sweep (std::bad_alloc on
// the calling thread); another exception makes that set's row an error.
// The threads have ended when it returns or throws (also when emit throws).
//   run_sets(3, 2, nullptr, solve, emit)  // emit(0, ..), emit(1, ..), emit(2, ..)
bool run_sets(slong n, int jobs, const std::atomic<bool>* stop,
              const std::function<SweepRow(slong)>& solve,
              const std::function<void(slong, SweepRow&)>& emit);

}  // namespace ccm_exact

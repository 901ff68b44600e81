// Parameter sweeps: the model solved for each point of a line or a grid of
// parameter values, the sets side by side on several threads, one row per
// set in set order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "exact/model.h"

namespace ccm_exact {

struct Options;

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

// Value k = 0..COUNT-1 of the axis: FROM + k (TO - FROM) / (COUNT - 1),
// FROM when COUNT is 1.
//   gam=1:4:31, k = 5 -> 3/2
void axis_value(Rational& out, const SweepAxis& axis, slong k);

// What a sweep reports for each set: a coefficient U(k) (u0 is U(1), the
// value u(0)) or a derived scalar (phi, c, K0, K1, K2, K3). With --equation:
// u0 (u*(0)), sup_bound (the proven bound on sup |v - u*|) or a scalar.
struct Quantity {
  std::string name;   // as written: "u0", "U3", "K3", "sup_bound"
  slong coefficient;  // 0-based index into U, or -1 for a scalar or sup_bound
};

// Parses a quantity for the truncated system of order `order`, or for the
// equation. Returns an empty string or what is wrong.
//   "U3" -> coefficient 2; "u0" -> coefficient 0; "U60" with order 50 -> error
//   "sup_bound" with equation -> coefficient -1; "U3" with equation -> error
std::string parse_quantity(const std::string& text, slong order, bool equation, Quantity& out);

// Why solve_equation refused p: "outside_domain" when the model itself is
// outside its domain, else "not_contraction" (the contraction's premises
// fail, such as |K3| >= 1).
//   bet = 1.2 (K3 = 1.198): "not_contraction"; sig = 0: "outside_domain"
std::string equation_refusal(const Parameters& p, Pi pi, slong digits);

// An upper bound on |b| with two digits, rounded up, as a radius is written.
//   [1.13e-21 +/- 1e-30] -> "1.2e-21"
std::string upper_bound_text(arb_srcptr b);

// The outcome of one set.
struct SweepRow {
  std::vector<std::string> params;  // the axes' values, as exact decimals
  std::string status;               // "ok", "outside_domain", "not_certified", "error"
  std::string reason;               // why it failed, empty when ok
  std::string value, radius;        // all certified digits, and a bound on the radius
  double mid = 0, rad = 0;          // the same as doubles, for the figure
  slong prec = 0;                   // the precision that certified it, in bits
  slong degree = 0;                 // with --equation: the degree of v
  double seconds = 0;               // the time its solve took
};

// The number of sets of the sweep of opt: the product of the axes' counts.
slong sweep_size(const Options& opt);

// The processors this process may run on (at least 1): the default of --jobs.
int available_cores();

// Solves set i (0-based; the last axis varies fastest) of opt's sweep.
//   --sweep gam=1:4:31, i = 10: the model with gam = 2
SweepRow solve_set(const Options& opt, slong i);

// Solves every set of the sweep on `jobs` threads and hands each row to
// `emit` on the calling thread, in set order, as soon as it and every row
// before it are done. The rows do not depend on `jobs` (but for seconds).
void run_sweep(const Options& opt, int jobs, const std::function<void(slong, SweepRow&)>& emit);

// The CSV of a sweep: a header line, then one line per row; with
// --equation the degree of each set instead of order and terms.
//   gam,quantity,value,radius,prec,order,terms,seconds,status,reason
//   2,u0,8.5007004051536279225e+01,4.4e-38,192,50,80,0.512,ok,
//   gam,quantity,value,radius,prec,degree,seconds,status,reason
std::string sweep_csv_header(const Options& opt);
std::string sweep_csv_row(const Options& opt, const SweepRow& row);

// The JSON of a sweep: the request and the rows, with the CSV's fields.
std::string sweep_json(const Options& opt, const std::vector<SweepRow>& rows);

// The whole --sweep run: the CSV on standard output, row by row, and the
// files of --csv, --json and --plot. Returns kExitDone, kExitSomeFailed
// when a set failed, kExitBadRequest or kExitFileError.
int run_sweep_command(const Options& opt);

}  // namespace ccm_exact

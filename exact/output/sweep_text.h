// What a sweep writes: each row's cells, the CSV and the JSON document.
#pragma once

#include <string>
#include <vector>

#include "exact/output/run_json.h"
#include "exact/sweep/sweep.h"

namespace ccm_exact {

// The digits of a sweep's route.
slong sweep_digits(const SweepRequest& request);

// A row as its files write it: the axes' values as exact decimals, the
// set's whole model (all five parameters, swept and fixed, in the order of
// kParameterFields, the density's pi and the model's preset), the status
// word, the quantity's digits and a radius that covers them (a bound: its
// two digits rounded up, no radius), and the same as doubles for the
// figure. A row without its axes' values (a set ended by an exception) has
// empty swept parameters.
//   {"2"}, {"0.9900000095367431640625", ..., "2", ...}, "single", "single",
//   "ok", "8.5007004051536279225e+01", "4.4e-38", 85.007..., 4.4e-38
struct SweepCells {
  std::vector<std::string> params;
  std::vector<std::string> parameters;  // bet, G, gam, S_bar, sig
  std::string pi;                       // "single" or "exact"
  std::string model;                    // the preset, model_name()
  std::string status, reason;
  std::string value, radius;
  double mid = 0, rad = 0;
  // A row of --intervals: its box params[0] to box_hi, and the quantity's
  // proven ends lo <= q <= hi (outward doubles, 17 digits; as numbers too).
  bool box = false;
  std::string box_hi, lo, hi;
  double x_lo = 0, x_hi = 0, q_lo = 0, q_hi = 0;
};
SweepCells sweep_cells(const SweepRequest& request, const SweepRow& row);

// The CSV of a sweep: a header line, then one line per row, each with the
// set's model (the five parameters, pi and the preset) before what was
// computed; with the equation the degree of each set instead of order and
// terms.
//   bet,G,gam,S_bar,sig,pi,model,quantity,value,radius,prec,order,terms,seconds,status,reason
//   0.9900000095367431640625,...,2,...,single,single,uN0,8.5007004051536279225e+01,4.4e-38,192,50,80,0.512,ok,
//   bet,G,gam,S_bar,sig,pi,model,quantity,value,radius,prec,degree,seconds,status,reason
std::string sweep_csv_header(const SweepRequest& request);
std::string sweep_csv_row(const SweepRequest& request, const SweepRow& row);

// The JSON of a sweep: json_program_fields (mode "sweep", the command line
// argv), the route ("truncated" or "equation"), the request and the rows,
// with the CSV's fields.
//   {"program": "cc_model_exact", ..., "route": "truncated", "sweep": [...], ...}
std::string sweep_json(const SweepRequest& request, const std::vector<SweepRow>& rows,
                       const CommandLine& argv = {});

}  // namespace ccm_exact

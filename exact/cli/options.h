// The command line of cc_model_exact.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "exact/api/exact.h"
#include "exact/output/plot.h"
#include "exact/output/run_json.h"

namespace ccm_exact {

struct Options {
  Model model;  // --model's preset (single unless given), the parameters and --pi given
  // The parameters given on the command line, by name ("bet") with their text.
  GivenTexts given_params;
  slong digits = 20;
  slong order = 50;
  slong terms = 80;                 // default_terms(order) unless given
  slong max_bits = kMaxPrecision;   // --max-bits, the cap on the working precision
  std::string csv_path;             // --csv
  std::string check_path;           // --check
  std::string plot_path;            // --plot
  FigureRequest figure;             // --size, --font-scale
  int points = 21;                  // --points
  std::vector<SweepAxis> sweep;     // --sweep, at most two axes
  std::string quantity = "ustar0";  // --quantity, what a sweep reports: u*(0) unless asked
  Quantity parsed_quantity;         // the same and its route, read once by parse_options
  int jobs = 0;                     // --jobs; 0: every core this process may use
  std::string json_path;            // --json, the sweep as JSON
  bool equation = false;            // --equation: u* of the functional equation itself
  slong max_degree = 400;           // --max-degree, the cap of --equation
  slong degree = 0;                 // --degree, v's degree with --equation; 0: chosen
  double max_seconds = -1;          // --max-seconds, the time limit; negative: none
  // A basic parameter given as an interval LO:HI (--gam 2.99:3.01): its
  // field and ends; the model holds the centre. Null: none.
  const ParameterField* box = nullptr;
  Rational box_lo, box_hi;
  std::string derivative;  // --derivative NAME: du*/dNAME with --equation
  bool intervals = false;  // --intervals: a sweep's values as boxes that tile the axis
  bool help = false;
  bool version = false;
};

// Reads argv[1..argc-1] into *out. Returns an empty string, or one line
// that says what is wrong (an unknown option, a missing or malformed value,
// a value out of range, an option that the mode of the command line does not
// use: see "Where each option is used" in help_text()).
//   {"--digits", "30"} -> out->digits == 30, ""
//   {"--digits", "x"}  -> "--digits: not an integer: x"
//   {"--points", "5"}  -> "--points: not used by the truncated system without
//                          --check or --plot; only with --check, --plot or --equation"
std::string parse_options(int argc, const char* const* argv, Options* out);

// The time limit of --max-seconds, counted from now; none without it.
Deadline deadline_of(const Options& opt);

// The requests of opt's command: the truncated system (its deadline counted
// from now), the equation, the sweep (its quantity parsed once; an empty
// string or what is wrong).
TruncatedRequest truncated_request(const Options& opt, Progress* progress = nullptr);
EquationRequest equation_request(const Options& opt);
std::string sweep_request(const Options& opt, SweepRequest& out);

// The text of --help and of --version.
std::string help_text();
std::string version_text();

}  // namespace ccm_exact

// The command line of cc_model_exact.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "exact/model.h"
#include "exact/progress.h"
#include "exact/solve.h"
#include "exact/sweep.h"

namespace ccm_exact {

struct Options {
  Parameters params;  // the built-in values unless given
  // The parameters given on the command line, by name ("bet") with their text.
  std::vector<std::pair<std::string, std::string>> given_params;
  slong digits = 20;
  slong order = 50;
  slong terms = 80;                // default_terms(order) unless given
  slong max_bits = kMaxPrecision;  // --max-bits, the cap on the working precision
  Pi pi = Pi::single;
  std::string csv_path;          // --csv
  std::string check_path;        // --check
  std::string plot_path;         // --plot
  int points = 21;               // --points
  std::vector<SweepAxis> sweep;  // --sweep, at most two axes
  std::string quantity = "u0";   // --quantity, what a sweep reports
  int jobs = 0;                  // --jobs; 0: every core this process may use
  std::string json_path;         // --json, the sweep as JSON
  bool equation = false;         // --equation: u* of the functional equation itself
  slong max_degree = 400;        // --max-degree, the cap of --equation
  double max_seconds = -1;       // --max-seconds, the time limit; negative: none
  bool help = false;
  bool version = false;
};

// Reads argv[1..argc-1] into *out. Returns an empty string, or one line
// that says what is wrong (an unknown option, a missing or malformed value,
// a value out of range).
//   {"--digits", "30"} -> out->digits == 30, ""
//   {"--digits", "x"}  -> "--digits: not an integer: x"
std::string parse_options(int argc, const char* const* argv, Options* out);

// The time limit of --max-seconds, counted from now; none without it.
Deadline deadline_of(const Options& opt);

// The text of --help and of --version.
std::string help_text();
std::string version_text();

}  // namespace ccm_exact

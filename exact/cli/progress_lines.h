// Progress lines on standard error for long runs: nothing during the first
// two seconds, then what the run is doing: a line when a new stage begins,
// and within a stage at most one every two seconds, or every tenth of the
// time so far once that is longer.
#pragma once

#include <chrono>
#include <string>

#include "exact/platform/guard.h"
#include "exact/proof/progress.h"

namespace ccm_exact {

class ProgressLines : public Progress {
 public:
  // Silent when !enabled (tests, sweeps, library use). Each note also tells
  // `guard` (when given) where the run is, for its line.
  explicit ProgressLines(bool enabled, TimeGuard* guard = nullptr);

  // Tells what the run does now: `stage` names the step (a new one gets a
  // line at once once the first two seconds are over), `detail` how far it
  // is within the step (shown at most every two seconds).
  //   progress.note("attempt 2 at 3456 bits: the matrix", "term 40 of 80");
  //   -> "cc_model_exact: 4.2 s, attempt 2 at 3456 bits: the matrix, term 40 of 80"
  void note(const std::string& stage, const std::string& detail = "") override;

  // Seconds since the run began.
  double seconds() const;

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  TimeGuard* guard_;
  Clock::time_point start_;
  Clock::time_point last_line_;
  std::string last_stage_;
};

}  // namespace ccm_exact

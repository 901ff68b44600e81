// Progress lines on standard error for long runs: nothing during the first
// two seconds, then what the run is doing: a line when a new stage begins,
// and within a stage at most one every two seconds, or every tenth of the
// time so far once that is longer.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace ccm_exact {

class Progress {
 public:
  // Silent when !enabled (tests, sweeps, library use).
  explicit Progress(bool enabled);

  // Tells what the run does now: `stage` names the step (a new one gets a
  // line at once once the first two seconds are over), `detail` how far it
  // is within the step (shown at most every two seconds).
  //   progress.note("attempt 2 at 3456 bits: the matrix", "term 40 of 80");
  //   -> "cc_model_exact: 4.2 s, attempt 2 at 3456 bits: the matrix, term 40 of 80"
  void note(const std::string& stage, const std::string& detail = "");

  // Seconds since the run began.
  double seconds() const;

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  Clock::time_point start_;
  Clock::time_point last_line_;
  std::string last_stage_;
};

// A limit on a run's wall time (--max-seconds): reached() once `seconds`
// have passed since it was made; without a limit, never. The run looks at
// it between its steps (attempts, terms of the matrix, points of the check,
// degrees and pieces of the cover).
//   Deadline d(0.0); d.reached() == true; d.text() == "the time limit of 0 s"
class Deadline {
 public:
  Deadline() = default;
  explicit Deadline(double seconds);
  bool reached() const;
  bool limited() const { return end_.has_value(); }
  std::string text() const;

 private:
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> end_;
  double seconds_ = 0;
};

}  // namespace ccm_exact

// What a long computation tells, and when it must stop.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace ccm_exact {

// Told what a long computation does now: `stage` names the step, `detail`
// how far it is within the step. The computation calls it between its
// parts; what is shown, and when, is the listener's affair.
//   progress->note("attempt 2 at 3456 bits: the matrix", "term 40 of 80");
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void note(const std::string& stage, const std::string& detail = "") = 0;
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

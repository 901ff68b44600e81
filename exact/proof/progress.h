// What a long computation tells, and when it must stop.
#pragma once

#include <atomic>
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
// degrees and pieces of the cover). It may also watch a flag that another
// thread sets to stop the run (an interrupt): reached() once the flag is
// true, which stopped() tells apart from the time limit.
//   Deadline d(0.0); d.reached() == true; d.text() == "the time limit of 0 s"
//   std::atomic<bool> stop{false}; Deadline e; e.watch(&stop); stop = true;
//   e.reached() == true, e.stopped() == true
class Deadline {
 public:
  Deadline() = default;
  explicit Deadline(double seconds);
  bool reached() const;
  bool limited() const { return end_.has_value(); }
  std::string text() const;
  // Also reached once *stop is true; stop must outlive the deadline's use.
  void watch(const std::atomic<bool>* stop) { stop_ = stop; }
  bool stopped() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

 private:
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> end_;
  double seconds_ = 0;
  const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace ccm_exact

#include "exact/cli/progress_lines.h"

#include <algorithm>
#include <cstdio>

namespace ccm_exact {
namespace {

constexpr double kQuietSeconds = 2.0;  // no line before this
constexpr double kLineSeconds = 2.0;   // at most one line this often within a stage

}  // namespace

ProgressLines::ProgressLines(bool enabled, TimeGuard* guard)
    : enabled_(enabled), guard_(guard), start_(Clock::now()), last_line_(start_) {}

double ProgressLines::seconds() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

void ProgressLines::note(const std::string& stage, const std::string& detail) {
  if (guard_ != nullptr) guard_->stage(detail.empty() ? stage : stage + ", " + detail);
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  const double total = std::chrono::duration<double>(now - start_).count();
  const double since = std::chrono::duration<double>(now - last_line_).count();
  const bool new_stage = stage != last_stage_;
  last_stage_ = stage;
  // Within a stage, lines grow rarer as the run grows long: every two
  // seconds at first, every tenth of the time so far later.
  if (total < kQuietSeconds || (!new_stage && since < std::max(kLineSeconds, total / 10))) return;
  last_line_ = now;
  std::fprintf(stderr, "cc_model_exact: %.1f s, %s%s%s\n", total, stage.c_str(),
               detail.empty() ? "" : ", ", detail.c_str());
  std::fflush(stderr);
}

}  // namespace ccm_exact

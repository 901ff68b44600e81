/*
 * Fixes a steady-clock end time at construction, so later polls only compare against it.
 */
#include "exact/proof/progress.h"

#include <cstdio>

namespace ccm_exact {
Deadline::Deadline(double seconds)
    : end_(Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))),
      seconds_(seconds) {}

// A set stop flag counts even without a time limit, and skips the clock read.
bool Deadline::reached() const {
  return stopped() || (end_.has_value() && Clock::now() >= *end_);
}

std::string Deadline::text() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "the time limit of %g s", seconds_);
  return buf;
}

}  // namespace ccm_exact

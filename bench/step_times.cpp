// The time of each computation step in a fresh process: the first call of
// each step (cold: fresh pages, cold caches) and then a second call (warm).
// One line per step, in milliseconds:  step  cold  warm
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "linsys/solver.h"
#include "linsys/system.h"
#include "model/array_b.h"
#include "model/parameters.h"
#include "model/tables.h"

namespace {

using namespace ccm;

double milliseconds(void (*step)()) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void allocate() {
  if (!allocate_b()) {
    std::fputs("not enough memory\n", stderr);
    std::exit(2);
  }
}
void solve() {
  LINEARSOLVER(kUnknowns, A.span(), F.span(), U.span());
}

}  // namespace

int main() {
  struct Step {
    const char* name;
    void (*run)();
  };
  const Step steps[] = {{"memory", allocate}, {"1-6", derivative_tables}, {"7", ARRAY_B},
                        {"8", POWERS_OF_R},   {"9", COEFFICIENT_MATRIX},  {"10", SYSTEM_CONSTANTS},
                        {"11", solve}};
  SET_PARAMETERS();
  double cold[std::size(steps)], warm[std::size(steps)];
  for (std::size_t i = 0; i < std::size(steps); ++i)
    cold[i] = milliseconds(steps[i].run);
  for (std::size_t i = 0; i < std::size(steps); ++i)
    warm[i] = milliseconds(steps[i].run);
  for (std::size_t i = 0; i < std::size(steps); ++i)
    std::printf("%-6s %8.3f %8.3f\n", steps[i].name, cold[i], warm[i]);
  return 0;
}

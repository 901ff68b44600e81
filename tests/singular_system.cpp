// Solves a singular system: the solver must end the program with its
// failure line, and nothing after the call may appear.
#include <vector>

#include "linsys/solver.h"
#include "report/records.h"

int main() {
  ccm::write_free({"before the solver"});
  const std::vector<double> aa = {1, 2, 2, 4};
  const std::vector<double> ff = {1, 1};
  std::vector<double> x(2);
  ccm::LINEARSOLVER(2, aa, ff, x);
  ccm::write_free({"after the solver"});
  return 0;
}

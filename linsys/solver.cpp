#include "linsys/solver.h"

namespace ccm {

void LINEARSOLVER(int, std::span<const double>, std::span<const double>, std::span<double>) {}

}  // namespace ccm

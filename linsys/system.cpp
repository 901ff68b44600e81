/*
 * Holds the linear system's global tables and fills F from gam, so SET_PARAMETERS() must run
 * before SYSTEM_CONSTANTS().
 */
#include "linsys/system.h"

#include "model/parameters.h"

namespace ccm {

Table2<kUnknowns, kUnknowns> A;
Table1<kUnknowns> F;
Table1<kUnknowns> U;

void PARITY(int n, int& flag) {
  flag = 1;
  // Division truncates toward zero, so n = -3 leaves -1, still odd.
  if (n - 2 * (n / 2) == 0) flag = 0;
}

// Step 10. F(i+1) = -(-gam)^i / i!, from running products.
void SYSTEM_CONSTANTS() {
  double fact = 1, gpow = 1, sgn = 1;
  for (int i = 0; i <= kOrder; ++i) {
    if (i == 0) {
      fact = 1;
      gpow = 1;
      sgn = 1;
    } else {
      fact = fact * static_cast<double>(i);
      gpow = gpow * gam;
      sgn = -sgn;
    }
    F(i + 1) = -((sgn * gpow) / fact);
  }
}

}  // namespace ccm

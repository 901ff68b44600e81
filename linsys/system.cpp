#include "linsys/system.h"

#include "model/parameters.h"

namespace ccm {

Table2<51, 51> A;
Table1<51> F;
Table1<51> U;

void PARITY(int n, int& flag) {
  flag = 1;
  if (n - 2 * (n / 2) == 0) flag = 0;
}

void COEFFICIENT_MATRIX() {}
void COEFFICIENT_MATRIX_REFERENCE() {}
void SYSTEM_CONSTANTS() {}

}  // namespace ccm

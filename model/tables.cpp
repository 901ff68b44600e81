#include "model/tables.h"

#include <limits>

#include "model/parameters.h"

static_assert(std::numeric_limits<long double>::digits >= 64,
              "IPOW needs a long double with a 64-bit significand (x86-64 extended precision)");

namespace ccm {

Table1<22578> BI_COEFF;
Table1<51> LAM;
Table2<162, 51> LAMK;
Table2<162, 51> INV_LAMK;
Table1<51> PSI;
Table2<212, 51> PSIK;
BTable B;
Table1<212> RK;

double IPOW(double x, int p) {
  long double r = 1;
  long double b = x;
  for (;;) {
    if (p & 1) r = r * b;
    p >>= 1;
    if (p == 0) break;
    b = b * b;
  }
  return static_cast<double>(r);
}

void BINOMIAL_TABLE() {}
void LAMBDA_DERIVATIVES() {}
void LAMBDA_POWERS() {}
void INVERSE_LAMBDA_POWERS() {}
void PSI_DERIVATIVES() {}
void PSI_POWERS() {}
void ARRAY_B() {}
void ARRAY_B_REFERENCE() {}
void POWERS_OF_R() {}

}  // namespace ccm

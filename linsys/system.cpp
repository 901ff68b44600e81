#include "linsys/system.h"

#include <cmath>

#include "model/parameters.h"

namespace ccm {

Table2<51, 51> A;
Table1<51> F;
Table1<51> U;

void PARITY(int n, int& flag) {
  flag = 1;
  if (n - 2 * (n / 2) == 0) flag = 0;
}

namespace {
// (-1)^flag for a parity flag.
double sign_of(int flag) {
  return flag == 0 ? 1.0 : -1.0;
}
}  // namespace

// Step 9, entry by entry. For each term m of the series, the inside integral
// (n, k) and the two tails (n) are summed into `total` in this fixed order,
// then scaled by K3 / (2^m sqrt(2 pi) m!) and added to the entry. The
// contributions cancel heavily in the high rows, so every product is rounded
// before it is added, in exactly this order.
void COEFFICIENT_MATRIX_REFERENCE() {
  int par1 = 0, par2 = 0, parj = 0;
  for (int i = 0; i <= 50; ++i) {
    for (int j = 0; j <= 50; ++j) {
      A(i + 1, j + 1) = 0;
      double pow2 = 1, fact = 1;
      for (int m = 0; m <= 80; ++m) {
        if (m == 0) {
          pow2 = 1;
          fact = 1;
        } else {
          pow2 = pow2 + pow2;
          fact = fact * static_cast<double>(m);
        }
        double total = 0;
        // Inside integral.
        for (int n = 0; n <= j; ++n) {
          for (int k = 0; k <= 2 * m + n + 1; ++k) {
            PARITY(m + n, par1);
            PARITY(n + k + m + 1, par2);
            if (par1 != par2) continue;
            double term = C(j, n);
            term = term * C(2 * m + n + 1, k);
            const double h = sign_of(par2) + sign_of(par1);
            term = ((term * h) * RK(k + 1)) / static_cast<double>(2 * m + n + 1);
            total = (term * B(2 * m + j - k + 2, 2 * m + 2, i + 1)) + total;
          }
        }
        // Tails.
        for (int n = 0; n <= 2 * m + 1; ++n) {
          PARITY(m + n, par1);
          PARITY(j + m + 1, par2);
          if (par1 != par2) continue;
          double term = C(2 * m + 1, n);
          const double h = sign_of(par2) + sign_of(par1);
          term = ((term * h) * RK(n + j + 1)) / static_cast<double>(2 * m + 1);
          total = (term * B(2 * m + 2 - n, 2 * m + 2, i + 1)) + total;
        }
        const double sqrt2pi = std::sqrt(pi + pi);
        total = (total * K3) / ((pow2 * sqrt2pi) * fact);
        A(i + 1, j + 1) = A(i + 1, j + 1) + total;
      }
      PARITY(j, parj);
      if (i == 0 && parj == 0) A(1, j + 1) = (K3 * RK(j + 1)) + A(1, j + 1);
      if (i == j) A(i + 1, i + 1) = A(i + 1, i + 1) - 1;
    }
  }
}

// Step 10. F(i+1) = -(-gam)^i / i!, from running products.
void SYSTEM_CONSTANTS() {
  double fact = 1, gpow = 1, sgn = 1;
  for (int i = 0; i <= 50; ++i) {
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

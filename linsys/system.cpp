#include "linsys/system.h"

#include <cmath>
#include <vector>

#include "model/lanes.h"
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
double sign_of(int flag) { return flag == 0 ? 1.0 : -1.0; }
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

namespace {

// One product of a step-9 sum: the row-independent factor and the 52 orders
// of the b[s, t, .] it multiplies.
struct Term {
  double value;
  const double* b;
};

constexpr int kRowLanes = BTable::kLPad / kLaneCount;  // 13 vectors for 52 rows

// total[i] = (term * b[i]) + total[i] for every term in order, the 52 rows
// side by side. Built for AVX2 where the processor has it; the same
// operations either way.
__attribute__((target_clones("avx2", "default"))) void sum_terms(const Term* terms, int count,
                                                                 double* total) {
  Lanes acc[kRowLanes];
#pragma GCC unroll 13
  for (int v = 0; v < kRowLanes; ++v) acc[v] = load_lanes(total + kLaneCount * v);
  for (int q = 0; q < count; ++q) {
    const Lanes term = broadcast(terms[q].value);
    const double* b = terms[q].b;
#pragma GCC unroll 13
    for (int v = 0; v < kRowLanes; ++v) acc[v] = (term * load_lanes(b + kLaneCount * v)) + acc[v];
  }
#pragma GCC unroll 13
  for (int v = 0; v < kRowLanes; ++v) store_lanes(total + kLaneCount * v, acc[v]);
}

}  // namespace

// Step 9, a column at a time. Every factor of a term except b[s, t, i] is the
// same for all rows i, so each term is formed once per column and its
// products are summed for the 51 rows side by side: each row still sees the
// same rounded terms added in the same order as in the reference form.
void COEFFICIENT_MATRIX() {
  const double sqrt2pi = std::sqrt(pi + pi);
  std::vector<Term> terms;
  terms.reserve(51 * 106 + 82);
  alignas(32) double total[BTable::kLPad];
  double entry[BTable::kLPad];
  for (int j = 0; j <= 50; ++j) {
    for (double& e : entry) e = 0;
    double pow2 = 1, fact = 1;
    for (int m = 0; m <= 80; ++m) {
      if (m > 0) {
        pow2 = pow2 + pow2;
        fact = fact * static_cast<double>(m);
      }
      const int t1 = 2 * m + 2;
      terms.clear();
      // Inside integral: only odd k contribute, with h = 2 (-1)^(m+n).
      for (int n = 0; n <= j; ++n) {
        const int top = 2 * m + n + 1;
        const double h = (m + n) % 2 == 0 ? 2.0 : -2.0;
        const double cjn = C(j, n);
        for (int k = 1; k <= top; k += 2) {
          double term = cjn;
          term = term * C(top, k);
          term = ((term * h) * RK(k + 1)) / static_cast<double>(top);
          terms.push_back({term, B.orders(2 * m + j - k + 2, t1)});
        }
      }
      // Tails: only n with n + j odd contribute.
      for (int n = (j % 2 == 0) ? 1 : 0; n <= 2 * m + 1; n += 2) {
        const double h = (m + n) % 2 == 0 ? 2.0 : -2.0;
        double term = C(2 * m + 1, n);
        term = ((term * h) * RK(n + j + 1)) / static_cast<double>(2 * m + 1);
        terms.push_back({term, B.orders(2 * m + 2 - n, t1)});
      }
      for (double& x : total) x = 0;
      sum_terms(terms.data(), static_cast<int>(terms.size()), total);
      const double scale = (pow2 * sqrt2pi) * fact;
      for (int i = 0; i <= 50; ++i) {
        const double scaled = (total[i] * K3) / scale;
        entry[i] = entry[i] + scaled;
      }
    }
    for (int i = 0; i <= 50; ++i) A(i + 1, j + 1) = entry[i];
    if (j % 2 == 0) A(1, j + 1) = (K3 * RK(j + 1)) + A(1, j + 1);
    A(j + 1, j + 1) = A(j + 1, j + 1) - 1;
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

#include "model/tables.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "model/lanes.h"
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
// B lies on huge-page boundaries, so that the kernel may back it with 2 MB
// pages: a few page faults instead of thousands when step 7 first writes it.
alignas(2 * 1024 * 1024) BTable B;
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

// Step 1. Rows 0..211 of the triangle by the addition rule, one rounding per
// entry; from row 58 on the stored values differ from the true binomial
// coefficients in the last bits, and the later tables depend on exactly these.
void BINOMIAL_TABLE() {
  BI_COEFF(1) = 1;
  BI_COEFF(2) = 1;
  BI_COEFF(3) = 1;
  for (int n = 2; n <= 211; ++n) {
    const int row = n * (n + 1) / 2;
    const int above = (n - 1) * n / 2;
    BI_COEFF(row + 1) = 1;
    for (int k = 1; k <= n - 1; ++k)
      BI_COEFF(row + k + 1) = BI_COEFF(above + k) + BI_COEFF(above + k + 1);
    BI_COEFF(row + n + 1) = 1;
  }
}

// Step 2. lambda(x) = c (1 - 2x)^(1/2) - sig: from order 2 on, each
// derivative is (2k - 3) times the one before.
void LAMBDA_DERIVATIVES() {
  LAM(1) = c - sig;
  LAM(2) = -c;
  for (int k = 2; k <= 50; ++k)
    LAM(k + 1) = static_cast<double>(2 * k - 3) * LAM(k);
}

namespace {

// Derivatives of x^p from those of x^(p-1) by the product rule; the order-0
// entry is the integer power. The sums cancel heavily in the lambda tables,
// so the order of the products and additions is fixed: (C(k, j) times the
// lower power's entry) times the derivative, added to the running sum.
template <int R>
void powers_by_product_rule(Table2<R, 51>& T, const Table1<51>& D) {
  T(1, 1) = 1;
  for (int k = 1; k <= 50; ++k)
    T(1, k + 1) = 0;
  for (int k = 0; k <= 50; ++k)
    T(2, k + 1) = D(k + 1);
  for (int p = 2; p <= R - 1; ++p) {
    T(p + 1, 1) = IPOW(D(1), p);
    for (int k = 1; k <= 50; ++k) {
      T(p + 1, k + 1) = 0;
      for (int j = 0; j <= k; ++j)
        T(p + 1, k + 1) = (C(k, j) * T(p, j + 1)) * D(k - j + 1) + T(p + 1, k + 1);
    }
  }
}

}  // namespace

// Step 3. Powers lambda^0 .. lambda^161.
void LAMBDA_POWERS() {
  powers_by_product_rule(LAMK, LAM);
}

// Step 4. lambda^-p from lambda^-p * lambda^p = 1, solved for the highest
// derivative; each row uses only the same row of LAMK.
void INVERSE_LAMBDA_POWERS() {
  for (int p = 0; p <= 161; ++p) {
    INV_LAMK(p + 1, 1) = 1 / LAMK(p + 1, 1);
    for (int k = 1; k <= 50; ++k) {
      INV_LAMK(p + 1, k + 1) = 0;
      for (int j = 0; j <= k - 1; ++j)
        INV_LAMK(p + 1, k + 1) =
            (C(k, j) * INV_LAMK(p + 1, j + 1)) * LAMK(p + 1, k - j + 1) + INV_LAMK(p + 1, k + 1);
      INV_LAMK(p + 1, k + 1) = -(INV_LAMK(p + 1, k + 1) / LAMK(p + 1, 1));
    }
  }
}

// Step 5. psi(x) = phi x + a lambda(x) with a = sig (K2 - gam), formed anew
// for each of the first three entries.
void PSI_DERIVATIVES() {
  PSI(1) = (sig * (K2 - gam)) * (c - sig);
  PSI(2) = phi - (sig * (K2 - gam)) * c;
  PSI(3) = -((sig * (K2 - gam)) * c);
  for (int k = 3; k <= 50; ++k)
    PSI(k + 1) = static_cast<double>(2 * k - 3) * PSI(k);
}

// Step 6. Powers psi^0 .. psi^211; high powers underflow gradually to zero.
void PSI_POWERS() {
  powers_by_product_rule(PSIK, PSI);
}

// Step 7, entry by entry: b[s,t,l] = (sum over d of (C(l, d) PSIK(s+1, d+1))
// INV_LAMK(t+1, l-d+1)) / l!, the factorial a running product.
void ARRAY_B_REFERENCE() {
  for (int s = 0; s <= 211; ++s) {
    for (int t = 0; t <= 161; ++t) {
      for (int l = 0; l <= 50; ++l) {
        double fact = 1;
        B(s + 1, t + 1, l + 1) = 0;
        for (int d = 0; d <= l; ++d) {
          B(s + 1, t + 1, l + 1) = ((BI_COEFF(l * (l + 1) / 2 + d + 1) * PSIK(s + 1, d + 1)) *
                                    INV_LAMK(t + 1, l - d + 1)) +
                                   B(s + 1, t + 1, l + 1);
          if (d == 0)
            fact = 1;
          else
            fact = fact * static_cast<double>(d);
        }
        B(s + 1, t + 1, l + 1) = B(s + 1, t + 1, l + 1) / fact;
      }
    }
  }
}

namespace {

// INV_LAMK regrouped: the 162 powers padded to 168 and cut into groups of 28
// (seven vectors), each group holding its 51 orders one after the other, so
// that one group's slice stays in the first-level cache.
constexpr int kPowers = 162;
constexpr int kPowerGroup = 7;                          // vectors per group
constexpr int kGroupPowers = kPowerGroup * kLaneCount;  // 28
constexpr int kGroups = 6;                              // 168 padded powers
constexpr int kOrders = 51;

// For one s and one group of powers: for every order l,
// acc[t] = sum over d of (P[l][d] INV_LAMK(t+1, l-d+1)), the powers t side by
// side, then divided by l!. P[l] starts at P + l(l+1)/2.
__attribute__((target_clones("avx2", "default"))) void sum_group(const double* P,
                                                                 const double* factorial,
                                                                 const double* inv, double* out) {
  for (int l = 0; l < kOrders; ++l) {
    const double* p = P + l * (l + 1) / 2;
    Lanes acc[kPowerGroup];
#pragma GCC unroll 7
    for (int v = 0; v < kPowerGroup; ++v)
      acc[v] = Lanes{0, 0, 0, 0};
    for (int d = 0; d <= l; ++d) {
      const double x = p[d];
      const Lanes factor = {x, x, x, x};
      const double* row = inv + (l - d) * kGroupPowers;
#pragma GCC unroll 7
      for (int v = 0; v < kPowerGroup; ++v) {
        Lanes inv_row;
        load_lanes(inv_row, row + kLaneCount * v);
        acc[v] = (factor * inv_row) + acc[v];
      }
    }
    const double f = factorial[l];
    const Lanes fact = {f, f, f, f};
#pragma GCC unroll 7
    for (int v = 0; v < kPowerGroup; ++v) {
      const Lanes entry = acc[v] / fact;
      store_lanes(out + l * kGroupPowers + kLaneCount * v, entry);
    }
  }
}

}  // namespace

// Step 7, the powers t of one (s, l) side by side. The first product
// C(l, d) PSIK(s+1, d+1) is the same for every t, and l! is the same running
// product 1 * 1 * 2 * ... * l for every entry, so each entry sees exactly the
// operations of the reference form.
void ARRAY_B() {
  madvise(B.v.data(), sizeof B.v, MADV_HUGEPAGE);  // a hint; without it B works the same
  std::vector<double> inv(kGroups * kOrders * kGroupPowers, 0.0);
  for (int t = 0; t < kPowers; ++t)
    for (int k = 0; k < kOrders; ++k)
      inv[(t / kGroupPowers * kOrders + k) * kGroupPowers + t % kGroupPowers] =
          INV_LAMK(t + 1, k + 1);
  std::array<double, kOrders> factorial;
  factorial[0] = 1;
  for (int l = 1; l < kOrders; ++l)
    factorial[l] = factorial[l - 1] * static_cast<double>(l);

  // The first products of every entry, P[s][l(l+1)/2 + d].
  constexpr int kTriangle = kOrders * (kOrders + 1) / 2;
  std::vector<double> P(212 * kTriangle);
  for (int s = 0; s <= 211; ++s)
    for (int l = 0; l < kOrders; ++l)
      for (int d = 0; d <= l; ++d)
        P[s * kTriangle + l * (l + 1) / 2 + d] =
            BI_COEFF(l * (l + 1) / 2 + d + 1) * PSIK(s + 1, d + 1);

  // A group of powers at a time, s after s: each (s, t) gets its 51 orders in
  // one contiguous run of B, and the runs of one t follow each other.
  std::vector<double> sums(kOrders * kGroupPowers);
  for (int g = 0; g < kGroups; ++g) {
    const int last = std::min(kPowers, (g + 1) * kGroupPowers);
    for (int s = 0; s <= 211; ++s) {
      sum_group(&P[s * kTriangle], factorial.data(), &inv[g * kOrders * kGroupPowers], sums.data());
      for (int t = g * kGroupPowers; t < last; ++t) {
        double* b = B.orders(s + 1, t + 1);
        const double* sum = &sums[t % kGroupPowers];
        for (int l = 0; l < kOrders; ++l)
          b[l] = sum[l * kGroupPowers];
      }
    }
  }
}

void DERIVATIVE_TABLES() {
  BINOMIAL_TABLE();
  LAMBDA_DERIVATIVES();
  LAMBDA_POWERS();
  INVERSE_LAMBDA_POWERS();
  PSI_DERIVATIVES();
  PSI_POWERS();
}

// Step 8. r^k = 0.25^k, exact.
void POWERS_OF_R() {
  RK(1) = 1;
  for (int k = 1; k <= 211; ++k)
    RK(k + 1) = RK(k) * 0.25;
}

}  // namespace ccm

#include "model/tables.h"

#include <algorithm>
#include <cstdint>

#include "common/lanes.h"
#include "model/parameters.h"

namespace ccm {

Table1<kBinomialEntries> BI_COEFF;
Table1<kUnknowns> LAM;
Table2<kInversePowers, kUnknowns> LAMK;
Table2<kInversePowers, kUnknowns> INV_LAMK;
Table1<kUnknowns> PSI;
Table2<kPsiPowers, kUnknowns> PSIK;
Table1<kPsiPowers> RK;

// Step 1. Rows 0..211 of the triangle by the addition rule, one rounding per
// entry; from row 58 on the stored values differ from the true binomial
// coefficients in the last bits, and the later tables depend on exactly these.
void BINOMIAL_TABLE() {
  BI_COEFF(1) = 1;
  BI_COEFF(2) = 1;
  BI_COEFF(3) = 1;
  for (int n = 2; n <= kMaxPsiPower; ++n) {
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
  for (int k = 2; k <= kOrder; ++k)
    LAM(k + 1) = static_cast<double>(2 * k - 3) * LAM(k);
}

namespace {

// The product rule in vector lanes. A row of the powers is summed for the
// orders k = 4v..4v+3 of lane vector v side by side, over j = 0..4v+3: lane
// k adds the products of j = 0..k in their order, and +0 for j > k (the
// product is masked to +0 whatever the factors hold), which leaves its sum
// unchanged: the sum starts at +0 and so is never -0.
constexpr int kOrderVectors = (kUnknowns + kLaneCount - 1) / kLaneCount;  // 13
constexpr int kOrderLanes = kOrderVectors * kLaneCount;                   // 52
constexpr int kProductRuleEntries = vector_offset(kOrderVectors);
// D(i+1) is stored at kDerivativeLead + i, after zeros for i = -3..-1: the
// derivatives of lanes k = 4v..4v+3 for one j are the four from i = 4v - j.
constexpr int kDerivativeLead = kLaneCount - 1;

struct ProductRuleFactors {
  // C(k, j) for lane k of row j of each vector, and all ones where the lane
  // uses j (j <= k <= 50), zero bits where not.
  alignas(32) double binomial[kProductRuleEntries];
  alignas(32) std::uint64_t used[kProductRuleEntries];
  void fill() {
    for (int v = 0; v < kOrderVectors; ++v)
      for (int j = 0; j < kLaneCount * (v + 1); ++j)
        for (int x = 0; x < kLaneCount; ++x) {
          const int k = kLaneCount * v + x, i = vector_offset(v) + kLaneCount * j + x;
          const bool use = j <= k && k <= kOrder;
          used[i] = use ? ~std::uint64_t{0} : 0;
          binomial[i] = use ? binom(k, j) : 0;
        }
  }
};
ProductRuleFactors product_rule;

// Rows p + 1 = 3..rows of T (stored column by column, `rows` rows) from the
// row before, the first derivatives D(1..51) in `derivative`.
CCM_KERNEL_CLONES void product_rule_rows(double* table, int rows, const double* derivative,
                                         const ProductRuleFactors& f) {
  alignas(32) double d[kDerivativeLead + kOrderLanes + 1] = {};
  for (int i = 0; i <= kOrder; ++i)
    d[kDerivativeLead + i] = derivative[i];
  alignas(32) double row[kOrderLanes] = {};  // T(p, j+1); the pad lane stays zero
  for (int j = 0; j <= kOrder; ++j)
    row[j] = table[1 + rows * j];
  for (int p = 2; p <= rows - 1; ++p) {
    Lanes acc[kOrderVectors];
    for (int v = 0; v < kOrderVectors; ++v)
      acc[v] = Lanes{0, 0, 0, 0};
    for (int j = 0; j < kOrderLanes; ++j) {
      const Lanes power = {row[j], row[j], row[j], row[j]};
      for (int v = j / kLaneCount; v < kOrderVectors; ++v) {
        const int i = vector_offset(v) + kLaneCount * j;
        Lanes binomial, dk;
        load_lanes(binomial, &f.binomial[i]);
        load_lanes(dk, &d[kDerivativeLead + kLaneCount * v - j]);
        Lanes product = (binomial * power) * dk;
        mask_lanes(product, &f.used[i]);
        acc[v] = product + acc[v];
      }
    }
    for (int v = 0; v < kOrderVectors; ++v)
      store_lanes(&row[kLaneCount * v], acc[v]);
    row[0] = IPOW(derivative[0], p);
    row[kOrderLanes - 1] = 0;
    for (int k = 0; k <= kOrder; ++k)
      table[p + rows * k] = row[k];
  }
}

// Derivatives of x^p from those of x^(p-1) by the product rule; the order-0
// entry is the integer power. The sums cancel heavily in the lambda tables,
// so the order of the products and additions is fixed: (C(k, j) times the
// lower power's entry) times the derivative, added to the running sum.
template <int R>
void powers_by_product_rule(Table2<R, kUnknowns>& T, const Table1<kUnknowns>& D) {
  T(1, 1) = 1;
  for (int k = 1; k <= kOrder; ++k)
    T(1, k + 1) = 0;
  for (int k = 0; k <= kOrder; ++k)
    T(2, k + 1) = D(k + 1);
  product_rule.fill();
  product_rule_rows(T.v.data(), R, D.v.data(), product_rule);
}

// The same entry by entry.
template <int R>
void powers_by_product_rule_reference(Table2<R, kUnknowns>& T, const Table1<kUnknowns>& D) {
  T(1, 1) = 1;
  for (int k = 1; k <= kOrder; ++k)
    T(1, k + 1) = 0;
  for (int k = 0; k <= kOrder; ++k)
    T(2, k + 1) = D(k + 1);
  for (int p = 2; p <= R - 1; ++p) {
    T(p + 1, 1) = IPOW(D(1), p);
    for (int k = 1; k <= kOrder; ++k) {
      T(p + 1, k + 1) = 0;
      for (int j = 0; j <= k; ++j)
        T(p + 1, k + 1) = (binom(k, j) * T(p, j + 1)) * D(k - j + 1) + T(p + 1, k + 1);
    }
  }
}

// lambda^-p for sixteen powers p side by side, four lane vectors of
// successive p: each row depends only on itself, so the rows are independent.
constexpr int kInverseGroup = 4;  // lane vectors
constexpr int kInverseGroupRows = kInverseGroup * kLaneCount;

CCM_KERNEL_CLONES void inverse_rows(const double* lamk, double* inv) {
  constexpr int R = kInversePowers;
  for (int p0 = 0; p0 < R; p0 += kInverseGroupRows) {
    const int n = std::min(kInverseGroupRows, R - p0);
    // LAMK and INV_LAMK of the group's rows, order k at [k]; rows past the
    // table hold lambda^p = 1.
    alignas(32) double l[kUnknowns][kInverseGroupRows];
    alignas(32) double x[kUnknowns][kInverseGroupRows];
    for (int k = 0; k <= kOrder; ++k)
      for (int r = 0; r < kInverseGroupRows; ++r)
        l[k][r] = r < n ? lamk[p0 + r + R * k] : 1;
    Lanes lead[kInverseGroup];
    for (int q = 0; q < kInverseGroup; ++q) {
      load_lanes(lead[q], l[0] + kLaneCount * q);
      const Lanes one = {1, 1, 1, 1};
      store_lanes(x[0] + kLaneCount * q, one / lead[q]);
    }
    for (int k = 1; k <= kOrder; ++k) {
      Lanes acc[kInverseGroup];
      for (int q = 0; q < kInverseGroup; ++q)
        acc[q] = Lanes{0, 0, 0, 0};
      for (int j = 0; j <= k - 1; ++j) {
        const double c = binom(k, j);
        const Lanes binomial = {c, c, c, c};
        for (int q = 0; q < kInverseGroup; ++q) {
          Lanes xj, lk;
          load_lanes(xj, x[j] + kLaneCount * q);
          load_lanes(lk, l[k - j] + kLaneCount * q);
          acc[q] = (binomial * xj) * lk + acc[q];
        }
      }
      for (int q = 0; q < kInverseGroup; ++q) {
        const Lanes entry = -(acc[q] / lead[q]);
        store_lanes(x[k] + kLaneCount * q, entry);
      }
    }
    for (int k = 0; k <= kOrder; ++k)
      for (int r = 0; r < n; ++r)
        inv[p0 + r + R * k] = x[k][r];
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
  inverse_rows(LAMK.v.data(), INV_LAMK.v.data());
}

void LAMBDA_POWERS_REFERENCE(Table2<kInversePowers, kUnknowns>& lamk) {
  powers_by_product_rule_reference(lamk, LAM);
}

void INVERSE_LAMBDA_POWERS_REFERENCE(Table2<kInversePowers, kUnknowns>& inv_lamk) {
  for (int p = 0; p <= kMaxInversePower; ++p) {
    inv_lamk(p + 1, 1) = 1 / LAMK(p + 1, 1);
    for (int k = 1; k <= kOrder; ++k) {
      inv_lamk(p + 1, k + 1) = 0;
      for (int j = 0; j <= k - 1; ++j)
        inv_lamk(p + 1, k + 1) = (binom(k, j) * inv_lamk(p + 1, j + 1)) * LAMK(p + 1, k - j + 1) +
                                 inv_lamk(p + 1, k + 1);
      inv_lamk(p + 1, k + 1) = -(inv_lamk(p + 1, k + 1) / LAMK(p + 1, 1));
    }
  }
}

// Step 5. psi(x) = phi x + a lambda(x) with a = sig (K2 - gam), formed anew
// for each of the first three entries.
void PSI_DERIVATIVES() {
  PSI(1) = (sig * (K2 - gam)) * (c - sig);
  PSI(2) = phi - (sig * (K2 - gam)) * c;
  PSI(3) = -((sig * (K2 - gam)) * c);
  for (int k = 3; k <= kOrder; ++k)
    PSI(k + 1) = static_cast<double>(2 * k - 3) * PSI(k);
}

// Step 6. Powers psi^0 .. psi^211; high powers underflow gradually to zero.
void PSI_POWERS() {
  powers_by_product_rule(PSIK, PSI);
}

void PSI_POWERS_REFERENCE(Table2<kPsiPowers, kUnknowns>& psik) {
  powers_by_product_rule_reference(psik, PSI);
}

void derivative_tables() {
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
  for (int k = 1; k <= kMaxPsiPower; ++k)
    RK(k + 1) = RK(k) * 0.25;
}

}  // namespace ccm

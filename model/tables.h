// The model's derivative tables and the steps that fill them.
//
// Every table is global, 1-based, created zero and filled completely by one
// step; multi-index tables are indexed like the formulas (first index is the
// power plus one, second the order plus one).
#pragma once

#include <array>
#include <span>

#include "model/ipow.h"

namespace ccm {

// A one-index table of N reals: T(i), i = 1..N.
template <int N>
struct Table1 {
  double& operator()(int i) { return v[i - 1]; }
  double operator()(int i) const { return v[i - 1]; }
  std::span<double> span() { return v; }
  std::span<const double> span() const { return v; }
  std::array<double, N> v{};
};

// A two-index table of R x C reals stored column by column: T(i, j).
template <int R, int C>
struct Table2 {
  double& operator()(int i, int j) { return v[(i - 1) + R * (j - 1)]; }
  double operator()(int i, int j) const { return v[(i - 1) + R * (j - 1)]; }
  std::span<double> span() { return v; }
  std::span<const double> span() const { return v; }
  std::array<double, R * C> v{};
};

// b[s,t,l] = B(s + 1, t + 1, l + 1), s = 0..211, t = 0..161, l = 0..50.
// The 212 values s of one (t, l) lie side by side, then l, then t: the
// order in which step 7 forms them.
struct BTable {
  static constexpr int kS = 212, kT = 162, kL = 51;
  static constexpr std::size_t index(int s1, int t1, int l1) {
    return (static_cast<std::size_t>(t1 - 1) * kL + (l1 - 1)) * kS + (s1 - 1);
  }
  double& operator()(int s1, int t1, int l1) { return v[index(s1, t1, l1)]; }
  double operator()(int s1, int t1, int l1) const { return v[index(s1, t1, l1)]; }
  // The kS entries s = 0..211 of one (t, l), 32-byte aligned.
  const double* powers(int t1, int l1) const { return &v[index(1, t1, l1)]; }
  double* powers(int t1, int l1) { return &v[index(1, t1, l1)]; }
  alignas(64) std::array<double, static_cast<std::size_t>(kS) * kT * kL> v{};
};

extern Table1<22578> BI_COEFF;    // packed rows 0..211 of the binomial triangle
extern Table1<51> LAM;            // LAM(k+1): k-th derivative of lambda at 0
extern Table2<162, 51> LAMK;      // LAMK(p+1, k+1): k-th derivative of lambda^p
extern Table2<162, 51> INV_LAMK;  // INV_LAMK(p+1, k+1): k-th derivative of lambda^-p
extern Table1<51> PSI;            // PSI(k+1): k-th derivative of psi at 0
extern Table2<212, 51> PSIK;      // PSIK(p+1, k+1): k-th derivative of psi^p
extern BTable B;                  // Taylor coefficients of psi^s / lambda^t
extern Table1<212> RK;            // RK(k+1) = 0.25^k

// C(n, k) as stored in BI_COEFF, 0 <= k <= n <= 211.
inline double C(int n, int k) {
  return BI_COEFF(n * (n + 1) / 2 + k + 1);
}

// The computation steps 1 to 8, in the order the run calls them.
void BINOMIAL_TABLE();         // 1: BI_COEFF
void LAMBDA_DERIVATIVES();     // 2: LAM
void LAMBDA_POWERS();          // 3: LAMK
void INVERSE_LAMBDA_POWERS();  // 4: INV_LAMK
void PSI_DERIVATIVES();        // 5: PSI
void PSI_POWERS();             // 6: PSIK
void ARRAY_B();                // 7: B
void POWERS_OF_R();            // 8: RK

// Steps 1 to 6 in order, without their console messages: the binomial table
// and the derivative tables that step 7 combines (for tests and benchmarks).
void DERIVATIVE_TABLES();

// Step 7 in its straightforward form, one entry after the other; ARRAY_B()
// stores bit for bit the same table.
void ARRAY_B_REFERENCE();

}  // namespace ccm

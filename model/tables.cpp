#include "model/tables.h"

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
  for (int p = 2; p <= R - 1; ++p) {
    T(p + 1, 1) = IPOW(D(1), p);
    for (int k = 1; k <= kOrder; ++k) {
      T(p + 1, k + 1) = 0;
      for (int j = 0; j <= k; ++j)
        T(p + 1, k + 1) = (binom(k, j) * T(p, j + 1)) * D(k - j + 1) + T(p + 1, k + 1);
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
  for (int p = 0; p <= kMaxInversePower; ++p) {
    INV_LAMK(p + 1, 1) = 1 / LAMK(p + 1, 1);
    for (int k = 1; k <= kOrder; ++k) {
      INV_LAMK(p + 1, k + 1) = 0;
      for (int j = 0; j <= k - 1; ++j)
        INV_LAMK(p + 1, k + 1) = (binom(k, j) * INV_LAMK(p + 1, j + 1)) * LAMK(p + 1, k - j + 1) +
                                 INV_LAMK(p + 1, k + 1);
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
  for (int k = 3; k <= kOrder; ++k)
    PSI(k + 1) = static_cast<double>(2 * k - 3) * PSI(k);
}

// Step 6. Powers psi^0 .. psi^211; high powers underflow gradually to zero.
void PSI_POWERS() {
  powers_by_product_rule(PSIK, PSI);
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
  for (int k = 1; k <= kMaxPsiPower; ++k)
    RK(k + 1) = RK(k) * 0.25;
}

}  // namespace ccm

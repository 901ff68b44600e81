// The model's derivative tables and the steps that fill them.
//
// Every table is global, 1-based, created zero and filled completely by one
// step; multi-index tables are indexed like the formulas (first index is the
// power plus one, second the order plus one).
#pragma once

#include "common/extents.h"
#include "common/table.h"
#include "model/array_b.h"
#include "model/ipow.h"

namespace ccm {

extern Table1<kBinomialEntries> BI_COEFF;           // packed rows 0..211 of the binomial triangle
extern Table1<kUnknowns> LAM;                       // LAM(k+1): k-th derivative of lambda at 0
extern Table2<kInversePowers, kUnknowns> LAMK;      // LAMK(p+1, k+1): k-th derivative of lambda^p
extern Table2<kInversePowers, kUnknowns> INV_LAMK;  // INV_LAMK(p+1, k+1): of lambda^-p
extern Table1<kUnknowns> PSI;                       // PSI(k+1): k-th derivative of psi at 0
extern Table2<kPsiPowers, kUnknowns> PSIK;          // PSIK(p+1, k+1): k-th derivative of psi^p
extern Table1<kPsiPowers> RK;                       // RK(k+1) = 0.25^k

// The binomial coefficient C(n, k) as stored in BI_COEFF, 0 <= k <= n <= 211.
//   binom(58, 25) == 17451799771031264 (the table's value, two above the true one)
inline double binom(int n, int k) {
  return BI_COEFF(n * (n + 1) / 2 + k + 1);
}

// The computation steps 1 to 6 and 8, in the order the run calls them (step 7
// is in model/array_b.h).
void BINOMIAL_TABLE();         // 1: BI_COEFF
void LAMBDA_DERIVATIVES();     // 2: LAM
void LAMBDA_POWERS();          // 3: LAMK
void INVERSE_LAMBDA_POWERS();  // 4: INV_LAMK
void PSI_DERIVATIVES();        // 5: PSI
void PSI_POWERS();             // 6: PSIK
void POWERS_OF_R();            // 8: RK

// Steps 3, 4 and 6 entry by entry, into the given table, from the same
// tables as the steps (step 4 from LAMK): the run sums several entries side
// by side, bit for bit the same.
void LAMBDA_POWERS_REFERENCE(Table2<kInversePowers, kUnknowns>& lamk);
void INVERSE_LAMBDA_POWERS_REFERENCE(Table2<kInversePowers, kUnknowns>& inv_lamk);
void PSI_POWERS_REFERENCE(Table2<kPsiPowers, kUnknowns>& psik);

// Steps 1 to 6 in order, without their console messages: the binomial table
// and the derivative tables that step 7 combines (for tests and benchmarks).
void derivative_tables();

}  // namespace ccm

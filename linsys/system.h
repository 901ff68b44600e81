// The linear system A U = F of the Taylor coefficients, and the steps that
// build it.
#pragma once

#include "common/extents.h"
#include "common/table.h"
#include "model/array_b.h"

namespace ccm {

extern Table2<kUnknowns, kUnknowns> A;  // A(i+1, j+1): coefficient of U(j+1) in the equation of x^i
extern Table1<kUnknowns> F;             // F(i+1): right-hand side of the equation of x^i
extern Table1<kUnknowns> U;             // U(k+1): the Taylor coefficient of order k

// flag = 1 for odd n, 0 for even n (negative n alike: -3 odd, -4 even).
void PARITY(int n, int& flag);

void COEFFICIENT_MATRIX();  // step 9: A
void SYSTEM_CONSTANTS();    // step 10: F

// Step 9 in its straightforward form, entry by entry, reading b from the
// whole table; COEFFICIENT_MATRIX() stores bit for bit the same matrix.
void COEFFICIENT_MATRIX_REFERENCE(const BTable& full);

}  // namespace ccm

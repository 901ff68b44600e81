// Dense linear solver: Gaussian elimination with partial pivoting.
#pragma once

#include <span>

namespace ccm {

// Solves AA X = FF for an n x n matrix AA stored column by column
// (AA(i, j) at AA[(i-1) + n*(j-1)]); AA and FF are left unchanged.
// When a pivot is zero the system has no unique solution: the program writes
// "No unique solution exists." to standard error and exits with status 1.
//   n = 1, AA = {2}, FF = {3}  ->  X = {1.5}
void LINEARSOLVER(int n, std::span<const double> AA, std::span<const double> FF,
                  std::span<double> X);

}  // namespace ccm

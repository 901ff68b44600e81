#include "linsys/solver.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "report/records.h"

namespace ccm {
namespace {

[[noreturn]] void no_unique_solution() {
  std::fflush(stdout);
  write_error_line("No unique solution exists.");
  std::exit(1);
}

}  // namespace

void LINEARSOLVER(int n, std::span<const double> AA, std::span<const double> FF,
                  std::span<double> X) {
  // Work matrix: the augmented n x (n + 1) matrix, row by row, for this call only.
  const int cols = n + 1;
  std::vector<double> work(static_cast<std::size_t>(n) * cols);
  auto Aw = [&](int i, int j) -> double& { return work[(i - 1) * cols + (j - 1)]; };

  // 1. The augmented matrix.
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j)
      Aw(i, j) = AA[(i - 1) + n * (j - 1)];
    Aw(i, n + 1) = FF[i - 1];
  }

  // 2. Forward elimination with partial pivoting: the largest absolute value
  // wins, the lowest row on a tie; no scaling, no tolerance.
  for (int i = 1; i <= n - 1; ++i) {
    int p = i;
    double v = Aw(i, i);
    for (int j = i + 1; j <= n; ++j) {
      if (std::fabs(v) < std::fabs(Aw(j, i))) {
        p = j;
        v = Aw(j, i);
      }
    }
    if (v == 0) no_unique_solution();
    if (p != i)
      for (int k = i; k <= n + 1; ++k)
        std::swap(Aw(i, k), Aw(p, k));
    for (int j = i + 1; j <= n; ++j) {
      const double m = Aw(j, i) / Aw(i, i);
      Aw(j, i) = 0;
      for (int k = i + 1; k <= n + 1; ++k)
        Aw(j, k) = Aw(j, k) - m * Aw(i, k);
    }
  }

  // 3. The last pivot.
  if (Aw(n, n) == 0) no_unique_solution();

  // 4. Back substitution.
  X[n - 1] = Aw(n, n + 1) / Aw(n, n);
  for (int i = n - 1; i >= 1; --i) {
    X[i - 1] = Aw(i, n + 1);
    for (int j = i + 1; j <= n; ++j)
      X[i - 1] = X[i - 1] - Aw(i, j) * X[j - 1];
    X[i - 1] = X[i - 1] / Aw(i, i);
  }
}

}  // namespace ccm

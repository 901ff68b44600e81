// Fixed-size tables of reals, 1-based and indexed like the formulas. Every
// table is created zero.
//   Table2<162, 51> LAMK;  LAMK(p + 1, k + 1) = ...
#pragma once

#include <array>
#include <span>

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

}  // namespace ccm

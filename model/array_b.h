// Step 7: the array b[s,t,l], the Taylor coefficient of x^l in
// psi(x)^s / lambda(x)^t, for s = 0..211, t = 0..161, l = 0..50.
#pragma once

#include <array>
#include <cstddef>

#include "common/extents.h"

namespace ccm {

// b[s,t,l] = B(s + 1, t + 1, l + 1). The 212 values s of one (t, l) lie side
// by side, then l, then t: the order in which step 7 forms them.
struct BTable {
  static constexpr int kS = kPsiPowers, kT = kInversePowers, kL = kUnknowns;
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

extern BTable B;

// Step 7, the form the run uses: the powers s side by side in vector lanes.
void ARRAY_B();

// Step 7 in its straightforward form, one entry after the other; ARRAY_B()
// stores bit for bit the same table.
void ARRAY_B_REFERENCE();

}  // namespace ccm

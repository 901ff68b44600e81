// Four doubles side by side, for summing independent table entries at once.
// Each lane performs exactly the scalar operations of its own entry, in the
// same order, so a lane's result is bit for bit the scalar result.
#pragma once

#include <cstring>

namespace ccm {

typedef double Lanes __attribute__((vector_size(32)));
constexpr int kLaneCount = 4;

// The helpers are always inlined: a 32-byte vector passed to or returned from
// a real call would use different conventions in the AVX2 and the baseline
// builds of a kernel.
[[gnu::always_inline]] inline Lanes load_lanes(const double* p) {
  Lanes x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

[[gnu::always_inline]] inline void store_lanes(double* p, Lanes x) { std::memcpy(p, &x, sizeof x); }

[[gnu::always_inline]] inline Lanes broadcast(double x) { return Lanes{x, x, x, x}; }

}  // namespace ccm

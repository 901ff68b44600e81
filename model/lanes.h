// Four doubles side by side, for summing independent table entries at once.
// Each lane performs exactly the scalar operations of its own entry, in the
// same order, so a lane's result is bit for bit the scalar result.
#pragma once

namespace ccm {

typedef double Lanes __attribute__((vector_size(32)));
constexpr int kLaneCount = 4;

// Four doubles at any address of a table of doubles, read or written as one
// vector. Vectors only travel by reference: a 32-byte vector passed to or
// returned from a call by value would use different conventions in the AVX2
// and the baseline builds of a kernel. Four copies of x are `Lanes{x, x, x, x}`.
typedef double LanesView __attribute__((vector_size(32), aligned(8), may_alias));
inline const LanesView& lanes_at(const double* p) { return *reinterpret_cast<const LanesView*>(p); }
inline LanesView& lanes_at(double* p) { return *reinterpret_cast<LanesView*>(p); }

}  // namespace ccm

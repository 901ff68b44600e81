// Four doubles side by side, for summing independent table entries at once.
// Each lane performs exactly the scalar operations of its own entry, in the
// same order, so a lane's result is bit for bit the scalar result.
#pragma once

#include <cstdint>
#include <cstring>

// Kernels built for AVX2 and for the baseline, chosen at run time, where the
// compiler can make such clones: x86-64 with indirect functions (ELF, with
// glibc or FreeBSD's loader); elsewhere one build for the target.
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GLIBC__) || defined(__FreeBSD__))
#define CCM_KERNEL_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CCM_KERNEL_CLONES
#endif

namespace ccm {

typedef double Lanes __attribute__((vector_size(32)));
constexpr int kLaneCount = 4;

// Four doubles at any address of a table, read into or written from a vector.
// Vectors only travel by reference: a 32-byte vector passed to or returned
// from a call by value would use different conventions in the AVX2 and the
// baseline builds of a kernel. Four copies of x are `Lanes{x, x, x, x}`.
[[gnu::always_inline]] inline void load_lanes(Lanes& x, const double* p) {
  std::memcpy(&x, p, sizeof x);
}
[[gnu::always_inline]] inline void store_lanes(double* p, const Lanes& x) {
  std::memcpy(p, &x, sizeof x);
}

// Reads four doubles from a 32-byte aligned address exactly once, into a
// register that all later uses share; a plain load may instead be repeated as
// a memory operand of every instruction that uses the value.
typedef double AlignedLanes __attribute__((vector_size(32), may_alias));
[[gnu::always_inline]] inline void load_lanes_once(Lanes& x, const double* p) {
  x = *reinterpret_cast<const volatile AlignedLanes*>(p);
}

// The lane vectors of a triangular sum: vector v holds the orders 4v..4v+3
// and runs over the rows d = 0..4v+3, so its rows of four lanes start after
// those of vectors 0..v-1.
//   vector_offset(0) == 0, vector_offset(1) == 16, vector_offset(13) == 1456
constexpr int vector_offset(int v) {
  return 8 * v * (v + 1);
}

// Sets to +0 every lane of x whose mask lane is zero bits, whatever it held
// (an infinity or a NaN too); a lane whose mask is all ones keeps its bits.
//   x = {1, inf, NaN, -2}, used = {~0, 0, 0, ~0}  ->  x = {1, +0, +0, -2}
[[gnu::always_inline]] inline void mask_lanes(Lanes& x, const std::uint64_t* used) {
  typedef std::uint64_t Bits __attribute__((vector_size(32)));
  Bits bits, mask;
  std::memcpy(&bits, &x, sizeof bits);
  std::memcpy(&mask, used, sizeof mask);
  bits &= mask;
  std::memcpy(&x, &bits, sizeof x);
}

}  // namespace ccm

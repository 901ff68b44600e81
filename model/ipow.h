// The integer power of a real, computed in software with a 64-bit
// significand, so that every platform gives the same bits.
#pragma once

#include <cstdint>

namespace ccm {

// x to an integer power p >= 2 by binary exponentiation, lowest bit first, in
// a 64-bit significand; one rounding to double at the end.
//   IPOW(0.5, 3) == 0.125
double IPOW(double x, int p);

// The exact 128-bit product of two 64-bit integers, high and low halves.
struct Product128 {
  std::uint64_t hi;
  std::uint64_t lo;
};

// The product that IPOW uses: the compiler's 128-bit integers where it has
// them, otherwise multiply_64x64_portable.
Product128 multiply_64x64(std::uint64_t a, std::uint64_t b);

// The same product from four 32 x 32-bit products, for any compiler.
Product128 multiply_64x64_portable(std::uint64_t a, std::uint64_t b);

}  // namespace ccm

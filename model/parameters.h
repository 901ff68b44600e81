// The five built-in model parameters and the seven scalars derived from them.
// All are set once by SET_PARAMETERS() and read-only afterwards.
#pragma once

#include <bit>
#include <cstdint>

namespace ccm {

// The program's constants as single-precision bit patterns: these, not
// decimal texts, fix the values used, here and in the exact program.
//   std::bit_cast<float>(kBetBits) == 0.99f
inline constexpr std::uint32_t kBetBits = 0x3F7D70A4;          // 0.99
inline constexpr std::uint32_t kGBits = 0x3F80339C;            // 1.001575
inline constexpr std::uint32_t kGamBits = 0x40000000;          // 2.0
inline constexpr std::uint32_t kSBarBits = 0x3D6978D5;         // 0.057
inline constexpr std::uint32_t kSigBits = 0x3B8DE3BD;          // 0.004330127
inline constexpr std::uint32_t kK2NumeratorBits = 0x3CB78035;  // 0.022400001
inline constexpr std::uint32_t kSqrt12Bits = 0x405DB3D7;       // 3.4641016
inline constexpr std::uint32_t kPiBits = 0x40490FDB;           // 3.1415927

// The single-precision number with these bits, widened exactly to double.
//   single_value(kGamBits) == 2.0
constexpr double single_value(std::uint32_t bits) {
  return static_cast<double>(std::bit_cast<float>(bits));
}

// Basic parameters: single-precision constants widened exactly to double.
extern double bet, G, gam, S_bar, sig;
// Derived parameters and constants.
extern double phi, c, K0, K1, K2, K3;
// Single-precision pi, 3.1415927410125732.
extern double pi;

// Sets all twelve scalars, in a fixed order of operations.
//   afterwards K3 == 0.9884455971104492 (bit pattern 0x3FEFA158A92EDDC5)
void SET_PARAMETERS();

}  // namespace ccm

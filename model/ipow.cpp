#include "model/ipow.h"

#include <bit>
#include <cstdint>

// The power works in the 80-bit extended format's arithmetic: a 64-bit
// significand, every product rounded to nearest with ties to even. Its
// exponent is a 64-bit integer instead of the format's 15 bits. That changes
// no result: with |x| > 1 every intermediate value lies between 1 and x^p, with
// |x| < 1 between x^p and 1, so an intermediate value leaves the extended
// range (beyond 2^16384 or below 2^-16382) only where x^p itself lies far
// outside the double range, and the result is then an infinity or a zero
// either way. Zeros, infinities and NaN follow the x87 rules: the sign of a
// product is the exclusive or of the signs, a NaN operand is the result (made
// quiet), zero times infinity is the default NaN.

namespace ccm {
namespace {

using u64 = std::uint64_t;

constexpr u64 kTopBit = u64{1} << 63;

// A value of the working format.
struct Ext {
  enum Kind { kZero, kFinite, kInf, kNaN } kind;
  bool negative;
  u64 m;           // kFinite: the significand, top bit set; kNaN: the double's bits
  std::int64_t e;  // kFinite: the value is m * 2^e
};

// m / 2^s rounded to nearest, ties to even, 1 <= s <= 64.
u64 round_shift(u64 m, int s) {
  const u64 q = s == 64 ? 0 : m >> s;
  const u64 rest = s == 64 ? m : m & ((u64{1} << s) - 1);
  const u64 half = u64{1} << (s - 1);
  return q + (rest > half || (rest == half && (q & 1) != 0));
}

Ext from_double(double x) {
  const u64 bits = std::bit_cast<u64>(x);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const u64 fraction = bits & ((u64{1} << 52) - 1);
  if (biased == 0x7FF) {
    if (fraction == 0) return {Ext::kInf, negative, 0, 0};
    return {Ext::kNaN, negative, bits | (u64{1} << 51), 0};  // loading makes a NaN quiet
  }
  if (biased == 0) {
    if (fraction == 0) return {Ext::kZero, negative, 0, 0};
    const int shift = std::countl_zero(fraction);  // subnormal: normalise
    return {Ext::kFinite, negative, fraction << shift, -1074 - shift};
  }
  return {Ext::kFinite, negative, (fraction | (u64{1} << 52)) << 11, biased - 1075 - 11};
}

double to_double(const Ext& v) {
  const u64 sign = v.negative ? kTopBit : 0;
  switch (v.kind) {
    case Ext::kZero:
      return std::bit_cast<double>(sign);
    case Ext::kInf:
      return std::bit_cast<double>(sign | u64{0x7FF} << 52);
    case Ext::kNaN:
      return std::bit_cast<double>(v.m);
    case Ext::kFinite:
      break;
  }
  std::int64_t lead = v.e + 63;  // the value lies in [2^lead, 2^(lead+1))
  if (lead >= -1022) {
    u64 q = round_shift(v.m, 11);
    if (q == u64{1} << 53) {
      q >>= 1;
      ++lead;
    }
    if (lead > 1023) return std::bit_cast<double>(sign | u64{0x7FF} << 52);
    return std::bit_cast<double>(sign | static_cast<u64>(lead + 1023) << 52 |
                                 (q & ((u64{1} << 52) - 1)));
  }
  // Below the normal range: multiples of 2^-1074. A rounding up to 2^52 of
  // them gives the bits of the smallest normal number, as it should.
  const std::int64_t shift = -1074 - v.e;              // at least 12
  if (shift > 64) return std::bit_cast<double>(sign);  // below half of 2^-1074
  return std::bit_cast<double>(sign | round_shift(v.m, static_cast<int>(shift)));
}

Ext multiply(const Ext& a, const Ext& b) {
  if (a.kind == Ext::kNaN) return a;
  if (b.kind == Ext::kNaN) return b;
  const bool negative = a.negative != b.negative;
  if ((a.kind == Ext::kInf && b.kind == Ext::kZero) ||
      (a.kind == Ext::kZero && b.kind == Ext::kInf))
    return {Ext::kNaN, true, u64{0xFFF8} << 48, 0};
  if (a.kind == Ext::kInf || b.kind == Ext::kInf) return {Ext::kInf, negative, 0, 0};
  if (a.kind == Ext::kZero || b.kind == Ext::kZero) return {Ext::kZero, negative, 0, 0};
  // Both significands lie in [2^63, 2^64), their product in [2^126, 2^128).
  const Product128 p = multiply_64x64(a.m, b.m);
  const int top = static_cast<int>(p.hi >> 63);  // 1: the product has 128 bits
  u64 m = top ? p.hi : p.hi << 1 | p.lo >> 63;
  const u64 rest = top ? p.lo : p.lo << 1;  // the bits below m, left-aligned
  std::int64_t e = a.e + b.e + 63 + top;
  if (rest > kTopBit || (rest == kTopBit && (m & 1) != 0)) {
    if (++m == 0) {
      m = kTopBit;
      ++e;
    }
  }
  return {Ext::kFinite, negative, m, e};
}

}  // namespace

Product128 multiply_64x64_portable(u64 a, u64 b) {
  const u64 mask = 0xFFFFFFFF;
  const u64 a0 = a & mask, a1 = a >> 32, b0 = b & mask, b1 = b >> 32;
  const u64 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const u64 middle = (p00 >> 32) + (p01 & mask) + (p10 & mask);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), middle << 32 | (p00 & mask)};
}

Product128 multiply_64x64(u64 a, u64 b) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 u128;
  const u128 p = static_cast<u128>(a) * b;
  return {static_cast<u64>(p >> 64), static_cast<u64>(p)};
#else
  return multiply_64x64_portable(a, b);
#endif
}

double IPOW(double x, int p) {
  Ext r{Ext::kFinite, false, kTopBit, -63};  // 1
  Ext b = from_double(x);
  for (;;) {
    if (p & 1) r = multiply(r, b);
    p >>= 1;
    if (p == 0) break;
    b = multiply(b, b);
  }
  return to_double(r);
}

}  // namespace ccm

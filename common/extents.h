// The extents of the system. Everything follows from two numbers: the order
// of the Taylor polynomial and the last term m of the density's series.
//   kUnknowns == 51, kInversePowers == 162, kPsiPowers == 212
#pragma once

namespace ccm {

constexpr int kOrder = 50;     // Taylor polynomial of order 50: orders l = 0..50
constexpr int kLastTerm = 80;  // series terms m = 0..80

constexpr int kUnknowns = kOrder + 1;  // coefficients U(1)..U(51), orders of the tables
// Powers t = 0..161 of 1/lambda: the series reads t = 2m + 1.
constexpr int kMaxInversePower = 2 * kLastTerm + 1;
constexpr int kInversePowers = kMaxInversePower + 1;
// Powers s = 0..211 of psi, powers of r and binomial rows: up to 2m + 1 + 50.
constexpr int kMaxPsiPower = 2 * kLastTerm + 1 + kOrder;
constexpr int kPsiPowers = kMaxPsiPower + 1;
constexpr int kBinomialRows = kPsiPowers;
constexpr int kBinomialEntries = kBinomialRows * (kBinomialRows + 1) / 2;  // 22578

static_assert(kUnknowns == 51 && kInversePowers == 162 && kPsiPowers == 212 &&
              kBinomialEntries == 22578);

}  // namespace ccm

// Step 7, the array b[s,t,l], in its two forms: the straightforward one that
// follows the definition entry by entry, and the one the run uses, which sums
// the powers s of one (t, l) side by side in vector lanes. The two store bit
// for bit the same table.
#include "model/array_b.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <memory>

#include "common/lanes.h"
#include "model/tables.h"

namespace ccm {

// B lies on huge-page boundaries, so that the kernel may back it with 2 MB
// pages: a few page faults instead of thousands when step 7 first writes it.
alignas(2 * 1024 * 1024) BTable B;

// Step 7, entry by entry: b[s,t,l] = (sum over d of (C(l, d) PSIK(s+1, d+1))
// INV_LAMK(t+1, l-d+1)) / l!, the factorial a running product.
void ARRAY_B_REFERENCE() {
  for (int s = 0; s <= kMaxPsiPower; ++s) {
    for (int t = 0; t <= kMaxInversePower; ++t) {
      for (int l = 0; l <= kOrder; ++l) {
        double fact = 1;
        B(s + 1, t + 1, l + 1) = 0;
        for (int d = 0; d <= l; ++d) {
          B(s + 1, t + 1, l + 1) = ((BI_COEFF(l * (l + 1) / 2 + d + 1) * PSIK(s + 1, d + 1)) *
                                    INV_LAMK(t + 1, l - d + 1)) +
                                   B(s + 1, t + 1, l + 1);
          if (d == 0)
            fact = 1;
          else
            fact = fact * static_cast<double>(d);
        }
        B(s + 1, t + 1, l + 1) = B(s + 1, t + 1, l + 1) / fact;
      }
    }
  }
}

namespace {

constexpr int kOrders = kUnknowns;        // orders l = 0..50
constexpr int kPowersS = kPsiPowers;      // powers s = 0..211 of psi
constexpr int kPowersT = kInversePowers;  // powers t = 0..161 of 1 / lambda
constexpr int kPowerBlock = 3;            // powers t summed together
// The powers s in 17 blocks of 12 and one of 8, summed a block at a time.
constexpr int kSWidth = 12;
constexpr int kSBlocks = 18;
constexpr int kLastSWidth = kPowersS - (kSBlocks - 1) * kSWidth;  // 8
static_assert(kPowersT % kPowerBlock == 0 && kSWidth % kLaneCount == 0 && kLastSWidth > 0 &&
              kLastSWidth % kLaneCount == 0);

constexpr int triangle(int l) {
  return l * (l + 1) / 2;
}

// The first products of every entry, C(l, d) PSIK(s+1, d+1): for each order
// l and block of powers s, the rows d = 0..l one after the other, each row the
// block's powers s side by side. One sum reads one contiguous run.
struct FirstProducts {
  alignas(64) double v[triangle(kOrders) * kPowersS];
  static std::size_t offset(int l, int block) {
    return static_cast<std::size_t>(triangle(l)) * kPowersS + (l + 1) * kSWidth * block;
  }
};

// INV_LAMK(t+1, k+1) in four copies, ready to load as vectors: for each block
// of kPowerBlock powers t, order after order, the block's powers one after
// the other.
struct InverseCopies {
  alignas(64) double v[kPowersT * kOrders * kLaneCount];
  static std::size_t offset(int t0, int k) {
    return ((t0 / kPowerBlock) * kOrders + k) * kPowerBlock * kLaneCount;
  }
};

// For T powers t = t0.. and the order l, the sums over d of
// (P[l][d][s] INV_LAMK(t+1, l-d+1)) for the 4V powers s = s0.. of one block,
// side by side, each divided by l! and stored into B. The T powers t share
// each loaded vector of first products.
template <int T, int V>
[[gnu::always_inline]] inline void sum_entries(const double* p, const InverseCopies& inv, int t0,
                                               int l, int s0, const Lanes& factorial) {
  Lanes acc[T][V];
  for (int i = 0; i < T; ++i)
    for (int v = 0; v < V; ++v)
      acc[i][v] = Lanes{0, 0, 0, 0};
  for (int d = 0; d <= l; ++d, p += kLaneCount * V) {
    const double* copies = &inv.v[InverseCopies::offset(t0, l - d)];
    Lanes factor[T];
    for (int i = 0; i < T; ++i)
      load_lanes(factor[i], copies + kLaneCount * i);
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
      Lanes first;
      load_lanes_once(first, p + kLaneCount * v);
      for (int i = 0; i < T; ++i)
        acc[i][v] = (first * factor[i]) + acc[i][v];
    }
  }
  for (int i = 0; i < T; ++i) {
    double* b = B.powers(t0 + i + 1, l + 1) + s0;
    for (int v = 0; v < V; ++v) {
      const Lanes entry = acc[i][v] / factorial;
      store_lanes(b + kLaneCount * v, entry);
    }
  }
}

// Every entry of B for the powers t0 .. t0 + kPowerBlock - 1.
CCM_KERNEL_CLONES void sum_powers(const FirstProducts& P, const InverseCopies& inv,
                                  const double* factorial, int t0) {
  for (int l = 0; l < kOrders; ++l) {
    const double f = factorial[l];
    const Lanes fact = {f, f, f, f};
    for (int block = 0; block < kSBlocks - 1; ++block)
      sum_entries<kPowerBlock, kSWidth / kLaneCount>(&P.v[FirstProducts::offset(l, block)], inv, t0,
                                                     l, kSWidth * block, fact);
    sum_entries<kPowerBlock, kLastSWidth / kLaneCount>(&P.v[FirstProducts::offset(l, kSBlocks - 1)],
                                                       inv, t0, l, kSWidth * (kSBlocks - 1), fact);
  }
}

}  // namespace

// Step 7, the powers s of one (t, l) side by side. The first product
// C(l, d) PSIK(s+1, d+1) is the same for every t, and l! is the same running
// product 1 * 1 * 2 * ... * l for every entry, so each entry sees exactly the
// operations of the reference form. B is written in its storage order.
void ARRAY_B() {
#ifdef MADV_HUGEPAGE
  madvise(B.v.data(), sizeof B.v, MADV_HUGEPAGE);  // a hint; without it B works the same
#endif
  std::array<double, kOrders> factorial;
  factorial[0] = 1;
  for (int l = 1; l < kOrders; ++l)
    factorial[l] = factorial[l - 1] * static_cast<double>(l);

  auto P = std::make_unique_for_overwrite<FirstProducts>();
  for (int l = 0; l < kOrders; ++l)
    for (int block = 0; block < kSBlocks; ++block) {
      const int width = (block < kSBlocks - 1) ? kSWidth : kLastSWidth;
      double* rows = &P->v[FirstProducts::offset(l, block)];
      for (int d = 0; d <= l; ++d)
        for (int x = 0; x < width; ++x)
          rows[d * width + x] =
              BI_COEFF(triangle(l) + d + 1) * PSIK(kSWidth * block + x + 1, d + 1);
    }

  auto inv = std::make_unique_for_overwrite<InverseCopies>();
  for (int t = 0; t < kPowersT; ++t)
    for (int k = 0; k < kOrders; ++k)
      std::fill_n(&inv->v[InverseCopies::offset(t, k) + (t % kPowerBlock) * kLaneCount], kLaneCount,
                  INV_LAMK(t + 1, k + 1));

  for (int t0 = 0; t0 < kPowersT; t0 += kPowerBlock)
    sum_powers(*P, *inv, factorial.data(), t0);
}

}  // namespace ccm

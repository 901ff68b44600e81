// Step 7, the array b[s,t,l], in its two forms: the straightforward one that
// follows the definition entry by entry over the whole table, and the one the
// run uses, which forms only the entries that step 9 reads and sums the
// orders l of one row side by side in vector lanes. The entries both form
// are bit for bit the same.
#include "model/array_b.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/pages.h"
#include "model/tables.h"

namespace ccm {

BRows B;

namespace {

// B, then the two working_areas, each on a 4 KB boundary.
constexpr std::size_t kPage = 4096;
constexpr std::size_t kBBytes = (BRows::kSize * sizeof(double) + kPage - 1) / kPage * kPage;
char* working_areas = nullptr;

}  // namespace

bool allocate_b() {
  if (B.v != nullptr) return true;
  // One piece on a huge-page boundary, which the kernel may back with huge
  // pages, so that clearing it costs three faults instead of twelve hundred.
  // It is faulted in here, before the run writes anything, so that a lack of
  // memory shows now and not in step 7.
  char* const bytes = map_zeroed_pages(kBBytes + 2 * kWorkingAreaBytes);
  if (bytes == nullptr) return false;
  B.v = reinterpret_cast<double*>(bytes);
  working_areas = bytes + kBBytes;
  return true;
}

void* working_area(WorkingArea area) {
  return working_areas + (area == WorkingArea::kArrayB ? 0 : kWorkingAreaBytes);
}

// Step 7, entry by entry: b[s,t,l] = (sum over d of (C(l, d) PSIK(s+1, d+1))
// INV_LAMK(t+1, l-d+1)) / l!, the factorial a running product.
void ARRAY_B_REFERENCE(BTable& full) {
  for (int s = 0; s <= kMaxPsiPower; ++s) {
    for (int t = 0; t <= kMaxInversePower; ++t) {
      for (int l = 0; l <= kOrder; ++l) {
        double fact = 1;
        full(s + 1, t + 1, l + 1) = 0;
        for (int d = 0; d <= l; ++d) {
          full(s + 1, t + 1, l + 1) = ((BI_COEFF(l * (l + 1) / 2 + d + 1) * PSIK(s + 1, d + 1)) *
                                       INV_LAMK(t + 1, l - d + 1)) +
                                      full(s + 1, t + 1, l + 1);
          if (d == 0)
            fact = 1;
          else
            fact = fact * static_cast<double>(d);
        }
        full(s + 1, t + 1, l + 1) = full(s + 1, t + 1, l + 1) / fact;
      }
    }
  }
}

namespace {

// The fast form. For one row (s, t) the orders l = 4v..4v+3 of lane vector v
// are summed side by side over d = 0..4v+3: lane l adds the products of
// d = 0..l in the order of the definition, then up to three products +0 for
// d > l (a first product +0 times an inverse power +0), which leave its sum
// unchanged: the sum starts at +0 and so is never -0.
//
// Four powers s share each loaded vector of inverse powers, and two powers t
// each loaded vector of first products.
constexpr int kVectors = BRows::kLanes / kLaneCount;  // 13 lane vectors of orders
constexpr int kPowerBlock = 4;                        // powers s summed together
constexpr int kTermBlock = 2;                         // terms m (powers t = 2m+1) together
// The rows s that step 9 reads, s = 0..210, in whole blocks of four: the last
// block also forms s = 211, which nothing stores.
constexpr int kMaxRow = BRows::rows(kLastTerm) - 1;
constexpr int kPowerBlocks = (kMaxRow + kPowerBlock) / kPowerBlock;
static_assert(kPowerBlocks * kPowerBlock <= kPsiPowers);

constexpr int kFirstProducts = vector_offset(kVectors);  // doubles per power s

// INV_LAMK(t+1, k+1) for k = 0..50 after three zeros (k = -3..-1) and before
// one zero (k = 51): the inverse powers of lanes l = 4v..4v+3 for one d are
// the four values from k = 4v - d, and those with l < d or l = 51 are +0.
constexpr int kInverseLead = kLaneCount - 1;
constexpr int kInverseRow = 56;
static_assert(kInverseLead + kLaneCount * kVectors <= kInverseRow);

struct ArrayBTables {
  // C(l, d) for lane l of row d of each vector, +0 where d > l or l > 50,
  // and all ones where the lane uses d, zero bits where not.
  alignas(32) double binomial[kFirstProducts];
  alignas(32) std::uint64_t used[kFirstProducts];
  // C(l, d) PSIK(s+1, d+1) for the block's four powers s, in the same order.
  alignas(32) double first[kPowerBlock][kFirstProducts];
  alignas(32) double inverse[kLastTerm + 1][kInverseRow];
  alignas(32) double factorial[BRows::kLanes];  // l! as the running product; 1 in the pad lane
};
alignas(32) double discard[BRows::kLanes];  // the rows formed that nothing reads

// The rows (s0 + a, 2(m0 + b) + 1) for a < 4, b < T, stored as they are formed.
template <int T>
[[gnu::always_inline]] inline void sum_rows(const ArrayBTables& w, int s0, int m0) {
  double* out[kPowerBlock][T][BRows::kBlocks];
  for (int a = 0; a < kPowerBlock; ++a)
    for (int b = 0; b < T; ++b)
      for (int k = 0; k < BRows::kBlocks; ++k) {
        const int s = s0 + a, m = m0 + b;
        out[a][b][k] = s < BRows::rows(m) ? B.row(m, k, s) : discard + BRows::kBlockStart[k];
      }
  for (int v = 0; v < kVectors; ++v) {
    const int k = BRows::block_of(kLaneCount * v);
    const int lane = kLaneCount * v - BRows::kBlockStart[k];
    Lanes acc[kPowerBlock][T];
    for (int a = 0; a < kPowerBlock; ++a)
      for (int b = 0; b < T; ++b)
        acc[a][b] = Lanes{0, 0, 0, 0};
    const int offset = vector_offset(v);
    for (int d = 0; d < kLaneCount * (v + 1); ++d) {
      Lanes inverse[T];
      for (int b = 0; b < T; ++b)
        load_lanes(inverse[b], &w.inverse[m0 + b][kInverseLead + kLaneCount * v - d]);
      for (int a = 0; a < kPowerBlock; ++a) {
        Lanes first;
        load_lanes_once(first, &w.first[a][offset + kLaneCount * d]);
        for (int b = 0; b < T; ++b)
          acc[a][b] = (first * inverse[b]) + acc[a][b];
      }
    }
    Lanes factorial;
    load_lanes(factorial, &w.factorial[kLaneCount * v]);
    for (int a = 0; a < kPowerBlock; ++a)
      for (int b = 0; b < T; ++b) {
        const Lanes entry = acc[a][b] / factorial;
        store_lanes(out[a][b][k] + lane, entry);
      }
  }
}

// C(l, d) PSIK(s+1, d+1) for every lane and row d of the power s, and +0
// where the lane does not use d, whatever PSIK holds there.
void first_products(const ArrayBTables& w, int s, double* first) {
  for (int v = 0; v < kVectors; ++v)
    for (int d = 0; d < kLaneCount * (v + 1); ++d) {
      const double psik = d <= kOrder ? PSIK(s + 1, d + 1) : 0;
      const int i = vector_offset(v) + kLaneCount * d;
      Lanes binomial;
      load_lanes(binomial, &w.binomial[i]);
      Lanes product = binomial * Lanes{psik, psik, psik, psik};
      mask_lanes(product, &w.used[i]);
      store_lanes(&first[i], product);
    }
}

// Every row of B for the powers s0..s0+3: the terms m from the first whose
// slab holds s0.
CCM_KERNEL_CLONES void sum_power_block(const ArrayBTables& w, int s0) {
  int m0 = 0;
  while (BRows::rows(m0) <= s0)
    ++m0;
  for (; m0 + kTermBlock <= kLastTerm + 1; m0 += kTermBlock)
    sum_rows<kTermBlock>(w, s0, m0);
  for (; m0 <= kLastTerm; ++m0)
    sum_rows<1>(w, s0, m0);
}

}  // namespace

// Step 7 for the rows that step 9 reads. The first product C(l, d)
// PSIK(s+1, d+1) is the same for every t, and l! is the same running product
// 1 * 1 * 2 * ... * l for every entry, so each entry sees exactly the
// operations of the reference form.
void ARRAY_B() {
  ArrayBTables& w = working_tables<ArrayBTables, WorkingArea::kArrayB>();
  double fact = 1;
  for (int l = 0; l < BRows::kLanes; ++l) {
    if (l > 0 && l <= kOrder) fact = fact * static_cast<double>(l);
    w.factorial[l] = l <= kOrder ? fact : 1;
  }
  for (int v = 0; v < kVectors; ++v)
    for (int d = 0; d < kLaneCount * (v + 1); ++d)
      for (int x = 0; x < kLaneCount; ++x) {
        const int l = kLaneCount * v + x, i = vector_offset(v) + kLaneCount * d + x;
        const bool used = d <= l && l <= kOrder;
        w.used[i] = used ? ~std::uint64_t{0} : 0;
        w.binomial[i] = used ? BI_COEFF(l * (l + 1) / 2 + d + 1) : 0;
      }
  for (int m = 0; m <= kLastTerm; ++m) {
    double* row = w.inverse[m];
    std::fill_n(row, kInverseRow, 0.0);
    for (int k = 0; k <= kOrder; ++k)
      row[kInverseLead + k] = INV_LAMK(2 * m + 2, k + 1);
  }

  for (int block = 0; block < kPowerBlocks; ++block) {
    const int s0 = kPowerBlock * block;
    for (int a = 0; a < kPowerBlock; ++a)
      first_products(w, s0 + a, w.first[a]);
    sum_power_block(w, s0);
  }
}

}  // namespace ccm

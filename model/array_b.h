// Step 7: the array b[s,t,l], the Taylor coefficient of x^l in
// psi(x)^s / lambda(x)^t.
//
// The run forms only the entries that step 9 reads: odd t = 2m + 1, and for
// that t the powers s = 0..2m + 50 (BRows, the global B). The straightforward
// form fills the whole table, s = 0..211, t = 0..161, l = 0..50 (BTable),
// which the tests and the reference program allocate for themselves.
#pragma once

#include <array>
#include <cstddef>
#include <new>

#include "common/extents.h"
#include "common/lanes.h"

namespace ccm {

// The whole table: b[s,t,l] = full(s + 1, t + 1, l + 1). The 212 values s of
// one (t, l) lie side by side, then l, then t. 14 MB: allocate it.
struct BTable {
  static constexpr int kS = kPsiPowers, kT = kInversePowers, kL = kUnknowns;
  static constexpr std::size_t index(int s1, int t1, int l1) {
    return (static_cast<std::size_t>(t1 - 1) * kL + (l1 - 1)) * kS + (s1 - 1);
  }
  double& operator()(int s1, int t1, int l1) { return v[index(s1, t1, l1)]; }
  double operator()(int s1, int t1, int l1) const { return v[index(s1, t1, l1)]; }
  alignas(64) std::array<double, static_cast<std::size_t>(kS) * kT * kL> v{};
};

// Step 9 reads b[s, 2m+1, .] for s = 2m + 1 + j - k (j <= 50, odd k >= 1)
// and s = 2m + 1 - n (n >= 0): the rows s = 0..2m + kOrder.
constexpr int b_rows(int m) {
  return 2 * m + 1 + kOrder;
}
// The rows of the terms before m: the sum of b_rows(m') for m' < m.
constexpr std::size_t b_first_row(int m) {
  return static_cast<std::size_t>(m) * (m - 1) + static_cast<std::size_t>(m) * (1 + kOrder);
}

// The entries of b that step 9 reads, in the order it reads them. For each
// term m of the series (t = 2m + 1) a slab of rows s = 0..2m + 50, each row
// the orders l = 0..50 side by side, padded with one zero to 52 lanes. A
// slab is split into lane blocks of 16, 16 and 20 orders, and within a block
// the rows of even s come first, then those of odd s: one column of step 9
// reads rows of one parity, s descending by 2, so one block's rows are
// contiguous and fit in the first-level cache.
struct BRows {
  static constexpr int kLanes = (kUnknowns + kLaneCount - 1) / kLaneCount * kLaneCount;  // 52
  static constexpr int kBlocks = 3;
  static constexpr int kBlockVectors[kBlocks] = {4, 4, 5};
  static constexpr int kBlockStart[kBlocks] = {0, 16, 32};

  static constexpr int rows(int m) { return b_rows(m); }
  static constexpr std::size_t first_row(int m) { return b_first_row(m); }
  static constexpr std::size_t kRows = b_first_row(kLastTerm + 1);  // 10611
  static constexpr std::size_t kSize = kRows * kLanes;              // doubles

  // Lane block k of row s of slab m; the block's rows of one parity follow
  // each other, s descending by 2 one `width(k)` down.
  static constexpr std::size_t offset(int m, int k, int s) {
    const int r = rows(m);
    const int even_rows = (r + 1) / 2;
    return first_row(m) * kLanes + static_cast<std::size_t>(r) * kBlockStart[k] +
           static_cast<std::size_t>((s % 2) * even_rows + s / 2) * width(k);
  }
  static constexpr int width(int k) { return kLaneCount * kBlockVectors[k]; }
  // The lane block that holds the order l.
  static constexpr int block_of(int l) {
    return l < kBlockStart[1] ? 0 : l < kBlockStart[2] ? 1 : 2;
  }

  // b[s,t,l] = B(s + 1, t + 1, l + 1), for odd t and s <= t + kOrder - 1.
  double operator()(int s1, int t1, int l1) const {
    const int k = block_of(l1 - 1);
    return v[offset(t1 / 2 - 1, k, s1 - 1) + (l1 - 1 - kBlockStart[k])];
  }
  const double* row(int m, int k, int s) const { return v + offset(m, k, s); }
  double* row(int m, int k, int s) { return v + offset(m, k, s); }

  double* v = nullptr;  // kSize doubles, 64-byte aligned, obtained by allocate_b
};

static_assert(BRows::kBlockStart[1] == BRows::width(0) &&
              BRows::kBlockStart[2] == BRows::kBlockStart[1] + BRows::width(1) &&
              BRows::kBlockStart[2] + BRows::width(2) == BRows::kLanes);
static_assert(BRows::rows(kLastTerm) == kPsiPowers - 1 && BRows::kRows == 10611);

extern BRows B;

// Obtains the storage of B once, zero; false when it cannot be had. The run
// calls it before it writes anything, so that a lack of memory ends the run
// before its first line; later calls return true at once. The same mapping
// holds the working tables of steps 7 and 9 (working_tables).
//   if (!allocate_b()) return 2;
bool allocate_b();

// The areas after B in its mapping, one for the working tables of each fast
// step: kWorkingAreaBytes bytes each, 64-byte aligned. B must be allocated.
//   working_area(WorkingArea::kArrayB) == B.v + BRows::kSize, rounded up to 4 KB
enum class WorkingArea { kArrayB, kCoefficientMatrix };
constexpr std::size_t kWorkingAreaBytes = std::size_t{320} << 10;
void* working_area(WorkingArea area);

// A step's working tables, of the step's own type, made (not cleared) in its
// area, so that they come in B's huge pages instead of a hundred small pages
// faulted one by one. B must be allocated.
//   MatrixTables& w = working_tables<MatrixTables, WorkingArea::kCoefficientMatrix>();
template <class Tables, WorkingArea kArea>
Tables& working_tables() {
  static_assert(sizeof(Tables) <= kWorkingAreaBytes && alignof(Tables) <= 64);
  return *new (working_area(kArea)) Tables;
}

// Step 7, the form the run uses: every entry of B, the orders l of one row
// side by side in vector lanes. B must be allocated.
void ARRAY_B();

// Step 7 in its straightforward form: every entry of the whole table, one
// after the other. Its entries that B holds are bit for bit those of ARRAY_B().
void ARRAY_B_REFERENCE(BTable& full);

}  // namespace ccm

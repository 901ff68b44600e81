// Step 9, the coefficient matrix, in its two forms: the straightforward one
// that follows the definition entry by entry, and the one the run uses.
//
// The fast form. Every factor of a term except b[s, t, i] is the same for
// all rows i, so each term is formed once per column and m, and its products
// are summed for the 51 rows side by side in vector lanes: each row still sees
// the same rounded terms, added in the same order as in the reference form.
//
// Step 7 stores each slab b[., 2m+1, .] in three blocks of lanes (BRows), and
// the rows are summed a block at a time: the rows that one block reads for
// one column fit in the first-level cache. The columns j and j + 2 are summed
// together: they read the same rows, so each row is loaded once for both, and
// their two sets of partial sums keep enough independent additions in flight.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "common/lanes.h"
#include "linsys/system.h"
#include "model/parameters.h"
#include "model/tables.h"

namespace ccm {

namespace {

// (-1)^flag for a parity flag.
double sign_of(int flag) {
  return flag == 0 ? 1.0 : -1.0;
}
}  // namespace

// Step 9, entry by entry. For each term m of the series, the inside integral
// (n, k) and the two tails (n) are summed into `total` in this fixed order,
// then scaled by K3 / (2^m sqrt(2 pi) m!) and added to the entry. The
// contributions cancel heavily in the high rows, so every product is rounded
// before it is added, in exactly this order.
void COEFFICIENT_MATRIX_REFERENCE(const BTable& full) {
  int par1 = 0, par2 = 0, parj = 0;
  for (int i = 0; i <= kOrder; ++i) {
    for (int j = 0; j <= kOrder; ++j) {
      A(i + 1, j + 1) = 0;
      double pow2 = 1, fact = 1;
      for (int m = 0; m <= kLastTerm; ++m) {
        if (m == 0) {
          pow2 = 1;
          fact = 1;
        } else {
          pow2 = pow2 + pow2;
          fact = fact * static_cast<double>(m);
        }
        double total = 0;
        // Inside integral.
        for (int n = 0; n <= j; ++n) {
          for (int k = 0; k <= 2 * m + n + 1; ++k) {
            PARITY(m + n, par1);
            PARITY(n + k + m + 1, par2);
            if (par1 != par2) continue;
            double term = binom(j, n);
            term = term * binom(2 * m + n + 1, k);
            const double h = sign_of(par2) + sign_of(par1);
            term = ((term * h) * RK(k + 1)) / static_cast<double>(2 * m + n + 1);
            total = (term * full(2 * m + j - k + 2, 2 * m + 2, i + 1)) + total;
          }
        }
        // Tails.
        for (int n = 0; n <= 2 * m + 1; ++n) {
          PARITY(m + n, par1);
          PARITY(j + m + 1, par2);
          if (par1 != par2) continue;
          double term = binom(2 * m + 1, n);
          const double h = sign_of(par2) + sign_of(par1);
          term = ((term * h) * RK(n + j + 1)) / static_cast<double>(2 * m + 1);
          total = (term * full(2 * m + 2 - n, 2 * m + 2, i + 1)) + total;
        }
        const double sqrt2pi = std::sqrt(pi + pi);
        total = (total * K3) / ((pow2 * sqrt2pi) * fact);
        A(i + 1, j + 1) = A(i + 1, j + 1) + total;
      }
      PARITY(j, parj);
      if (i == 0 && parj == 0) A(1, j + 1) = (K3 * RK(j + 1)) + A(1, j + 1);
      if (i == j) A(i + 1, i + 1) = A(i + 1, i + 1) - 1;
    }
  }
}

namespace {

// Lanes for the 51 rows, padded to whole vectors; the pad lanes stay zero.
constexpr int kLanes = (kUnknowns + kLaneCount - 1) / kLaneCount * kLaneCount;  // 52
// Odd k of a binomial row n <= 211, padded to whole vectors.
constexpr int kOddK = ((kBinomialRows + 1) / 2 + kLaneCount - 1) / kLaneCount * kLaneCount;  // 108
// Terms of the tails: n = 0..2m+1 of one parity, m + 1 of them.
constexpr int kTailTerms = kLastTerm + 1;

// C(n, k) for odd k = 2q + 1 in row n, and r^k for the same k.
struct OddFactors {
  alignas(32) double binomial[kBinomialRows * kOddK];
  alignas(32) double rk[kOddK];
  void fill() {
    std::fill(std::begin(binomial), std::end(binomial), 0.0);
    std::fill(std::begin(rk), std::end(rk), 0.0);
    for (int n = 1; n <= kMaxPsiPower; ++n)
      for (int k = 1; k <= n; k += 2)
        binomial[n * kOddK + k / 2] = binom(n, k);
    for (int k = 1; k <= kMaxPsiPower; k += 2)
      rk[k / 2] = RK(k + 1);
  }
};

// The factors of one column's terms for one m: the inside groups n = 0..j
// (group n holds its terms at n * kOddK) and the tails.
struct ColumnTerms {
  int j = 0;
  bool finite = true;  // every term is finite
  alignas(32) double inside[kUnknowns * kOddK];
  double tails[kTailTerms];
};

// Terms for odd k only (the only ones whose parity flags agree), h = 2 (-1)^(m+n).
CCM_KERNEL_CLONES void form_terms(int m, int j, const OddFactors& odd, ColumnTerms& out) {
  out.j = j;
  Lanes residue = {0, 0, 0, 0};  // the sum of term - term: 0 when every term is finite
  for (int n = 0; n <= j; ++n) {
    const int top = 2 * m + n + 1;
    const int count = (top + 1) / 2;
    const double c_jn = binom(j, n);
    const double sign = (m + n) % 2 == 0 ? 2.0 : -2.0;
    const double top_real = static_cast<double>(top);
    const Lanes cjn = {c_jn, c_jn, c_jn, c_jn};
    const Lanes h = {sign, sign, sign, sign};
    const Lanes divisor = {top_real, top_real, top_real, top_real};
    const double* binomial = &odd.binomial[top * kOddK];
    double* value = &out.inside[n * kOddK];
    for (int q = 0; q < count; q += kLaneCount) {
      Lanes term = cjn;
      Lanes binomial_k, rk;
      load_lanes(binomial_k, binomial + q);
      load_lanes(rk, &odd.rk[q]);
      term = term * binomial_k;
      term = ((term * h) * rk) / divisor;
      store_lanes(value + q, term);
      residue = residue + (term - term);
    }
  }
  double tail_residue = 0;
  int q = 0;
  for (int n = (j % 2 == 0) ? 1 : 0; n <= 2 * m + 1; n += 2, ++q) {
    const double h = (m + n) % 2 == 0 ? 2.0 : -2.0;
    double term = binom(2 * m + 1, n);
    term = ((term * h) * RK(n + j + 1)) / static_cast<double>(2 * m + 1);
    out.tails[q] = term;
    tail_residue = tail_residue + (term - term);
  }
  out.finite =
      residue[0] == 0 && residue[1] == 0 && residue[2] == 0 && residue[3] == 0 && tail_residue == 0;
}

// acc[v] = (term * row[v]) + acc[v] for each term of a group, the rows of
// successive terms `step` doubles apart.
template <int V>
[[gnu::always_inline]] inline void add_terms(Lanes (&acc)[V], const double* values, int count,
                                             const double* row, std::ptrdiff_t step) {
  for (int q = 0; q < count; ++q, row += step) {
    const double x = values[q];
    const Lanes term = {x, x, x, x};
#pragma GCC unroll 5
    for (int v = 0; v < V; ++v) {
      Lanes b;
      load_lanes(b, row + kLaneCount * v);
      acc[v] = (term * b) + acc[v];
    }
  }
}

// The same for two columns that read the same rows: each row is loaded once
// and multiplied by the term of either column.
template <int V>
[[gnu::always_inline]] inline void add_shared_terms(Lanes (&acc_x)[V], Lanes (&acc_y)[V],
                                                    const double* values_x, const double* values_y,
                                                    int count, const double* row,
                                                    std::ptrdiff_t step) {
  // Two rows a turn: the loop's own instructions would otherwise take issue
  // slots that the vector operations need.
#pragma GCC unroll 2
  for (int q = 0; q < count; ++q, row += step) {
    const double x = values_x[q], y = values_y[q];
    const Lanes term_x = {x, x, x, x};
    const Lanes term_y = {y, y, y, y};
#pragma GCC unroll 5
    for (int v = 0; v < V; ++v) {
      Lanes b;
      load_lanes_once(b, row + kLaneCount * v);
      acc_x[v] = (term_x * b) + acc_x[v];
      acc_y[v] = (term_y * b) + acc_y[v];
    }
  }
}

// The slab b[., 2m+1, .] that one m reads, as step 7 stores it: lane block
// k of row s at B.row(m, k, s), the rows of one parity of a block one
// after the other, s descending by 2 one block width down.
constexpr int kBlocks = BRows::kBlocks;
constexpr const int* kBlockStart = BRows::kBlockStart;
static_assert(kLanes == BRows::kLanes);

// Skipping the zero rows. A term times b = +0 or -0 is a zero of either sign
// when the term is finite, and adding it leaves a sum that started at +0
// unchanged (such a sum is never -0). So the terms whose rows are zero in a
// lane block may be left out of that block's sums, when the column's terms
// are all finite. `zero_from` is the lowest s from which every row of the
// slab is zero in the block, found from B itself; no row at or above it is
// read, and the other terms are added in their order.

// Of the rows first, first - 2, ... (count of them), those at or above zero_from.
int rows_at_or_above(int first, int count, int zero_from) {
  if (first < zero_from) return 0;
  return std::min(count, (first - zero_from) / 2 + 1);
}

// Sums of one lane block of one column alone.
template <int V>
[[gnu::always_inline]] inline void sum_single(int m, const ColumnTerms& a, const BRows& slab, int k,
                                              int zero_from, double* total) {
  Lanes acc[V];
  for (int v = 0; v < V; ++v)
    acc[v] = Lanes{0, 0, 0, 0};
  const std::ptrdiff_t step = -kLaneCount * V;
  // Inside group n: m + n/2 + 1 terms, the one for k = 1 at s = 2m + j.
  const int first = 2 * m + a.j;
  for (int n = 0; n <= a.j; ++n) {
    const int count = m + n / 2 + 1;
    const int skip = rows_at_or_above(first, count, zero_from);
    add_terms(acc, &a.inside[n * kOddK] + skip, count - skip, slab.row(m, k, first - 2 * skip),
              step);
  }
  const int n0 = (a.j % 2 == 0) ? 1 : 0;
  const int tail = 2 * m + 1 - n0;
  const int skip = rows_at_or_above(tail, m + 1, zero_from);
  add_terms(acc, a.tails + skip, m + 1 - skip, slab.row(m, k, tail - 2 * skip), step);
  for (int v = 0; v < V; ++v)
    store_lanes(total + kBlockStart[k] + kLaneCount * v, acc[v]);
}

// Sums of one lane block of the columns a = j and b = j + 2. Term q of b's
// inside group n reads the row of term q - 1 of a's, and both columns read
// the same tail rows, so every shared row is loaded once. Each column still
// adds its own terms in its own order.
template <int V>
[[gnu::always_inline]] inline void sum_pair(int m, const ColumnTerms& a, const ColumnTerms& b,
                                            const BRows& slab, int k, int zero_from,
                                            double* total_a, double* total_b) {
  Lanes acc_a[V], acc_b[V];
  for (int v = 0; v < V; ++v)
    acc_a[v] = acc_b[v] = Lanes{0, 0, 0, 0};
  const std::ptrdiff_t step = -kLaneCount * V;
  const int first = 2 * m + b.j;  // b's row for k = 1
  const double* top = slab.row(m, k, first);
  for (int n = 0; n <= a.j; ++n) {
    // The rows top - 2r for r = 0..count: b's term r reads row r < count,
    // a's term r - 1 row r >= 1.
    const int count = m + n / 2 + 1;
    const double* values_a = &a.inside[n * kOddK];
    const double* values_b = &b.inside[n * kOddK];
    int r = rows_at_or_above(first, count + 1, zero_from);
    if (r == 0) add_terms(acc_b, values_b, 1, top, step);
    r = std::max(r, 1);
    if (r < count)
      add_shared_terms(acc_b, acc_a, values_b + r, values_a + r - 1, count - r, top + r * step,
                       step);
    if (r <= count) add_terms(acc_a, values_a + count - 1, 1, top + count * step, step);
  }
  for (int n = a.j + 1; n <= b.j; ++n) {
    const int count = m + n / 2 + 1;
    const int skip = rows_at_or_above(first, count, zero_from);
    add_terms(acc_b, &b.inside[n * kOddK] + skip, count - skip, top + skip * step, step);
  }
  const int n0 = (a.j % 2 == 0) ? 1 : 0;
  const int tail = 2 * m + 1 - n0;
  const int skip = rows_at_or_above(tail, m + 1, zero_from);
  add_shared_terms(acc_a, acc_b, a.tails + skip, b.tails + skip, m + 1 - skip,
                   slab.row(m, k, tail - 2 * skip), step);
  for (int v = 0; v < V; ++v) {
    store_lanes(total_a + kBlockStart[k] + kLaneCount * v, acc_a[v]);
    store_lanes(total_b + kBlockStart[k] + kLaneCount * v, acc_b[v]);
  }
}

// The 52 lanes in blocks of 16, 16 and 20, for column a alone or for the
// columns a and b = a + 2. zero_from[k] is beyond every row when a column's
// terms are not all finite.
CCM_KERNEL_CLONES void sum_columns(int m, const BRows& slab, const ColumnTerms& a,
                                   const ColumnTerms* b, const int* zero_from, double* total_a,
                                   double* total_b) {
  if (b == nullptr) {
    sum_single<4>(m, a, slab, 0, zero_from[0], total_a);
    sum_single<4>(m, a, slab, 1, zero_from[1], total_a);
    sum_single<5>(m, a, slab, 2, zero_from[2], total_a);
    return;
  }
  sum_pair<4>(m, a, *b, slab, 0, zero_from[0], total_a, total_b);
  sum_pair<4>(m, a, *b, slab, 1, zero_from[1], total_a, total_b);
  sum_pair<5>(m, a, *b, slab, 2, zero_from[2], total_a, total_b);
}

// For each lane block of slab m, the lowest s from which every row is zero
// (+0 or -0) in the orders l = 0..50 of the block; rows(m) when the top row
// is not.
void find_zero_rows(const BRows& slab, int m, int* zero_from) {
  for (int k = 0; k < kBlocks; ++k) {
    const int width = std::min(BRows::width(k), kUnknowns - kBlockStart[k]);
    int s = BRows::rows(m);
    for (; s > 0; --s) {
      const double* row = slab.row(m, k, s - 1);
      if (!std::all_of(row, row + width, [](double x) { return x == 0; })) break;
    }
    zero_from[k] = s;
  }
}

// Step 9's working tables, in B's mapping (working_tables).
struct MatrixTables {
  OddFactors odd;
  ColumnTerms terms_a, terms_b;
  alignas(32) double entries[kUnknowns * kLanes];  // the running A(., j+1)
  alignas(32) double total_a[kLanes];
  alignas(32) double total_b[kLanes];
};
}  // namespace

void COEFFICIENT_MATRIX() {
  MatrixTables& w = working_tables<MatrixTables, WorkingArea::kCoefficientMatrix>();
  w.odd.fill();
  std::fill(std::begin(w.entries), std::end(w.entries), 0.0);
  const double sqrt2pi = std::sqrt(pi + pi);

  double pow2 = 1, fact = 1;
  for (int m = 0; m <= kLastTerm; ++m) {
    if (m > 0) {
      pow2 = pow2 + pow2;
      fact = fact * static_cast<double>(m);
    }
    const double scale = (pow2 * sqrt2pi) * fact;
    auto add_total = [&](int j, const double* total) {
      double* entry = &w.entries[j * kLanes];
      for (int i = 0; i <= kOrder; ++i)
        entry[i] = entry[i] + (total[i] * K3) / scale;
    };
    // Column 1 alone (the smallest: one column keeps fewer additions in
    // flight), then the pairs (0, 2), (3, 5), (4, 6), (7, 9), ..., (47, 49),
    // (48, 50).
    int zero_from[kBlocks];
    find_zero_rows(B, m, zero_from);
    // Where a column has a term that is not finite, no row is skipped.
    const int no_skip[kBlocks] = {BRows::rows(m), BRows::rows(m), BRows::rows(m)};
    form_terms(m, 1, w.odd, w.terms_a);
    sum_columns(m, B, w.terms_a, nullptr, w.terms_a.finite ? zero_from : no_skip, w.total_a,
                nullptr);
    add_total(1, w.total_a);
    for (int j = 0; j <= kOrder - 2; j += (j % 2 == 0) ? 3 : 1) {
      form_terms(m, j, w.odd, w.terms_a);
      form_terms(m, j + 2, w.odd, w.terms_b);
      const bool finite = w.terms_a.finite && w.terms_b.finite;
      sum_columns(m, B, w.terms_a, &w.terms_b, finite ? zero_from : no_skip, w.total_a, w.total_b);
      add_total(j, w.total_a);
      add_total(j + 2, w.total_b);
    }
  }
  for (int j = 0; j <= kOrder; ++j) {
    for (int i = 0; i <= kOrder; ++i)
      A(i + 1, j + 1) = w.entries[j * kLanes + i];
    if (j % 2 == 0) A(1, j + 1) = (K3 * RK(j + 1)) + A(1, j + 1);
    A(j + 1, j + 1) = A(j + 1, j + 1) - 1;
  }
}

}  // namespace ccm

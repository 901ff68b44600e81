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
  alignas(32) double inside[kUnknowns * kOddK];
  double tails[kTailTerms];
};

// Terms for odd k only (the only ones whose parity flags agree), h = 2 (-1)^(m+n).
CCM_KERNEL_CLONES void form_terms(int m, int j, const OddFactors& odd, ColumnTerms& out) {
  out.j = j;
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
    }
  }
  int q = 0;
  for (int n = (j % 2 == 0) ? 1 : 0; n <= 2 * m + 1; n += 2, ++q) {
    const double h = (m + n) % 2 == 0 ? 2.0 : -2.0;
    double term = binom(2 * m + 1, n);
    term = ((term * h) * RK(n + j + 1)) / static_cast<double>(2 * m + 1);
    out.tails[q] = term;
  }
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

// Sums of one lane block of one column alone.
template <int V>
[[gnu::always_inline]] inline void sum_single(int m, const ColumnTerms& a, const BRows& slab, int k,
                                              double* total) {
  Lanes acc[V];
  for (int v = 0; v < V; ++v)
    acc[v] = Lanes{0, 0, 0, 0};
  const std::ptrdiff_t step = -kLaneCount * V;
  // Inside group n: m + n/2 + 1 terms, the one for k = 1 at s = 2m + j.
  for (int n = 0; n <= a.j; ++n)
    add_terms(acc, &a.inside[n * kOddK], m + n / 2 + 1, slab.row(m, k, 2 * m + a.j), step);
  const int n0 = (a.j % 2 == 0) ? 1 : 0;
  add_terms(acc, a.tails, m + 1, slab.row(m, k, 2 * m + 1 - n0), step);
  for (int v = 0; v < V; ++v)
    store_lanes(total + kBlockStart[k] + kLaneCount * v, acc[v]);
}

// Sums of one lane block of the columns a = j and b = j + 2. Term q of b's
// inside group n reads the row of term q - 1 of a's, and both columns read
// the same tail rows, so every shared row is loaded once. Each column still
// adds its own terms in its own order.
template <int V>
[[gnu::always_inline]] inline void sum_pair(int m, const ColumnTerms& a, const ColumnTerms& b,
                                            const BRows& slab, int k, double* total_a,
                                            double* total_b) {
  Lanes acc_a[V], acc_b[V];
  for (int v = 0; v < V; ++v)
    acc_a[v] = acc_b[v] = Lanes{0, 0, 0, 0};
  const std::ptrdiff_t step = -kLaneCount * V;
  const double* top = slab.row(m, k, 2 * m + b.j);  // b's row for k = 1
  for (int n = 0; n <= a.j; ++n) {
    const int count = m + n / 2 + 1;
    const double* values_a = &a.inside[n * kOddK];
    const double* values_b = &b.inside[n * kOddK];
    add_terms(acc_b, values_b, 1, top, step);
    add_shared_terms(acc_b, acc_a, values_b + 1, values_a, count - 1, top + step, step);
    add_terms(acc_a, values_a + count - 1, 1, top + count * step, step);
  }
  for (int n = a.j + 1; n <= b.j; ++n)
    add_terms(acc_b, &b.inside[n * kOddK], m + n / 2 + 1, top, step);
  const int n0 = (a.j % 2 == 0) ? 1 : 0;
  add_shared_terms(acc_a, acc_b, a.tails, b.tails, m + 1, slab.row(m, k, 2 * m + 1 - n0), step);
  for (int v = 0; v < V; ++v) {
    store_lanes(total_a + kBlockStart[k] + kLaneCount * v, acc_a[v]);
    store_lanes(total_b + kBlockStart[k] + kLaneCount * v, acc_b[v]);
  }
}

// The 52 lanes in blocks of 16, 16 and 20, for column a alone or for the
// columns a and b = a + 2.
CCM_KERNEL_CLONES void sum_columns(int m, const BRows& slab, const ColumnTerms& a,
                                   const ColumnTerms* b, double* total_a, double* total_b) {
  if (b == nullptr) {
    sum_single<4>(m, a, slab, 0, total_a);
    sum_single<4>(m, a, slab, 1, total_a);
    sum_single<5>(m, a, slab, 2, total_a);
    return;
  }
  sum_pair<4>(m, a, *b, slab, 0, total_a, total_b);
  sum_pair<4>(m, a, *b, slab, 1, total_a, total_b);
  sum_pair<5>(m, a, *b, slab, 2, total_a, total_b);
}

// Step 9's working tables, static like the tables of the system.
struct Workspace {
  OddFactors odd;
  ColumnTerms terms_a, terms_b;
  alignas(32) double entries[kUnknowns * kLanes];  // the running A(., j+1)
  alignas(32) double total_a[kLanes];
  alignas(32) double total_b[kLanes];
};
Workspace work;

}  // namespace

void COEFFICIENT_MATRIX() {
  Workspace& w = work;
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
    form_terms(m, 1, w.odd, w.terms_a);
    sum_columns(m, B, w.terms_a, nullptr, w.total_a, nullptr);
    add_total(1, w.total_a);
    for (int j = 0; j <= kOrder - 2; j += (j % 2 == 0) ? 3 : 1) {
      form_terms(m, j, w.odd, w.terms_a);
      form_terms(m, j + 2, w.odd, w.terms_b);
      sum_columns(m, B, w.terms_a, &w.terms_b, w.total_a, w.total_b);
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

// Step 9, fast form. Every factor of a term except b[s, t, i] is the same for
// all rows i, so each term is formed once per column and m, and its products
// are summed for the 51 rows side by side in vector lanes: each row still sees
// the same rounded terms, added in the same order as in the reference form.
//
// The rows are summed in four blocks of lanes, so that the part of the
// b[., 2m+1, .] slab a block reads stays in the first-level cache for all
// columns of one m; two neighbouring columns are summed together, which keeps
// enough independent additions in flight.
#include <cmath>
#include <memory>
#include <vector>

#include "linsys/system.h"
#include "model/lanes.h"
#include "model/parameters.h"

namespace ccm {
namespace {

constexpr int kLanes = BTable::kLPad;             // 52 lanes for the 51 rows
constexpr std::ptrdiff_t kNextS = BTable::kLPad;  // from b[s,t,.] to b[s+1,t,.]
constexpr int kOddK = 108;  // odd k of a binomial row n <= 211, padded to whole vectors

// C(n, k) for odd k = 2q + 1 in row n, and r^k for the same k.
struct OddFactors {
  std::vector<double> binomial = std::vector<double>(212 * kOddK, 0.0);
  std::vector<double> rk = std::vector<double>(kOddK, 0.0);
  OddFactors() {
    for (int n = 1; n <= 211; ++n)
      for (int k = 1; k <= n; k += 2)
        binomial[n * kOddK + k / 2] = C(n, k);
    for (int k = 1; k <= 211; k += 2)
      rk[k / 2] = RK(k + 1);
  }
};

// The factors of one column's terms for one m: the inside groups n = 0..j
// (group n holds its terms at n * kOddK) and the tails.
struct ColumnTerms {
  int j = 0;
  alignas(32) double inside[51 * kOddK];
  double tails[82];
};

// Terms for odd k only (the only ones whose parity flags agree), h = 2 (-1)^(m+n).
__attribute__((target_clones("avx2", "default"))) void form_terms(int m, int j,
                                                                  const OddFactors& odd,
                                                                  ColumnTerms& out) {
  out.j = j;
  for (int n = 0; n <= j; ++n) {
    const int top = 2 * m + n + 1;
    const int count = (top + 1) / 2;
    const double c_jn = C(j, n);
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
    double term = C(2 * m + 1, n);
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
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
      Lanes b;
      load_lanes(b, row + kLaneCount * v);
      acc[v] = (term * b) + acc[v];
    }
  }
}

// The same for two columns j and j + 1 whose groups have equal lengths; the
// row of column j + 1 is one s above that of column j.
template <int V>
[[gnu::always_inline]] inline void add_term_pairs(Lanes (&a)[V], Lanes (&b)[V],
                                                  const double* values_a, const double* values_b,
                                                  int count, const double* row,
                                                  std::ptrdiff_t step) {
  for (int q = 0; q < count; ++q, row += step) {
    const double xa = values_a[q], xb = values_b[q];
    const Lanes term_a = {xa, xa, xa, xa};
    const Lanes term_b = {xb, xb, xb, xb};
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
      Lanes b_a, b_b;
      load_lanes(b_a, row + kLaneCount * v);
      load_lanes(b_b, row + kNextS + kLaneCount * v);
      a[v] = (term_a * b_a) + a[v];
      b[v] = (term_b * b_b) + b[v];
    }
  }
}

// The rest of one column after its first `groups` inside groups: its
// remaining inside groups, then its tails.
template <int V>
[[gnu::always_inline]] inline void add_rest(Lanes (&acc)[V], int m, const ColumnTerms& col,
                                            int groups, const double* slab, int lane) {
  const std::ptrdiff_t step = -2 * kNextS;
  for (int n = groups; n <= col.j; ++n)
    add_terms(acc, &col.inside[n * kOddK], m + n / 2 + 1, slab + (2 * m + col.j) * kNextS + lane,
              step);
  const int n0 = (col.j % 2 == 0) ? 1 : 0;
  add_terms(acc, col.tails, m + 1, slab + (2 * m + 1 - n0) * kNextS + lane, step);
}

// Sums of the lanes [lane, lane + 4V) for column a (and column b = a + 1).
template <int V>
[[gnu::always_inline]] inline void sum_block(int m, const ColumnTerms& a, const ColumnTerms* b,
                                             const double* slab, int lane, double* total_a,
                                             double* total_b) {
  Lanes acc_a[V], acc_b[V];
  for (int v = 0; v < V; ++v)
    acc_a[v] = acc_b[v] = Lanes{0, 0, 0, 0};
  int shared = 0;
  if (b != nullptr) {
    // Group n has m + n/2 + 1 terms in both columns; b[s] of column j for
    // k = 1 is s = 2m + j.
    for (int n = 0; n <= a.j; ++n)
      add_term_pairs(acc_a, acc_b, &a.inside[n * kOddK], &b->inside[n * kOddK], m + n / 2 + 1,
                     slab + (2 * m + a.j) * kNextS + lane, -2 * kNextS);
    shared = a.j + 1;
    add_rest(acc_b, m, *b, shared, slab, lane);
  }
  add_rest(acc_a, m, a, shared, slab, lane);
  for (int v = 0; v < V; ++v) {
    store_lanes(total_a + lane + kLaneCount * v, acc_a[v]);
    if (b != nullptr) store_lanes(total_b + lane + kLaneCount * v, acc_b[v]);
  }
}

__attribute__((target_clones("avx2", "default"))) void sum_columns(int m, const ColumnTerms& a,
                                                                   const ColumnTerms* b,
                                                                   double* total_a,
                                                                   double* total_b) {
  const double* slab = B.orders(1, 2 * m + 2);
  sum_block<4>(m, a, b, slab, 0, total_a, total_b);
  sum_block<3>(m, a, b, slab, 16, total_a, total_b);
  sum_block<3>(m, a, b, slab, 28, total_a, total_b);
  sum_block<3>(m, a, b, slab, 40, total_a, total_b);
}

}  // namespace

void COEFFICIENT_MATRIX() {
  const OddFactors odd;
  const double sqrt2pi = std::sqrt(pi + pi);
  std::vector<double> entries(51 * kLanes, 0.0);  // the running A(., j+1)
  auto terms_a = std::make_unique<ColumnTerms>();
  auto terms_b = std::make_unique<ColumnTerms>();
  alignas(32) double total_a[kLanes];
  alignas(32) double total_b[kLanes];

  double pow2 = 1, fact = 1;
  for (int m = 0; m <= 80; ++m) {
    if (m > 0) {
      pow2 = pow2 + pow2;
      fact = fact * static_cast<double>(m);
    }
    const double scale = (pow2 * sqrt2pi) * fact;
    auto add_total = [&](int j, const double* total) {
      double* entry = &entries[j * kLanes];
      for (int i = 0; i <= 50; ++i)
        entry[i] = entry[i] + (total[i] * K3) / scale;
    };
    // Column 0 alone, then the pairs (1, 2), (3, 4), ..., (49, 50).
    form_terms(m, 0, odd, *terms_a);
    sum_columns(m, *terms_a, nullptr, total_a, nullptr);
    add_total(0, total_a);
    for (int j = 1; j <= 49; j += 2) {
      form_terms(m, j, odd, *terms_a);
      form_terms(m, j + 1, odd, *terms_b);
      sum_columns(m, *terms_a, terms_b.get(), total_a, total_b);
      add_total(j, total_a);
      add_total(j + 1, total_b);
    }
  }
  for (int j = 0; j <= 50; ++j) {
    for (int i = 0; i <= 50; ++i)
      A(i + 1, j + 1) = entries[j * kLanes + i];
    if (j % 2 == 0) A(1, j + 1) = (K3 * RK(j + 1)) + A(1, j + 1);
    A(j + 1, j + 1) = A(j + 1, j + 1) - 1;
  }
}

}  // namespace ccm

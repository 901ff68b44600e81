#include "model/tables.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "model/lanes.h"
#include "model/parameters.h"

namespace ccm {

Table1<22578> BI_COEFF;
Table1<51> LAM;
Table2<162, 51> LAMK;
Table2<162, 51> INV_LAMK;
Table1<51> PSI;
Table2<212, 51> PSIK;
// B lies on huge-page boundaries, so that the kernel may back it with 2 MB
// pages: a few page faults instead of thousands when step 7 first writes it.
alignas(2 * 1024 * 1024) BTable B;
Table1<212> RK;

// Step 1. Rows 0..211 of the triangle by the addition rule, one rounding per
// entry; from row 58 on the stored values differ from the true binomial
// coefficients in the last bits, and the later tables depend on exactly these.
void BINOMIAL_TABLE() {
  BI_COEFF(1) = 1;
  BI_COEFF(2) = 1;
  BI_COEFF(3) = 1;
  for (int n = 2; n <= 211; ++n) {
    const int row = n * (n + 1) / 2;
    const int above = (n - 1) * n / 2;
    BI_COEFF(row + 1) = 1;
    for (int k = 1; k <= n - 1; ++k)
      BI_COEFF(row + k + 1) = BI_COEFF(above + k) + BI_COEFF(above + k + 1);
    BI_COEFF(row + n + 1) = 1;
  }
}

// Step 2. lambda(x) = c (1 - 2x)^(1/2) - sig: from order 2 on, each
// derivative is (2k - 3) times the one before.
void LAMBDA_DERIVATIVES() {
  LAM(1) = c - sig;
  LAM(2) = -c;
  for (int k = 2; k <= 50; ++k)
    LAM(k + 1) = static_cast<double>(2 * k - 3) * LAM(k);
}

namespace {

// Derivatives of x^p from those of x^(p-1) by the product rule; the order-0
// entry is the integer power. The sums cancel heavily in the lambda tables,
// so the order of the products and additions is fixed: (C(k, j) times the
// lower power's entry) times the derivative, added to the running sum.
template <int R>
void powers_by_product_rule(Table2<R, 51>& T, const Table1<51>& D) {
  T(1, 1) = 1;
  for (int k = 1; k <= 50; ++k)
    T(1, k + 1) = 0;
  for (int k = 0; k <= 50; ++k)
    T(2, k + 1) = D(k + 1);
  for (int p = 2; p <= R - 1; ++p) {
    T(p + 1, 1) = IPOW(D(1), p);
    for (int k = 1; k <= 50; ++k) {
      T(p + 1, k + 1) = 0;
      for (int j = 0; j <= k; ++j)
        T(p + 1, k + 1) = (C(k, j) * T(p, j + 1)) * D(k - j + 1) + T(p + 1, k + 1);
    }
  }
}

}  // namespace

// Step 3. Powers lambda^0 .. lambda^161.
void LAMBDA_POWERS() {
  powers_by_product_rule(LAMK, LAM);
}

// Step 4. lambda^-p from lambda^-p * lambda^p = 1, solved for the highest
// derivative; each row uses only the same row of LAMK.
void INVERSE_LAMBDA_POWERS() {
  for (int p = 0; p <= 161; ++p) {
    INV_LAMK(p + 1, 1) = 1 / LAMK(p + 1, 1);
    for (int k = 1; k <= 50; ++k) {
      INV_LAMK(p + 1, k + 1) = 0;
      for (int j = 0; j <= k - 1; ++j)
        INV_LAMK(p + 1, k + 1) =
            (C(k, j) * INV_LAMK(p + 1, j + 1)) * LAMK(p + 1, k - j + 1) + INV_LAMK(p + 1, k + 1);
      INV_LAMK(p + 1, k + 1) = -(INV_LAMK(p + 1, k + 1) / LAMK(p + 1, 1));
    }
  }
}

// Step 5. psi(x) = phi x + a lambda(x) with a = sig (K2 - gam), formed anew
// for each of the first three entries.
void PSI_DERIVATIVES() {
  PSI(1) = (sig * (K2 - gam)) * (c - sig);
  PSI(2) = phi - (sig * (K2 - gam)) * c;
  PSI(3) = -((sig * (K2 - gam)) * c);
  for (int k = 3; k <= 50; ++k)
    PSI(k + 1) = static_cast<double>(2 * k - 3) * PSI(k);
}

// Step 6. Powers psi^0 .. psi^211; high powers underflow gradually to zero.
void PSI_POWERS() {
  powers_by_product_rule(PSIK, PSI);
}

// Step 7, entry by entry: b[s,t,l] = (sum over d of (C(l, d) PSIK(s+1, d+1))
// INV_LAMK(t+1, l-d+1)) / l!, the factorial a running product.
void ARRAY_B_REFERENCE() {
  for (int s = 0; s <= 211; ++s) {
    for (int t = 0; t <= 161; ++t) {
      for (int l = 0; l <= 50; ++l) {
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

constexpr int kOrders = BTable::kL;   // 51
constexpr int kPowersS = BTable::kS;  // 212 powers of psi
constexpr int kPowersT = BTable::kT;  // 162 powers of 1 / lambda
constexpr int kPowerBlock = 3;        // powers t summed together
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

  std::unique_ptr<FirstProducts> P(new FirstProducts);  // uninitialised, as is inv below
  for (int l = 0; l < kOrders; ++l)
    for (int block = 0; block < kSBlocks; ++block) {
      const int width = (block < kSBlocks - 1) ? kSWidth : kLastSWidth;
      double* rows = &P->v[FirstProducts::offset(l, block)];
      for (int d = 0; d <= l; ++d)
        for (int x = 0; x < width; ++x)
          rows[d * width + x] =
              BI_COEFF(triangle(l) + d + 1) * PSIK(kSWidth * block + x + 1, d + 1);
    }

  std::unique_ptr<InverseCopies> inv(new InverseCopies);
  for (int t = 0; t < kPowersT; ++t)
    for (int k = 0; k < kOrders; ++k)
      std::fill_n(&inv->v[InverseCopies::offset(t, k) + (t % kPowerBlock) * kLaneCount], kLaneCount,
                  INV_LAMK(t + 1, k + 1));

  for (int t0 = 0; t0 < kPowersT; t0 += kPowerBlock)
    sum_powers(*P, *inv, factorial.data(), t0);
}

void DERIVATIVE_TABLES() {
  BINOMIAL_TABLE();
  LAMBDA_DERIVATIVES();
  LAMBDA_POWERS();
  INVERSE_LAMBDA_POWERS();
  PSI_DERIVATIVES();
  PSI_POWERS();
}

// Step 8. r^k = 0.25^k, exact.
void POWERS_OF_R() {
  RK(1) = 1;
  for (int k = 1; k <= 211; ++k)
    RK(k + 1) = RK(k) * 0.25;
}

}  // namespace ccm

// An independent reference at reduced size (order 8, series terms 0..6): the
// tables of the model built by their straightforward recurrences (binomial
// rows, derivatives of lambda, psi and their powers by the product rule, b by
// the Leibniz sum), the matrix by the plain loops over m, n and k, and
// Gaussian elimination, all in MPFR at 1000 bits. Every entry of A, F and U
// that cc_model_exact computes in balls must contain the reference value.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "exact/output/report.h"
#include "exact/proof/decimal.h"
#include "exact/proof/model.h"
#include "exact/proof/solve.h"
#include "exact/proof/system.h"
#include "model/parameters.h"

namespace {

using namespace ccm_exact;

// Builds a linear system and its solution twice, once with plain rounded numbers in Real and once
// through the ball arithmetic under test, and compares them entry by entry. reference() derives
// everything from the rational parameters in one pass: scalars, derivative tables, matrix,
// right-hand side, solution. The first test runs the library's steps separately and puts A, F and
// U through holds(). The second runs solve_model and checks the decimal text of the CSV table and
// the report against U. The two sides share the parameters and the single-precision constants, so
// those must match for a comparison to mean anything.
constexpr mpfr_prec_t kBits = 1000;

// One MPFR number at kBits, owned.
class Real {
 public:
  // mpfr_init2 leaves a NaN, so the explicit zero is what lets sums such as total and s start from
  // a bare declaration. The other constructors delegate here, so v_ is initialised before mpfr_set
  // writes to it.
  Real() {
    mpfr_init2(v_, kBits);
    mpfr_set_zero(v_, 1);
  }
  explicit Real(long n) : Real() { mpfr_set_si(v_, n, MPFR_RNDN); }
  ~Real() { mpfr_clear(v_); }
  Real(const Real& other) : Real() { mpfr_set(v_, other.v_, MPFR_RNDN); }
  Real& operator=(const Real& other) {
    mpfr_set(v_, other.v_, MPFR_RNDN);
    return *this;
  }
  mpfr_ptr get() { return v_; }
  mpfr_srcptr get() const { return v_; }

 private:
  mpfr_t v_;
};

Real operator+(const Real& x, const Real& y) {
  Real z;
  mpfr_add(z.get(), x.get(), y.get(), MPFR_RNDN);
  return z;
}
Real operator-(const Real& x, const Real& y) {
  Real z;
  mpfr_sub(z.get(), x.get(), y.get(), MPFR_RNDN);
  return z;
}
Real operator*(const Real& x, const Real& y) {
  Real z;
  mpfr_mul(z.get(), x.get(), y.get(), MPFR_RNDN);
  return z;
}
Real operator/(const Real& x, const Real& y) {
  Real z;
  mpfr_div(z.get(), x.get(), y.get(), MPFR_RNDN);
  return z;
}
Real from_rational(const Rational& q) {
  mpq_t t;
  mpq_init(t);
  fmpq_get_mpq(t, q);
  Real x;
  mpfr_set_q(x.get(), t, MPFR_RNDN);
  mpq_clear(t);
  return x;
}
Real from_single(std::uint32_t bits) {
  Real x;
  // Takes the float's bit pattern, not a decimal constant, so the reference starts from the same
  // rounded value. Widening 24 significant bits to 1000 is exact.
  mpfr_set_flt(x.get(), std::bit_cast<float>(bits), MPFR_RNDN);
  return x;
}

struct Reference {
  std::vector<Real> A, F, U;  // A row-major, n x n
};

// The straightforward computation of the whole system.
Reference reference(const Parameters& p, int N, int M) {
  const int n = N + 1;
  const Real bet = from_rational(p.bet), G = from_rational(p.G), gam = from_rational(p.gam),
             S_bar = from_rational(p.S_bar), sig = from_rational(p.sig);
  const Real one(1);
  const Real phi = one - gam * sig * sig / (S_bar * S_bar);
  // Algebraically c = sig / S_bar, because 1 - phi = gam * sig^2 / S_bar^2. With gam = 3, S_bar =
  // 0.05 and sig = 0.01, phi is 0.88 and c is 0.2. gam, S_bar and sig must be nonzero.
  Real c = (one - phi) / gam;
  mpfr_sqrt(c.get(), c.get(), MPFR_RNDN);
  Real K0 = one - gam;
  // G is the base and the old K0 the exponent, giving G^(1 - gam); MPFR allows the result to
  // overwrite an operand.
  mpfr_pow(K0.get(), G.get(), K0.get(), MPFR_RNDN);
  K0 = bet * K0;
  const Real K2 = from_single(ccm::kK2NumeratorBits) / (sig * from_single(ccm::kSqrt12Bits));
  const Real a = sig * (K2 - gam);
  Real K3 = a * a / Real(2);
  mpfr_exp(K3.get(), K3.get(), MPFR_RNDN);
  K3 = K0 * K3;
  const Real pi = from_single(ccm::kPiBits);

  // Binomial rows by the addition rule.
  const int rows = 2 * M + 1 + N + 1;
  // The largest index needed is 2M + N + 1, for both C's rows and the powers in rk. With N = 8 and
  // M = 6 that is 21, hence 22 rows.
  std::vector<std::vector<Real>> C(rows);
  for (int r = 0; r < rows; ++r) {
    C[r].assign(r + 1, one);
    for (int k = 1; k < r; ++k)
      C[r][k] = C[r - 1][k - 1] + C[r - 1][k];
  }
  // Derivatives at 0 of lambda and psi.
  std::vector<Real> lam(n), psi(n);
  // These are the derivatives of c * sqrt(1 - 2x) - sig: c - sig, -c, -c, -3c, -15c and so on. The
  // constant sig affects only the value at 0, so the recurrence starts from lam[1].
  lam[0] = c - sig;
  if (n > 1) lam[1] = Real(0) - c;
  for (int k = 2; k < n; ++k)
    lam[k] = Real(2 * k - 3) * lam[k - 1];
  psi[0] = a * (c - sig);
  if (n > 1) psi[1] = phi - a * c;
  // psi(x) = a * lambda(x) + phi * x. The linear term reaches only the first derivative, so psi[2]
  // is set by hand; running the recurrence from psi[1] would carry phi into the higher ones.
  if (n > 2) psi[2] = Real(0) - a * c;
  for (int k = 3; k < n; ++k)
    psi[k] = Real(2 * k - 3) * psi[k - 1];
  // Derivatives of the powers, by the product rule, and of 1/lambda^p.
  auto powers = [&](const std::vector<Real>& f, int top) {
    std::vector<std::vector<Real>> fk(top + 1, std::vector<Real>(n));
    // The zeroth power is the constant 1, whose derivatives beyond the value vanish. Each later
    // row q is row q - 1 times f, so rows must be filled in increasing q.
    fk[0][0] = one;
    for (int q = 1; q <= top; ++q) {
      for (int k = 0; k < n; ++k) {
        for (int j = 0; j <= k; ++j)
          fk[q][k] = fk[q][k] + C[k][j] * fk[q - 1][j] * f[k - j];
      }
    }
    return fk;
  };
  const auto lamk = powers(lam, 2 * M + 1);
  const auto psik = powers(psi, 2 * M + 1 + N);
  std::vector<std::vector<Real>> inv(2 * M + 2, std::vector<Real>(n));
  for (int q = 0; q <= 2 * M + 1; ++q) {
    // Differentiating lambda^q * (1/lambda^q) = 1 k times gives a sum equal to 0 for k > 0.
    // Solving it for its last term uses only earlier entries of inv[q]. lambda(0) = c - sig must
    // be nonzero, that is, S_bar must not be 1.
    inv[q][0] = one / lamk[q][0];
    for (int k = 1; k < n; ++k) {
      Real s;
      for (int j = 0; j < k; ++j)
        s = s + C[k][j] * inv[q][j] * lamk[q][k - j];
      inv[q][k] = Real(0) - s / lamk[q][0];
    }
  }
  // b[s,t,l] by the Leibniz sum, divided by l!.
  auto b = [&](int s, int t, int l) {
    // The result is the Taylor coefficient of x^l in psi^s / lambda^t. The callers keep s between
    // 0 and 2M + N, inside the table psik.
    Real sum, fact(1);
    for (int d = 0; d <= l; ++d)
      sum = sum + C[l][d] * psik[s][d] * inv[t][l - d];
    for (int d = 2; d <= l; ++d)
      fact = fact * Real(d);
    return sum / fact;
  };
  std::vector<Real> rk(rows);
  rk[0] = one;
  for (int k = 1; k < rows; ++k)
    rk[k] = rk[k - 1] / Real(4);
  Real sqrt2pi = pi + pi;
  mpfr_sqrt(sqrt2pi.get(), sqrt2pi.get(), MPFR_RNDN);

  // The matrix by the loops over m, n and k, term by term.
  Reference ref;
  ref.A.resize(static_cast<std::size_t>(n * n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      Real entry, pow2(1), fact(1);
      for (int m = 0; m <= M; ++m) {
        // pow2 and fact hold 2^m and m!, carried from one m to the next, so the loop must visit
        // every m in order.
        if (m > 0) {
          pow2 = pow2 * Real(2);
          fact = fact * Real(m);
        }
        Real total;
        for (int nn = 0; nn <= j; ++nn) {
          for (int k = 1; k <= 2 * m + nn + 1; k += 2) {
            // h carries the sign (-1)^(m + nn) and the factor 2. 2 * rk[k] equals (1/4)^k -
            // (-1/4)^k, which is zero for even k; that is why k steps through odd values only.
            const Real h((m + nn) % 2 == 0 ? 2 : -2);
            total = total + C[j][nn] * C[2 * m + nn + 1][k] * h * rk[k] / Real(2 * m + nn + 1) *
                                b(2 * m + 1 + j - k, 2 * m + 1, i);
          }
        }
        for (int nn = 0; nn <= 2 * m + 1; ++nn) {
          // The same parity rule applied to the exponent nn + j: even powers cancel and contribute
          // nothing.
          if ((nn + j) % 2 == 0) continue;
          const Real h((m + nn) % 2 == 0 ? 2 : -2);
          total = total + C[2 * m + 1][nn] * h * rk[nn + j] / Real(2 * m + 1) *
                              b(2 * m + 1 - nn, 2 * m + 1, i);
        }
        entry = entry + total * K3 / (pow2 * sqrt2pi * fact);
      }
      // Only row 0 gets this term, and only for even j: K3 for j = 0, K3 / 16 for j = 2. The
      // identity is then subtracted on the diagonal, so A(0,0) comes to K3 - 1.
      if (i == 0 && j % 2 == 0) entry = entry + K3 * rk[j];
      if (i == j) entry = entry - one;
      ref.A[static_cast<std::size_t>(i * n + j)] = entry;
    }
  }
  Real gpow(1), fact(1), sign(1);
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      fact = fact * Real(i);
      gpow = gpow * gam;
      sign = Real(0) - sign;
    }
    // F(i) = -(-gam)^i / i!. For gam = 3 the first entries are -1, 3 and -4.5.
    ref.F.push_back(Real(0) - sign * gpow / fact);
  }

  // Gaussian elimination with partial pivoting, then back substitution.
  std::vector<Real> W = ref.A, f = ref.F;
  // Elimination works on the copies W and f, because the tests still compare ref.A and ref.F
  // afterwards.
  for (int col = 0; col < n; ++col) {
    int piv = col;
    for (int r = col + 1; r < n; ++r) {
      if (mpfr_cmpabs(W[r * n + col].get(), W[piv * n + col].get()) > 0) piv = r;
    }
    for (int k = 0; k < n; ++k)
      std::swap(W[col * n + k], W[piv * n + k]);
    std::swap(f[col], f[piv]);
    for (int r = col + 1; r < n; ++r) {
      // q is a copy taken before the row changes; the first pass of the loop below overwrites W[r
      // * n + col], from which it was computed.
      const Real q = W[r * n + col] / W[col * n + col];
      for (int k = col; k < n; ++k)
        W[r * n + k] = W[r * n + k] - q * W[col * n + k];
      f[r] = f[r] - q * f[col];
    }
  }
  ref.U.resize(static_cast<std::size_t>(n));
  for (int r = n - 1; r >= 0; --r) {
    Real s = f[r];
    for (int k = r + 1; k < n; ++k)
      s = s - W[r * n + k] * ref.U[k];
    ref.U[r] = s / W[r * n + r];
  }
  return ref;
}

// The ball contains the reference value and is narrow enough to mean it.
::testing::AssertionResult holds(arb_srcptr ball, const Real& ref, slong digits) {
  // The conversion to arf is exact, so the containment test sees the reference value unrounded.
  ccm_exact::Float x;
  arf_set_mpfr(x, ref.get());
  const bool inside = arb_contains_arf(ball, x) != 0;
  char* s = arb_get_str(ball, 30, 0);
  std::string text = s;
  flint_free(s);
  if (!inside) return ::testing::AssertionFailure() << text << " misses the reference";
  // Containment alone would pass for a ball wide enough to hold almost anything, so a minimum
  // number of certified digits is required too.
  if (certified_digits(ball) < digits) {
    return ::testing::AssertionFailure() << text << " has fewer than " << digits << " digits";
  }
  return ::testing::AssertionSuccess();
}

// The values are decimal strings so that 0.95 or 0.01 reach the model as exact rationals, with no
// binary rounding. Only bet is tested for nullptr; when it is set, the other four must be set as
// well.
struct Case {
  const char* name;
  const char* bet;  // nullptr: the built-in parameters
  const char* G;
  const char* gam;
  const char* S_bar;
  const char* sig;
};

TEST(ExactCrossCheck, BallsContainTheStraightforwardComputation) {
  constexpr int N = 8, M = 6;
  constexpr slong prec = 256;
  const Case cases[] = {
      {"built-in", nullptr, nullptr, nullptr, nullptr, nullptr},
      {"other", "0.95", "1.01", "3", "0.05", "0.01"},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    Parameters p;
    builtin_parameters(p);
    if (cs.bet != nullptr) {
      ASSERT_TRUE(parse_decimal(cs.bet, p.bet));
      ASSERT_TRUE(parse_decimal(cs.G, p.G));
      ASSERT_TRUE(parse_decimal(cs.gam, p.gam));
      ASSERT_TRUE(parse_decimal(cs.S_bar, p.S_bar));
      ASSERT_TRUE(parse_decimal(cs.sig, p.sig));
    }
    const Reference ref = reference(p, N, M);

    Scalars sc;
    // Pi::single matches reference(), which widens the single-precision pi. The scalars must exist
    // before the matrix and the constants, and both of those before the solve.
    ASSERT_EQ(model_scalars(sc, p, Pi::single, nullptr, prec), Status::ok);
    ArbMat A(N + 1, N + 1), F(N + 1, 1);
    coefficient_matrix(A, sc, M, prec);
    system_constants(F, sc, prec);
    BallVec U;
    ASSERT_TRUE(solve_system(U, A, F, prec));
    for (int i = 0; i <= N; ++i) {
      for (int j = 0; j <= N; ++j) {
        const Real& r = ref.A[static_cast<std::size_t>(i * (N + 1) + j)];
        if (j == 0 && i > 0) {
          // Zero: the ball holds 0, the reference a residue of cancellation.
          EXPECT_TRUE(arb_contains_zero(A.at(i, j))) << "A(" << i << ",0)";
          // In column 0 the two inner sums of reference() cancel term by term: the same odd powers
          // occur with opposite signs. What remains is rounding at 1000 bits, about 301 decimal
          // digits, so 1e-250 leaves ample room. The two signed bounds also reject a NaN.
          EXPECT_LT(mpfr_get_d(r.get(), MPFR_RNDN), 1e-250) << "A(" << i << ",0)";
          EXPECT_GT(mpfr_get_d(r.get(), MPFR_RNDN), -1e-250) << "A(" << i << ",0)";
          continue;
        }
        EXPECT_TRUE(holds(A.at(i, j), r, 40)) << "A(" << i << "," << j << ")";
      }
      EXPECT_TRUE(holds(F.at(i, 0), ref.F[static_cast<std::size_t>(i)], 40)) << "F(" << i << ")";
      EXPECT_TRUE(holds(U[i], ref.U[static_cast<std::size_t>(i)], 40)) << "U(" << i << ")";
    }
  }
}

// value +- radius, in the CSV table and in the report, holds the reference
// value exactly: the radius covers the rounding of value to the digits shown
// as well as the ball. Compared as exact rationals.
TEST(ExactCrossCheck, ValueAndRadiusEncloseTheStraightforwardComputation) {
  constexpr int N = 8, M = 6;
  const Case cases[] = {
      {"built-in", nullptr, nullptr, nullptr, nullptr, nullptr},
      {"other", "0.95", "1.01", "3", "0.05", "0.01"},
  };
  const auto encloses = [](const std::string& value, const std::string& radius, const Real& ref) {
    Rational v, r, exact, lo, hi;
    // Text that does not parse counts as a failed enclosure.
    if (!parse_decimal(value, v) || !parse_decimal(radius, r)) return false;
    Float x;
    arf_set_mpfr(x, ref.get());
    arf_get_fmpq(exact, x);
    fmpq_sub(lo, v, r);
    fmpq_add(hi, v, r);
    return fmpq_cmp(lo, exact) <= 0 && fmpq_cmp(exact, hi) <= 0;
  };
  for (const Case& cs : cases) {
    // Few digits make the rounding of the printed value matter: 1.234567 shown as 1.23457 is off
    // by 3e-6, which the radius must cover.
    for (const slong digits : {slong{6}, slong{20}}) {
      SCOPED_TRACE(::testing::Message() << cs.name << ", " << digits << " digits");
      Model model;  // the built-in parameters
      if (cs.bet != nullptr) {
        ASSERT_TRUE(parse_decimal(cs.bet, model.params.bet));
        ASSERT_TRUE(parse_decimal(cs.G, model.params.G));
        ASSERT_TRUE(parse_decimal(cs.gam, model.params.gam));
        ASSERT_TRUE(parse_decimal(cs.S_bar, model.params.S_bar));
        ASSERT_TRUE(parse_decimal(cs.sig, model.params.sig));
      }
      TruncatedRequest request;
      request.order = N;
      request.terms = M;
      request.digits = digits;
      const Reference ref = reference(model.params, N, M);
      Solution sol;
      std::string why;
      ASSERT_EQ(solve_model(sol, model, request, &why), Status::ok) << why;

      // order,uN_coefficient,radius,printed,printed_digits and the model's columns
      std::istringstream csv(csv_text(model, sol, {}));
      std::string line;
      std::getline(csv, line);
      for (int k = 0; k <= N; ++k) {
        ASSERT_TRUE(std::getline(csv, line));
        // For a row starting "0,1.5,0.002," the commas are at 1, 5 and 11, so the value is "1.5"
        // and the radius "0.002".
        const std::size_t a = line.find(','), b = line.find(',', a + 1), c = line.find(',', b + 1);
        EXPECT_TRUE(encloses(line.substr(a + 1, b - a - 1), line.substr(b + 1, c - b - 1),
                             ref.U[static_cast<std::size_t>(k)]))
            << line;
      }
      // The report's rows: order, value to D digits, radius.
      std::istringstream report(report_text(model, sol, {}));
      int rows = 0;
      while (std::getline(report, line)) {
        std::istringstream fields(line);
        int k = -1;
        std::string value, radius, rest;
        // A table row has exactly three fields and starts with the next expected order; headings
        // and other text fail one of these conditions and are skipped.
        if (!(fields >> k >> value >> radius) || (fields >> rest) || k != rows) continue;
        EXPECT_TRUE(encloses(value, radius, ref.U[static_cast<std::size_t>(k)])) << line;
        ++rows;
      }
      // Without this count, a report in which no row was recognised would pass with nothing
      // compared.
      EXPECT_EQ(rows, N + 1);
    }
  }
}

}  // namespace

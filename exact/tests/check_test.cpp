#include "exact/output/check.h"

#include <acb_calc.h>
#include <arb_hypgeom.h>
#include <arb_poly.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "exact/output/plot.h"
#include "exact/platform/output_file.h"
#include "exact/proof/check.h"
#include "exact/proof/normal.h"
#include "exact/proof/solve.h"
#include "exact/tests/builtin_model.h"
#include "exact/tests/exact_run.h"
#include "exact/tests/svg_text.h"
#include "tests/process.h"

namespace {

using ccm_exact::Ball;
using ccm_exact::BallVec;
using ccm_exact::CheckRow;
using ccm_exact::Float;
using ccm_exact::Scalars;
using ccm_exact::Status;
using ccm_exact_test::builtin_model;

// A fresh directory, removed with its contents at the end.
class TempDir {
 public:
  TempDir() {
    std::string name = (std::filesystem::temp_directory_path() / "ccm_check_XXXXXX").string();
    path_ = ::mkdtemp(name.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

BallVec balls(const std::vector<double>& v) {
  BallVec b(static_cast<slong>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i)
    arb_set_d(b[static_cast<slong>(i)], v[i]);
  return b;
}

std::string text(const arb_t b) {
  char* s = arb_get_str(b, 30, 0);
  std::string out(s);
  flint_free(s);
  return out;
}

// True when a and b overlap and each is accurate to `bits` relative.
::testing::AssertionResult agree(const arb_t a, const arb_t b, slong bits) {
  if (!arb_overlaps(a, b))
    return ::testing::AssertionFailure() << text(a) << " and " << text(b) << " are apart";
  if (arb_rel_accuracy_bits(a) < bits || arb_rel_accuracy_bits(b) < bits)
    return ::testing::AssertionFailure()
           << text(a) << " or " << text(b) << " not to " << bits << " bits";
  return ::testing::AssertionSuccess();
}

// The points x of the tests, in the interval and near its ends.
const double kPoints[] = {-0.24, -0.17, -0.05, 0.0, 0.031, 0.12, 0.2, 0.24};

// Model balls more precise than the precision asked of W, so that they do not
// limit it: for y^50 their radii grow by some 70 bits on the way to W.
constexpr slong kPrec = 200;
constexpr slong kModelPrec = kPrec + 128;

// The true standard normal distribution function at z, by erfc.
void normal_cdf(arb_t p, const arb_t z, slong prec) {
  Ball t;
  arb_set_si(t, 2);
  arb_rsqrt(t, t, prec);
  arb_mul(t, t, z, prec);
  arb_neg(t, t);
  arb_hypgeom_erfc(p, t, prec);
  arb_mul_2exp_si(p, p, -1);
}

// The density at z as the derivative of the distribution function, not by
// the formula that the code under test evaluates: the coefficient of t in
// Phi(z + t) = erfc(-(z + t) / sqrt(2)) / 2, from Arb's power series of erfc.
void normal_density(arb_t d, const arb_t z, slong prec) {
  Ball c;
  ccm_exact::ArbPoly arg, series;
  arb_set_si(c, 2);
  arb_rsqrt(c, c, prec);
  arb_neg(c, c);
  arb_poly_set_coeff_arb(arg, 1, c);  // -t / sqrt(2)
  arb_mul(c, c, z, prec);
  arb_poly_set_coeff_arb(arg, 0, c);  // -z / sqrt(2)
  arb_hypgeom_erfc_series(series, arg, 2, prec);
  arb_poly_get_coeff_arb(d, series, 1);
  arb_mul_2exp_si(d, d, -1);
}

// The standardised ends a = (-r - psi) / lambda, b = (r - psi) / lambda.
void ends(arb_t lambda, arb_t psi, arb_t a, arb_t b, const arb_t x, const Scalars& m, slong prec) {
  ccm_exact::model_lambda_psi(lambda, psi, x, m, prec);
  arb_neg(a, m.r);
  arb_sub(a, a, psi, prec);
  arb_div(a, a, lambda, prec);
  arb_sub(b, m.r, psi, prec);
  arb_div(b, b, lambda, prec);
}

TEST(ExpectedValue, OfAConstantIsTheConstant) {
  for (bool model_pi : {false, true}) {
    const Scalars m = builtin_model(model_pi, kModelPrec);
    for (double value : {1.0, -3.5, 84.88223934}) {
      for (double xd : kPoints) {
        SCOPED_TRACE(::testing::Message()
                     << "u = " << value << ", x = " << xd << ", model pi " << model_pi);
        BallVec u = balls({value});
        Ball x, w, want;
        arb_set_d(x, xd);
        arb_set_d(want, value);
        EXPECT_EQ(ccm_exact::expected_value(w, u.data(), 1, x, m, kPrec), 1);
        EXPECT_TRUE(agree(w, want, kPrec));
      }
    }
  }
}

// E[clamp(Y, -r, r)] for Y ~ N(psi, lambda^2):
//   psi (Phi(b) - Phi(a)) + lambda (phi(a) - phi(b)) + r (1 - Phi(b)) - r Phi(a).
TEST(ExpectedValue, OfTheIdentityIsTheClampedMean) {
  const Scalars m = builtin_model(false, kModelPrec);
  const slong wp = 2 * kPrec;
  for (double xd : kPoints) {
    SCOPED_TRACE(::testing::Message() << "x = " << xd);
    Ball x, lambda, psi, a, b, pa, pb, da, db, want, t, w;
    arb_set_d(x, xd);
    ends(lambda, psi, a, b, x, m, wp);
    normal_cdf(pa, a, wp);
    normal_cdf(pb, b, wp);
    normal_density(da, a, wp);
    normal_density(db, b, wp);
    arb_sub(t, pb, pa, wp);
    arb_mul(want, psi, t, wp);
    arb_sub(t, da, db, wp);
    arb_addmul(want, lambda, t, wp);
    arb_sub_si(t, pb, 1, wp);
    arb_add(t, t, pa, wp);
    arb_submul(want, m.r, t, wp);

    BallVec u = balls({0.0, 1.0});
    EXPECT_EQ(ccm_exact::expected_value(w, u.data(), 2, x, m, kPrec), 1);
    EXPECT_TRUE(agree(w, want, kPrec));
  }
}

// The inside integral by Arb's rigorous integration, of u(y) against the
// density of mean psi and deviation lambda, for high powers and large
// coefficients where the moment recurrence cancels most.
struct Integrand {
  const BallVec* u;
  const arb_struct* psi;
  const arb_struct* lambda;
};

int integrand(acb_ptr res, const acb_t z, void* param, slong order, slong prec) {
  if (order > 1) return 0;  // entire: no analyticity to check
  const auto* p = static_cast<const Integrand*>(param);
  ccm_exact::ComplexBall t, d;
  acb_sub_arb(t, z, p->psi, prec);
  acb_div_arb(t, t, p->lambda, prec);
  acb_sqr(t, t, prec);
  acb_mul_2exp_si(t, t, -1);
  acb_neg(t, t);
  acb_exp(d, t, prec);
  _arb_poly_evaluate_acb(t, p->u->data(), p->u->size(), z, prec);
  acb_mul(res, t, d, prec);
  return 0;
}

TEST(ExpectedValue, AgreesWithRigorousIntegration) {
  const Scalars m = builtin_model(false, kModelPrec);
  std::vector<double> power50(51, 0.0);
  power50[50] = 1.0;
  const std::vector<std::pair<const char*, std::vector<double>>> polys = {
      {"printed coefficients", ccm_exact_test::printed_coefficients(CCM_GOLDEN_REPORT)},
      {"y^50", power50},
      {"1 - 3y + 40y^3", {1, -3, 0, 40}},
  };
  const slong wp = kPrec + 32;
  for (const auto& [name, coeffs] : polys) {
    BallVec u = balls(coeffs);
    const slong len = u.size();
    for (double xd : kPoints) {
      SCOPED_TRACE(::testing::Message() << name << ", x = " << xd);
      Ball x, lambda, psi, a, b, t, want, w, end;
      arb_set_d(x, xd);
      ends(lambda, psi, a, b, x, m, wp);

      // inside: int_{-r}^{r} u(y) exp(-z^2/2) dy / (lambda sqrt(2 pi))
      Integrand param{&u, psi, lambda};
      ccm_exact::ComplexBall lo, hi, res;
      arb_neg(t, m.r);
      acb_set_arb(lo, t);
      acb_set_arb(hi, m.r);
      ccm_exact::Magnitude tol;
      mag_set_ui_2exp_si(tol, 1, -4 * wp);  // the relative goal decides
      acb_calc_integrate(res, integrand, &param, lo, hi, wp, tol, nullptr, wp);
      arb_set(want, acb_realref(res.get()));
      arb_const_pi(t, wp);
      arb_mul_2exp_si(t, t, 1);
      arb_sqrt(t, t, wp);
      arb_mul(t, t, lambda, wp);
      arb_div(want, want, t, wp);

      // tails: u(r) (1 - Phi(b)) + u(-r) Phi(a)
      _arb_poly_evaluate(end, u.data(), len, m.r, wp);
      normal_cdf(t, b, wp);
      arb_sub_si(t, t, 1, wp);
      arb_submul(want, end, t, wp);
      arb_neg(t, m.r);
      _arb_poly_evaluate(end, u.data(), len, t, wp);
      normal_cdf(t, a, wp);
      arb_addmul(want, end, t, wp);

      EXPECT_EQ(ccm_exact::expected_value(w, u.data(), len, x, m, kPrec), 1);
      EXPECT_TRUE(agree(w, want, kPrec - 8));
    }
  }
}

// An independent solution of the equation, in plain double precision:
// Chebyshev collocation of degree n, W by Gauss-Legendre quadrature over the
// interval and erfc for the tails. Returns the monomial coefficients.
BallVec collocation_solution(const Scalars& m, int n) {
  const auto d = [](const Ball& b) { return arf_get_d(arb_midref(b.get()), ARF_RND_NEAR); };
  const double gam = d(m.gam), K3 = d(m.K3), c = d(m.c), sig = d(m.sig), phi = d(m.phi);
  const double a = d(m.a), r = d(m.r), s = std::sqrt(M_PI / d(m.pi));

  // Gauss-Legendre nodes and weights on [-r, r].
  const int q = 160;
  std::vector<double> y(q), wt(q);
  for (int i = 0; i < q; ++i) {
    double t = std::cos(M_PI * (i + 0.75) / (q + 0.5)), dp = 0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1, p1 = t;
      for (int k = 2; k <= q; ++k) {
        const double p2 = ((2 * k - 1) * t * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = q * (t * p1 - p0) / (t * t - 1);
      const double step = p1 / dp;
      t -= step;
      if (std::fabs(step) < 1e-16) break;
    }
    y[i] = r * t;
    wt[i] = r * 2 / ((1 - t * t) * dp * dp);
  }
  const auto cheb = [&](int j, double t) {
    return std::cos(j * std::acos(std::clamp(t, -1.0, 1.0)));
  };

  // Row i: T_j(x_i / r) - K3 W[T_j(./r)](x_i) = exp(-gam x_i).
  const int n1 = n + 1;
  std::vector<std::vector<double>> A(n1, std::vector<double>(n1 + 1));
  for (int i = 0; i < n1; ++i) {
    const double x = r * std::cos(M_PI * (2 * i + 1) / (2.0 * n1));
    const double lambda = c * std::sqrt(1 - 2 * x) - sig, psi = phi * x + a * lambda;
    const double p_hi = (s * std::erfc((r - psi) / lambda / M_SQRT2) + 1 - s) / 2;
    const double p_lo = (s * std::erfc((r + psi) / lambda / M_SQRT2) + 1 - s) / 2;
    for (int j = 0; j < n1; ++j) {
      double inside = 0;
      for (int k = 0; k < q; ++k) {
        const double z = (y[k] - psi) / lambda;
        inside += wt[k] * cheb(j, y[k] / r) * std::exp(-z * z / 2);
      }
      inside *= s / (lambda * std::sqrt(2 * M_PI));
      const double w = inside + p_hi + (j % 2 == 0 ? 1 : -1) * p_lo;
      A[i][j] = cheb(j, x / r) - K3 * w;
    }
    A[i][n1] = std::exp(-gam * x);
  }
  for (int col = 0; col < n1; ++col) {
    int piv = col;
    for (int i = col + 1; i < n1; ++i)
      if (std::fabs(A[i][col]) > std::fabs(A[piv][col])) piv = i;
    std::swap(A[col], A[piv]);
    for (int i = col + 1; i < n1; ++i) {
      const double f = A[i][col] / A[col][col];
      for (int j = col; j <= n1; ++j)
        A[i][j] -= f * A[col][j];
    }
  }
  std::vector<double> cc(n1);
  for (int i = n1 - 1; i >= 0; --i) {
    double v = A[i][n1];
    for (int j = i + 1; j < n1; ++j)
      v -= A[i][j] * cc[j];
    cc[i] = v / A[i][i];
  }

  // sum_j cc[j] T_j(x / r) in powers of x, exactly from the doubles:
  // T_1 = (x / r) T_0, T_(j+1) = 2 (x / r) T_j - T_(j-1).
  const slong prec = 256;
  BallVec u(n1), prev(n1), cur(n1), next(n1);
  arb_one(cur[0]);
  for (int j = 0; j < n1; ++j) {
    Ball cj;
    arb_set_d(cj, cc[j]);
    _arb_vec_scalar_addmul(u.data(), cur.data(), n1, cj, prec);
    arb_zero(next[0]);
    for (int k = 0; k + 1 < n1; ++k)
      arb_mul_si(next[k + 1], cur[k], static_cast<slong>((j == 0 ? 1 : 2) / r), prec);
    _arb_vec_sub(next.data(), next.data(), prev.data(), n1, prec);
    std::swap(prev, cur);
    std::swap(cur, next);
  }
  return u;
}

struct CsvRow {
  std::vector<std::string> fields;
};

std::vector<CsvRow> parse_csv(const std::string& text) {
  std::vector<CsvRow> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    CsvRow row;
    std::size_t at = 0;
    for (;;) {
      const std::size_t comma = line.find(',', at);
      row.fields.push_back(line.substr(at, comma == std::string::npos ? comma : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    rows.push_back(row);
  }
  return rows;
}

// The built-in model's scalars at any precision (single-precision pi).
bool builtin_at(Scalars& sc, slong prec) {
  sc = builtin_model(true, prec);
  return true;
}

// The check of the built-in model (single-precision pi) at `points` evenly
// spaced points by check_polynomials, of `certified` and, when given, of
// `printed`, as the rows that the table, the short table and the figure
// are written from.
std::vector<CheckRow> check_rows(int points, const BallVec& certified, const BallVec* printed) {
  std::vector<ccm_exact::Rational> xs(static_cast<std::size_t>(points));
  for (int i = 0; i < points; ++i)
    ccm_exact::check_point(xs[static_cast<std::size_t>(i)], i, points);
  std::vector<const BallVec*> polynomials = {&certified};
  if (printed != nullptr) polynomials.push_back(printed);
  ccm_exact::CheckRequest request;
  request.prec = 128;
  std::vector<std::vector<ccm_exact::Residual>> residuals;
  std::string why;
  const Status st =
      ccm_exact::check_polynomials(residuals, ccm_exact::Model(), polynomials, xs, request, &why);
  EXPECT_EQ(st, Status::ok) << why;
  EXPECT_EQ(why, "");
  if (st != Status::ok) return {};
  std::vector<CheckRow> rows(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    rows[i].x = fmpq_get_d(xs[i]);
    rows[i].certified = std::move(residuals[0][i]);
    if (printed != nullptr) rows[i].printed = std::move(residuals[1][i]);
  }
  return rows;
}

const BallVec& independent_solution() {
  static const BallVec u = collocation_solution(builtin_model(true, 128), 30);
  return u;
}

TEST(RunCheck, TableHoldsTheResidualsAtEvenlySpacedPoints) {
  const std::vector<double> printed = ccm_exact_test::printed_coefficients(CCM_GOLDEN_REPORT);
  struct Case {
    const char* name;
    int points;
    bool with_printed;
  };
  const BallVec printed_balls = balls(printed);
  for (const Case& c : {Case{"21 points with printed", 21, true}, Case{"2 points alone", 2, false},
                        Case{"7 points with printed", 7, true}}) {
    SCOPED_TRACE(c.name);
    const std::vector<CheckRow> checked =
        check_rows(c.points, independent_solution(), c.with_printed ? &printed_balls : nullptr);
    ASSERT_EQ(checked.size(), static_cast<std::size_t>(c.points));

    const std::vector<CsvRow> rows = parse_csv(ccm_exact::check_table_text(checked));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.points + 1));
    EXPECT_EQ(rows[0].fields,
              (std::vector<std::string>{"x", "u", "residual", "residual_bound", "u_printed",
                                        "residual_printed", "residual_printed_bound"}));
    // The short table: a header and one line per point.
    const std::string short_table = ccm_exact::check_short_table_text(checked, c.with_printed);
    EXPECT_EQ(std::count(short_table.begin(), short_table.end(), '\n'), c.points + 1);
    double worst = 0, worst_printed = 0;
    for (int i = 1; i <= c.points; ++i) {
      const std::vector<std::string>& f = rows[static_cast<std::size_t>(i)].fields;
      ASSERT_EQ(f.size(), 7u) << "row " << i;
      const double x = std::stod(f[0]);
      EXPECT_NEAR(x, -0.24 + 0.48 * (i - 1) / (c.points - 1), 1e-14) << "row " << i;
      Ball xb, ux;
      arb_set_d(xb, x);
      _arb_poly_evaluate(ux, independent_solution().data(), independent_solution().size(), xb, 128);
      EXPECT_NEAR(std::stod(f[1]), arf_get_d(arb_midref(ux.get()), ARF_RND_NEAR), 1e-12)
          << "row " << i;
      // Each residual is known here, its bound no smaller than it and no
      // more than a few per cent above.
      ASSERT_NE(f[2], "") << "row " << i;
      EXPECT_LE(std::fabs(std::stod(f[2])), std::stod(f[3])) << "row " << i;
      EXPECT_LE(std::stod(f[3]), 1.1 * std::fabs(std::stod(f[2]))) << "row " << i;
      worst = std::max(worst, std::stod(f[3]));
      if (c.with_printed) {
        double horner = 0;
        for (std::size_t j = printed.size(); j-- > 0;)
          horner = horner * x + printed[j];
        EXPECT_NEAR(std::stod(f[4]), horner, 1e-12) << "row " << i;
        ASSERT_NE(f[5], "") << "row " << i;
        EXPECT_LE(std::fabs(std::stod(f[5])), std::stod(f[6])) << "row " << i;
        worst_printed = std::max(worst_printed, std::fabs(std::stod(f[5])));
      } else {
        EXPECT_EQ(f[4], "");
        EXPECT_EQ(f[5], "");
        EXPECT_EQ(f[6], "");
      }
    }
    EXPECT_LT(worst, 1e-6);
    // The printed polynomial is cut at order 50: its residual grows toward the
    // ends of the interval, to about 1e-3.
    if (c.with_printed) {
      EXPECT_GT(worst_printed, 1e-4);
    }
  }
}

// The residual of a polynomial away from the solution is seen: the
// independent solution with its constant term moved by 1e-4 of its value.
TEST(RunCheck, ResidualSeesADisturbedSolution) {
  const Scalars m = builtin_model(true, 128);
  const BallVec& u = independent_solution();
  BallVec moved(u.size());
  _arb_vec_set(moved.data(), u.data(), u.size());
  ccm_exact::Rational x;  // 0
  const ccm_exact::Residual before =
      ccm_exact::relative_residual(u.data(), u.size(), x, builtin_at, 128, 4096);
  EXPECT_LT(std::fabs(arf_get_d(arb_midref(before.value.get()), ARF_RND_NEAR)), 1e-9);
  Ball factor;
  arb_set_d(factor, 1 + 1e-4);
  arb_mul(moved[0], moved[0], factor, 128);
  const ccm_exact::Residual after =
      ccm_exact::relative_residual(moved.data(), moved.size(), x, builtin_at, 128, 4096);
  ASSERT_TRUE(after.known);
  // u + d satisfies u + d - K3 W(u + d) = e + (1 - K3) d: the residual is
  // (1 - K3) d / u(0).
  const double d = 1e-4 * arf_get_d(arb_midref(u[0]), ARF_RND_NEAR);
  const double want = (1 - arf_get_d(arb_midref(m.K3.get()), ARF_RND_NEAR)) * d /
                      arf_get_d(arb_midref(after.u.get()), ARF_RND_NEAR);
  EXPECT_NEAR(arf_get_d(arb_midref(after.value.get()), ARF_RND_NEAR), want, 1e-3 * want);
}

// The precision loop runs: started far too low for the residual at the end
// of the interval, it raises the precision until two digits are known, and
// finds what a start at ample precision finds.
TEST(RunCheck, ResidualRaisesThePrecisionFromTooLowAStart) {
  const BallVec& u = independent_solution();
  ccm_exact::Rational x;
  ccm_exact::check_point(x, 0, 21);  // -0.24
  const ccm_exact::Residual low =
      ccm_exact::relative_residual(u.data(), u.size(), x, builtin_at, 16, 4096);
  const ccm_exact::Residual high =
      ccm_exact::relative_residual(u.data(), u.size(), x, builtin_at, 512, 4096);
  ASSERT_TRUE(high.known);
  EXPECT_TRUE(low.known);
  EXPECT_GT(low.prec, 16);
  EXPECT_TRUE(arb_overlaps(low.value, high.value));
  EXPECT_GE(ccm_exact::certified_digits(low.value), 2);
}

// The radii's effect is part of the result: for coefficients in wide balls,
// the residual of the polynomials at the balls' corners (every coefficient
// at mid + rad, or every one at mid - rad, with alternating signs) lies in
// the ball's residual, which is then known only as a bound.
TEST(RunCheck, ResidualCoversEveryPolynomialInTheBalls) {
  const BallVec& u = independent_solution();
  const slong n = u.size();
  BallVec wide(n);
  Ball rel;
  arb_set_d(rel, 1e-12);
  for (slong k = 0; k < n; ++k) {
    arb_set_arf(wide[k], arb_midref(u[k]));
    Ball r;
    arb_mul(r, wide[k], rel, 128);
    arb_add_error(wide[k], r);
  }
  ccm_exact::Rational x;
  ccm_exact::check_point(x, 10, 21);  // 0, where the residual is far below 1e-12
  const ccm_exact::Residual whole =
      ccm_exact::relative_residual(wide.data(), n, x, builtin_at, 128, 4096);
  EXPECT_FALSE(whole.known);
  for (const int pattern : {0, 1, 2, 3}) {
    BallVec corner(n);
    for (slong k = 0; k < n; ++k) {
      Ball r;
      arf_set_mag(arb_midref(r.get()), arb_radref(wide[k]));
      const bool plus = pattern < 2 ? pattern == 0 : (k % 2 == 0) == (pattern == 2);
      arb_set_arf(corner[k], arb_midref(wide[k]));
      if (plus) {
        arb_add(corner[k], corner[k], r, 512);
      } else {
        arb_sub(corner[k], corner[k], r, 512);
      }
    }
    const ccm_exact::Residual one =
        ccm_exact::relative_residual(corner.data(), n, x, builtin_at, 512, 4096);
    ASSERT_TRUE(one.known) << "pattern " << pattern;
    EXPECT_TRUE(arb_contains(whole.value, one.value)) << "pattern " << pattern;
    // The bound is not wildly above what the corners reach.
    Float hi, lo;
    arb_get_abs_ubound_arf(hi, whole.value, 64);
    arb_get_abs_lbound_arf(lo, one.value, 64);
    EXPECT_LT(arf_get_d(hi, ARF_RND_UP), 1e4 * arf_get_d(lo, ARF_RND_DOWN))
        << "pattern " << pattern;
  }
}

TEST(RunCheck, FigureIsAnSvgWithTwoPanels) {
  if (!ccm_exact::plot_available()) GTEST_SKIP() << "built without PLplot";
  const BallVec printed = balls(ccm_exact_test::printed_coefficients(CCM_GOLDEN_REPORT));
  const ccm_exact::Figure figure = ccm_exact::check_figure(
      check_rows(9, independent_solution(), &printed), independent_solution(), printed,
      ccm_exact_test::builtin_title(true), 128);
  TempDir dir;
  const std::string path = dir.file("check.svg");
  // Drawn twice as the program draws it: the second replaces the first.
  for (int pass = 0; pass < 2; ++pass) {
    ccm_exact::OutputFile file;
    ASSERT_EQ(file.open(path, true), "");
    ASSERT_EQ(ccm_exact::draw_figure(file.writer_path(), ccm_exact::PlotFormat::svg, figure), "");
    ASSERT_EQ(file.commit(), "");
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"check.svg"});
  const ccm_exact_test::Svg svg = ccm_exact_test::read_svg(read_all(path));
  ASSERT_TRUE(svg.well_formed) << svg.error;
  EXPECT_EQ(svg.root, "svg");
  const auto count = [&](const std::string& t) {
    return std::count(svg.texts.begin(), svg.texts.end(), t);
  };
  // Two panels, each with an axis "x", and one legend of both curves over
  // them.
  EXPECT_EQ(count("x"), 2);
  EXPECT_EQ(count("u(x)"), 1);
  EXPECT_EQ(count("|relative residual|"), 1);
  EXPECT_EQ(count("certified (Arb)"), 1);
  EXPECT_EQ(count("cc_model, double"), 1);
  // The headline, and the caption under the panels in lines.
  EXPECT_EQ(count("Certified Taylor polynomial and the residual of the model's equation"), 1);
  std::string all;
  for (const std::string& t : svg.texts)
    all += t + " ";
  EXPECT_NE(all.find("CC-Model: bet = 0.99"), std::string::npos);
  EXPECT_NE(all.find("sig = 0.004330127"), std::string::npos);
}

// The program's check (--check, --plot): a bad request stops before any
// work with status 2; a file that cannot be put in place (its rename fails
// as over a directory, EISDIR, by exact/tests/output_shim.cpp) stops with
// status 3. No file is left half-written and no temporary file is left:
// each file is in place complete or not at all (the table, put in place
// before the figure, stays when only the figure fails).
TEST(RunCheck, FailuresLeaveNoFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* fault;  // CCM_FAIL for the shim, or nullptr
    int status;
    std::vector<std::string> left;  // in the directory afterwards
  };
  const std::vector<Case> cases = {
      {"one point", {"--points", "1", "--check", "t.csv"}, nullptr, 2, {}},
      {"no points", {"--points", "0", "--check", "t.csv", "--plot", "t.svg"}, nullptr, 2, {}},
      {"negative points", {"--points", "-5"}, nullptr, 2, {}},
      {"table cannot be put in place", {"--points", "5", "--check", "t.csv"}, "rename:1:21", 3, {}},
      {"table cannot be put in place, figure fine",
       {"--points", "5", "--check", "t.csv", "--plot", "t.svg"},
       "rename:1:21",
       3,
       {}},
      {"figure cannot be put in place, table fine",
       {"--points", "5", "--check", "t.csv", "--plot", "t.svg"},
       "rename:2:21",
       3,
       {"t.csv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool figure = std::find(c.args.begin(), c.args.end(), "--plot") != c.args.end();
    if (figure && c.status == 3 && !ccm_exact::plot_available()) continue;
    TempDir dir;
    ccm_test::ProcessOptions options;
    options.cwd = dir.path();
    options.args = c.args;
    if (c.fault != nullptr) {
#if defined(OUTPUT_SHIM_PATH)
      options.environment = {std::string("LD_PRELOAD=") + OUTPUT_SHIM_PATH,
                             std::string("CCM_FAIL=") + c.fault,
                             "ASAN_OPTIONS=verify_asan_link_order=0"};
#else
      continue;  // a preloaded library (LD_PRELOAD), which an emulator would load itself
#endif
    }
    const ccm_test::ProcessResult r = ccm_test::run_process(CC_MODEL_EXACT_PATH, "", options);
    EXPECT_EQ(r.exit_code, c.status);
    EXPECT_EQ(r.err.rfind("cc_model_exact: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (c.status == 2) {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_NE(r.err.find("Is a directory"), std::string::npos) << r.err;
    }
    EXPECT_EQ(dir.names(), c.left);
  }
}

// A figure asked of a build that cannot draw is a bad request; one that can
// draws it.
TEST(RunCheck, FigureNeedsPlotting) {
  TempDir dir;
  const ccm_exact_test::Result r =
      ccm_exact_test::run_exact({"--points", "3", "--plot", "t.svg"}, dir.path());
  if (ccm_exact::plot_available()) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"t.svg"});
  } else {
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("cc_model_exact: --plot t.svg: ") + ccm_exact::kNoPlotting + "\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
  }
}

}  // namespace

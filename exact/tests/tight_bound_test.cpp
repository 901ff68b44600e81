// The defect bound of --equation: its two inequalities against what they
// state, and the bound of v at a fixed degree against the true sup |v - u*|,
// estimated from a far more accurate proven solution of the same model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "exact/proof/bounds.h"
#include "exact/proof/decimal.h"
#include "exact/proof/equation.h"
#include "exact/proof/residual_bound.h"

namespace {

using ccm_exact::Ball;
using ccm_exact::BallVec;
using ccm_exact::EquationRequest;
using ccm_exact::EquationSolution;
using ccm_exact::Model;
using ccm_exact::Status;

constexpr slong kPrec = 256;

double mid(const arb_t x) {
  return arf_get_d(arb_midref(x), ARF_RND_NEAR);
}

// The largest |sum_j c_j T_j(t)| over 20001 evenly spaced t in [-1, 1] and
// the ends, in double precision with cos: an independent look at the sup.
double sampled_sup(const std::vector<double>& c) {
  double most = 0;
  for (int i = 0; i <= 20000; ++i) {
    const double theta = M_PI * i / 20000.0;
    double p = 0;
    for (std::size_t j = 0; j < c.size(); ++j)
      p += c[j] * std::cos(static_cast<double>(j) * theta);
    most = std::max(most, std::abs(p));
  }
  return most;
}

// chebyshev_sup bounds the sup from above, within 1 / cos(pi / 48) of it
// (Szego's form of Bernstein's inequality on its grid of 24 (n + 1) points,
// and roundings far below that margin), at degrees up to 300 at 128 bits.
// Where the sup is the sample's, that is within cos(n pi / 40000) below the
// true one by the same inequality, and the check allows for it.
TEST(TightBound, ChebyshevSupIsAboveTheSupAndNear) {
  const struct {
    const char* name;
    std::vector<double> c;
    double sup;  // the exact sup where known, else 0: the sample's
  } cases[] = {
      {"t", {0, 1}, 1},
      {"1 + t", {1, 1}, 2},
      {"T_7", {0, 0, 0, 0, 0, 0, 0, 1}, 1},
      {"T_5 - T_3", {0, 0, 0, -1, 0, 1}, 0},
      {"a decaying series", {0.3, -0.2, 0.1, 0.05, -0.02, 0.01, 0.004, -0.002, 1e-3}, 0},
      {"T_40 - T_38 / 2", std::vector<double>(41, 0), 0},
      // Degree 300: the balls' radii must not grow like (1 + sqrt 2)^n.
      {"T_300", std::vector<double>(301, 0), 1},
      {"0.97^j T_j, j <= 250", std::vector<double>(251, 0), 0},
  };
  for (const auto& c0 : cases) {
    SCOPED_TRACE(c0.name);
    std::vector<double> c = c0.c;
    if (std::string(c0.name) == "T_40 - T_38 / 2") {
      c[40] = 1;
      c[38] = -0.5;
    } else if (std::string(c0.name) == "T_300") {
      c[300] = 1;
    } else if (c.size() == 251) {
      for (std::size_t j = 0; j < c.size(); ++j)
        c[j] = std::pow(0.97, static_cast<double>(j)) * (j % 3 == 0 ? -1 : 1);
    }
    BallVec b(static_cast<slong>(c.size()));
    for (std::size_t j = 0; j < c.size(); ++j)
      arb_set_d(b[static_cast<slong>(j)], c[j]);
    Ball bound;
    ccm_exact::chebyshev_sup(bound, b.data(), b.size(), 128);
    const double sup = c0.sup > 0 ? c0.sup : sampled_sup(c);
    const double n = static_cast<double>(c.size() - 1);
    const double sample = c0.sup > 0 ? 1 : std::cos(n * M_PI / 40000);
    EXPECT_GE(mid(bound), sup);
    EXPECT_LE(mid(bound), sup / (std::cos(M_PI / 48) * sample));
  }
}

// The defect bound is the sum it states, rounded up and not more.
TEST(TightBound, DefectBoundIsTheDifferencePlusTheContractionOfV2) {
  const struct {
    double diff, rho2, K3, want;
  } cases[] = {
      {1e-24, 1e-28, 0.99, 1e-24 + 1e-26},
      {1e-24, 1e-28, -0.99, 1e-24 + 1e-26},
      {3e-10, 5e-12, 0.5, 3e-10 + 1e-11},
      {2e-21, 0, 0.999999997, 2e-21},
  };
  for (const auto& c : cases) {
    Ball diff, rho2, K3, bound;
    arb_set_d(diff, c.diff);
    arb_set_d(rho2, c.rho2);
    arb_set_d(K3, c.K3);
    ccm_exact::defect_bound(bound, diff, rho2, K3, kPrec);
    EXPECT_GE(mid(bound), c.want * (1 - 1e-12)) << c.diff << " " << c.rho2 << " " << c.K3;
    EXPECT_LE(mid(bound), c.want * (1 + 1e-8)) << c.diff << " " << c.rho2 << " " << c.K3;
    EXPECT_EQ(mag_is_zero(arb_radref(bound.get())), 1);
  }
}

EquationSolution solve_at_degree(const Model& model, slong degree, slong digits) {
  EquationRequest request;
  request.degree = degree;
  request.digits = digits;
  EquationSolution sol;
  std::string why;
  EXPECT_EQ(ccm_exact::solve_equation(sol, model, request, &why), Status::ok) << why;
  return sol;
}

// At --degree 55 the bound holds and is within 20 times (the goal: 10) the
// true sup |v - u*|, for the built-in model and two where 1 - |K3| is small
// (7e-5 and 2.7e-9), where the contraction bound is 1.3e2, 1.8e4 and 1.5e5
// times too wide. u* is taken from the same model proven at degree 80, some
// 1e11 times closer: the enclosures at degree 55 must hold its enclosures, and
// max |v - v_80| over 4001 points, less v_80's own bound, is a lower bound on
// the true sup (within the grid's spacing).
TEST(TightBound, BoundAtDegree55TracksTheTrueError) {
  const struct {
    const char* name;
    const char* bet;  // null: the built-in value
    double gap;       // 1 - |K3|, roughly
    double wide;      // the contraction bound is at least this times the true error
  } cases[] = {
      {"built-in", nullptr, 1.2e-2, 100},
      {"bet 1.0015", "1.0015", 7.2e-5, 1e4},
      {"bet 1.00157258", "1.00157258", 2.7e-9, 1e5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model model;
    if (c.bet != nullptr) {
      ASSERT_TRUE(ccm_exact::parse_decimal(c.bet, model.params.bet));
    }
    const EquationSolution v = solve_at_degree(model, 55, 20);
    const EquationSolution hi = solve_at_degree(model, 80, 20);
    ASSERT_EQ(v.degree, 55);
    EXPECT_TRUE(v.fixed_degree);
    Ball gap;
    ccm_exact::contraction_gap(gap, v.model.K3, kPrec);
    EXPECT_NEAR(std::log10(mid(gap)), std::log10(c.gap), 0.1);

    Ball x, u, u_hi, d, vx, vhi;
    double seen = 0;
    bool all_held = true;
    for (int i = 0; i <= 4000; ++i) {
      arb_set_si(x, i - 2000);
      arb_div_si(x, x, 8000, kPrec);  // -0.25 .. 0.25, exact
      ccm_exact::equation_value(u, v, x, kPrec);
      ccm_exact::equation_value(u_hi, hi, x, kPrec);
      if (!arb_contains(u, u_hi)) {
        all_held = false;
        ADD_FAILURE() << "at x = " << mid(x) << " the degree-55 enclosure misses u*";
      }
      ccm_exact::chebyshev_value(vx, v.a.data(), v.a.size(), x, v.model.r, kPrec);
      ccm_exact::chebyshev_value(vhi, hi.a.data(), hi.a.size(), x, hi.model.r, kPrec);
      arb_sub(d, vx, vhi, kPrec);
      seen = std::max(seen, std::abs(mid(d)));
    }
    EXPECT_TRUE(all_held);
    const double true_error = seen - mid(hi.bound);
    ASSERT_GT(true_error, 0);
    const double ratio = mid(v.bound) / true_error;
    RecordProperty(std::string(c.name) + " bound over true error", std::to_string(ratio));
    EXPECT_GE(ratio, 1.0);
    EXPECT_LE(ratio, 10.0);
    // The contraction bound, kept, is the wide one here.
    EXPECT_LE(mid(v.defect), mid(v.contraction));
    EXPECT_GE(mid(v.contraction) / true_error, c.wide);
  }
}

// Whatever the model, the bound is the smaller of the two proven ones and
// the defect bound is not above the contraction bound (so the new bound is
// never above the old one for the same v), at the degree the program
// chooses.
TEST(TightBound, NeverAboveTheContractionBound) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> params;
    ccm_exact::Pi pi;
    slong digits;
  } cases[] = {
      {"built-in, 20 digits", {}, ccm_exact::Pi::single, 20},
      {"built-in, 35 digits", {}, ccm_exact::Pi::single, 35},
      {"true pi", {}, ccm_exact::Pi::exact, 20},
      {"gam 3, sig 0.01", {{"gam", "3"}, {"sig", "0.01"}}, ccm_exact::Pi::single, 20},
      {"K3 negative", {{"bet", "-0.99"}}, ccm_exact::Pi::single, 15},
      {"bet 1.0015", {{"bet", "1.0015"}}, ccm_exact::Pi::single, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model model;
    model.pi = c.pi;
    for (const auto& [name, value] : c.params) {
      const ccm_exact::ParameterField* f = ccm_exact::parameter_field(name);
      ASSERT_NE(f, nullptr);
      ASSERT_TRUE(ccm_exact::parse_decimal(value, model.params.*f->field));
    }
    EquationRequest request;
    request.digits = c.digits;
    EquationSolution sol;
    std::string why;
    ASSERT_EQ(ccm_exact::solve_equation(sol, model, request, &why), Status::ok) << why;
    EXPECT_EQ(sol.digits, c.digits);
    EXPECT_FALSE(sol.fixed_degree);
    ASSERT_GT(sol.degree2, sol.degree);
    ASSERT_TRUE(arb_is_finite(sol.defect));
    ASSERT_TRUE(arb_is_finite(sol.contraction));
    EXPECT_TRUE(arb_le(sol.defect, sol.contraction));
    EXPECT_TRUE(arb_eq(sol.bound, sol.defect));
    // v2 reached its goal: sup |rho2| <= (1 - |K3|) sup |v2 - v| / 10.
    Ball gap, t;
    ccm_exact::contraction_gap(gap, sol.model.K3, kPrec);
    arb_mul(t, sol.difference, gap, kPrec);
    arb_div_ui(t, t, 10, kPrec);
    EXPECT_TRUE(arb_le(sol.residual2, t));
  }
}

// A fixed degree proves what its v gives: fewer digits than asked where v
// is coarse, all of them where it is fine, and never a wrong one. The true
// sup |v - u*| (from the degree-80 solution) gives the digits d_true that
// hold for it; the bound, within 10 times of it, proves d_true or one less.
TEST(TightBound, FixedDegreeShowsTheDigitsThatHold) {
  const struct { slong degree, digits; } cases[] = {{12, 20}, {20, 20}, {30, 12}, {55, 20}};
  const EquationSolution hi = solve_at_degree(Model(), 80, 30);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degree);
    const EquationSolution v = solve_at_degree(Model(), c.degree, c.digits);
    EXPECT_EQ(v.degree, c.degree);
    EXPECT_EQ(v.digits_asked, c.digits);
    Ball x, u, u_hi, vx, d;
    double seen = 0, least = 1e300;
    for (int i = -400; i <= 400; ++i) {
      arb_set_si(x, i);
      arb_div_si(x, x, 1600, kPrec);
      ccm_exact::equation_value(u, v, x, kPrec);
      ccm_exact::equation_value(u_hi, hi, x, kPrec);
      EXPECT_TRUE(arb_contains(u, u_hi)) << i;
      ccm_exact::chebyshev_value(vx, v.a.data(), v.a.size(), x, v.model.r, kPrec);
      arb_sub(d, vx, u_hi, kPrec);
      seen = std::max(seen, std::abs(mid(d)));
      least = std::min(least, std::abs(mid(u_hi)));
    }
    slong d_true = 0;
    while (d_true < c.digits && seen <= std::pow(10.0, -(d_true + 2)) * (least - seen))
      ++d_true;
    EXPECT_LE(v.digits, d_true);
    EXPECT_GE(v.digits, d_true - 1);
    if (c.degree <= 20) {
      EXPECT_LT(v.digits, c.digits);  // the case of fewer digits than asked
    }
  }
}

}  // namespace

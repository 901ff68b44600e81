#include "exact/proof/smoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "exact/proof/residual_bound.h"
#include "models.h"

namespace {

using ccm_exact::Ball;
using ccm_exact::BallVec;
using ccm_exact::EquationModel;
using ccm_exact_test::equation_model_of;
using ccm_exact_test::Given;

constexpr slong kPrec = 256;

double d(const arb_t x) {
  return arf_get_d(arb_midref(x), ARF_RND_NEAR);
}

// s sqrt(E[P_k(Z)^2]) for k < len computed another way, in double: P_k(w)
// as the k-th coefficient of H(e, w) in e by the trapezoid rule on a circle
// |e| = R in the complex plane, and E[P_k^2] by the trapezoid rule in w.
std::vector<double> by_quadrature(const EquationModel& m, double x0, int len) {
  using C = std::complex<double>;
  const double c = d(m.c), sig = d(m.sig), phi = d(m.phi), a = d(m.a), s = d(m.s);
  auto lambda = [&](C x) { return c * std::sqrt(1.0 - 2.0 * x) - sig; };
  const double l0 = lambda(x0).real();
  const double p0 = phi * x0 + a * l0;
  // |alpha| about 0.5 and |beta| 0.05 on the circle, far inside the radius
  // of convergence, so that no sum cancels much.
  const double dl = c / std::sqrt(1 - 2 * x0);
  const double R = std::min(0.05 * l0 / dl, 0.5 * l0 / std::abs(phi - a * dl));
  constexpr int kCircle = 64;
  std::vector<double> out(len, 0.0);
  const double dw = 0.01;
  for (double w = -14; w <= 14; w += dw) {
    std::vector<C> P(len, 0.0);
    for (int i = 0; i < kCircle; ++i) {
      const C unit = std::polar(1.0, 2 * M_PI * i / kCircle);
      const C l = lambda(x0 + R * unit);
      const C alpha = (phi * (x0 + R * unit) + a * l - p0) / l0;
      const C one_beta = l / l0;
      const C H =
          std::exp(w * w / 2 - (w - alpha) * (w - alpha) / (2.0 * one_beta * one_beta)) / one_beta;
      for (int k = 0; k < len; ++k)
        P[k] += H * std::pow(unit, -k) / double(kCircle);
    }
    const double density = std::exp(-w * w / 2) / std::sqrt(2 * M_PI);
    for (int k = 0; k < len; ++k) {
      const double pk = P[k].real() / std::pow(R, k);
      out[k] += pk * pk * density * dw;
    }
  }
  for (double& o : out)
    o = s * std::sqrt(o);
  return out;
}

// The Hermite computation against the quadrature, orders 1 to 7, on models
// with lambda(x0) from 0.0018 (S_bar 0.5 at x0 = 0.25) to the built-in one.
TEST(Smoothing, BoundsAreTheRootMeanSquareOfTheDensitysCoefficients) {
  struct Case {
    Given given;
    double x0;
  };
  const Case cases[] = {
      {{}, 0.0},
      {{}, 0.2},
      {{{"gam", "3"}, {"sig", "0.01"}}, -0.1},
      {{{"S_bar", "0.45"}}, 0.0},
      {{{"S_bar", "0.5"}}, 0.25},
  };
  constexpr int kLen = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "model " << c.given.size() << " x0 = " << c.x0);
    const EquationModel m = equation_model_of(c.given);
    Ball x0;
    arb_set_d(x0, c.x0);
    BallVec S(kLen);
    ASSERT_TRUE(ccm_exact::smoothing_bounds(S.data(), x0, kLen, m, 64));
    const std::vector<double> want = by_quadrature(m, c.x0, kLen);
    EXPECT_EQ(d(S[0]), 1.0);
    for (int k = 1; k < kLen; ++k) {
      EXPECT_NEAR(d(S[k]) / want[k], 1.0, 1e-6) << "k = " << k << ": " << d(S[k]);
    }
  }
}

// The statement itself: |[k]W[f](x0)| <= S_k for f = T_j(y / r), which is
// at most 1 on [-r, r], the coefficients of W[f] from the moment
// recurrence's series (residual_bound.h).
TEST(Smoothing, BoundTheCoefficientsOfWOfChebyshevPolynomials) {
  constexpr slong kLen = 24;
  for (const Given& given : {Given{}, Given{{"S_bar", "0.45"}}}) {
    const EquationModel m = equation_model_of(given);
    for (double x0d : {0.0, -0.2, 0.2}) {
      Ball x0;
      arb_set_d(x0, x0d);
      BallVec S(kLen);
      ASSERT_TRUE(ccm_exact::smoothing_bounds(S.data(), x0, kLen, m, 64));
      for (slong j : {1, 2, 5, 17, 40}) {
        BallVec a(j + 1), w(kLen);
        arb_one(a[j]);
        ccm_exact::SeriesTarget target{a.data(), j + 1, nullptr, nullptr, w.data()};
        ccm_exact::residual_series(&target, 1, x0, kLen, m, kPrec);
        for (slong k = 1; k < kLen; ++k) {
          Ball t;
          arb_abs(t, w[k]);
          EXPECT_TRUE(arb_le(t, S[k]))
              << "x0 = " << x0d << ", j = " << j << ", k = " << k << ": |[k]W| "
              << ccm_exact_test::ball_text(t, 5) << " above " << ccm_exact_test::ball_text(S[k], 5);
        }
      }
    }
  }
}

}  // namespace

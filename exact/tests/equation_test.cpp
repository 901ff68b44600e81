#include "exact/proof/equation.h"

#include <acb.h>
#include <acb_hypgeom.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "exact/cli/options.h"
#include "exact/output/check.h"
#include "exact/proof/decimal.h"
#include "exact/proof/normal.h"
#include "exact/proof/residual_bound.h"
#include "exact/proof/solve.h"
#include "models.h"

namespace {

using ccm_exact::Ball;
using ccm_exact::BallVec;
using ccm_exact::EquationModel;
using ccm_exact::EquationRequest;
using ccm_exact::EquationSolution;
using ccm_exact::Model;
using ccm_exact::Parameters;
using ccm_exact::Pi;
using ccm_exact::Status;

constexpr slong kPrec = 256;

// A request for D digits within the default caps.
EquationRequest digits_request(slong D) {
  EquationRequest r;
  r.digits = D;
  return r;
}

std::string text(const arb_t b, slong digits = 25) {
  char* s = arb_get_str(b, digits, 0);
  std::string out(s);
  flint_free(s);
  return out;
}

// The built-in model's solution to 20 digits, made once.
EquationSolution solve_builtin() {
  EquationSolution s;
  std::string why;
  if (ccm_exact::solve_equation(s, Model(), digits_request(20), &why) != Status::ok)
    ADD_FAILURE() << why;
  return s;
}

const EquationSolution& builtin_solution() {
  static const EquationSolution sol = solve_builtin();
  return sol;
}

// The residual of v at one exact point, as a ball.
void residual_at(arb_t rho, const BallVec& a, const arb_t x, const EquationModel& m) {
  ccm_exact::residual_series(rho, nullptr, a.data(), a.size(), x, 1, m, kPrec);
}

// x = lo + (hi - lo) i / (k - 1), exact enough for a sample.
void sample_point(arb_t x, const arb_t lo, const arb_t hi, int i, int k) {
  Ball t;
  arb_sub(t, hi, lo, kPrec);
  arb_mul_si(t, t, i, kPrec);
  arb_div_si(t, t, k - 1, kPrec);
  arb_add(x, lo, t, kPrec);
  arb_get_mid_arb(x, x);
}

// True unless some value |rho(x)| in the ball is certainly above the bound.
bool covered(const arb_t rho, const arb_t bound) {
  Ball t;
  arb_abs(t, rho);
  return !arb_gt(t, bound);
}

// The largest midpoint |rho| at k points of [lo, hi].
double largest_residual(const BallVec& a, const arb_t lo, const arb_t hi, int k,
                        const EquationModel& m, const arb_t bound, bool* all_covered) {
  double most = 0;
  *all_covered = true;
  Ball x, rho;
  for (int i = 0; i < k; ++i) {
    sample_point(x, lo, hi, i, k);
    residual_at(rho, a, x, m);
    if (!covered(rho, bound)) {
      *all_covered = false;
      ADD_FAILURE() << "|rho(" << text(x, 10) << ")| = " << text(rho, 10) << " above "
                    << text(bound, 10);
    }
    const double d = std::abs(arf_get_d(arb_midref(rho.get()), ARF_RND_NEAR));
    if (d > most) most = d;
  }
  return most;
}

BallVec copy(const BallVec& a) {
  BallVec out(a.size());
  _arb_vec_set(out.data(), a.data(), a.size());
  return out;
}

TEST(Equation, EnclosureOfUStarAtZeroHoldsTheTaylorRouteValue) {
  // The truncated Taylor system of order 150 with terms 200 gives u(0) =
  // 85.00705924784435402645018 (radius 2e-24); order 100 with terms 160
  // gives 85.007059247844354013, 1.3e-17 lower. The margin is the Taylor
  // route's own truncation, measured, not proven.
  const EquationSolution& sol = builtin_solution();
  Ball x, u, taylor;
  arb_zero(x);
  ccm_exact::equation_value(u, sol, x, kPrec);
  arb_set_str(taylor, "[85.00705924784435402645018 +/- 1e-22]", kPrec);
  EXPECT_TRUE(arb_overlaps(u, taylor)) << text(u);
  EXPECT_TRUE(ccm_exact::has_digits(u, 20)) << text(u);
  EXPECT_LT(arf_get_d(arb_midref(sol.bound.get()), ARF_RND_UP), 1e-19);
}

// u* from a computation that shares nothing with the program: Chebyshev
// collocation of degree 75 in 45-digit arithmetic (mpmath), W by
// Gauss-Legendre quadrature with 384 nodes plus the tails, solved by LU;
// degree 90 agrees to all 32 digits. Every enclosure at 20 and 30 digits
// must hold it.
TEST(Equation, EnclosuresHoldAnIndependentlyComputedUStar) {
  const struct {
    const char* x;
    const char* u;
  } points[] = {{"-0.24", "90.297912586876549913382326787892"},
                {"0", "85.007059247844354026450178079189"},
                {"0.24", "79.416639196169706432128591109849"},
                {"0.25", "79.307101914090617967415512029966"}};
  for (slong D : {20, 30}) {
    EquationSolution sol;
    ASSERT_EQ(ccm_exact::solve_equation(sol, Model(), digits_request(D), nullptr), Status::ok);
    for (const auto& pt : points) {
      SCOPED_TRACE(::testing::Message() << D << " digits, x = " << pt.x);
      Ball x, u, want;
      arb_set_str(x, pt.x, kPrec);
      arb_set_str(want, pt.u, kPrec);
      mag_set_d(arb_radref(want.get()), 2e-30);
      ccm_exact::equation_value(u, sol, x, kPrec);
      EXPECT_TRUE(arb_overlaps(u, want)) << text(u, 35);
      EXPECT_TRUE(ccm_exact::has_digits(u, D)) << text(u, 35);
    }
  }
}

TEST(Equation, MoreDigitsNarrowTheSameEnclosure) {
  const EquationSolution& sol20 = builtin_solution();
  EquationSolution sol30;
  ASSERT_EQ(ccm_exact::solve_equation(sol30, Model(), digits_request(30), nullptr), Status::ok);
  EXPECT_GT(sol30.degree, sol20.degree);
  for (double xd : {-0.25, -0.1, 0.0, 0.17, 0.25}) {
    Ball x, u20, u30;
    arb_set_d(x, xd);
    ccm_exact::equation_value(u20, sol20, x, kPrec);
    ccm_exact::equation_value(u30, sol30, x, kPrec);
    EXPECT_TRUE(arb_contains(u20, u30) || arb_overlaps(u20, u30))
        << xd << ": " << text(u20) << " " << text(u30);
    EXPECT_TRUE(ccm_exact::has_digits(u30, 30)) << xd << ": " << text(u30, 40);
  }
}

// An enclosure is as narrow as the proof's bound whatever precision it is
// asked at: v(x) is evaluated at more bits where Clenshaw's rounding would
// be wider (at 16 bits, 85 +- 1e-3 against a bound of 1e-22), and at a ball
// x through its midpoint.
TEST(Equation, EnclosureIsNarrowAtAnyPrecision) {
  const EquationSolution& sol = builtin_solution();
  Ball x, u, rad, twice;
  arb_mul_2exp_si(twice, sol.bound, 1);
  for (const slong prec : {slong{16}, slong{64}, kPrec}) {
    arb_set_d(x, 0.1);
    ccm_exact::equation_value(u, sol, x, prec);
    arb_get_rad_arb(rad, u);
    EXPECT_TRUE(arb_le(rad, twice)) << prec << ": " << text(u);
  }
  // A point that is a ball (x = 0.1 +- 2^-70): it holds u* on the whole
  // ball, as wide as v moves there, not 2^degree times its radius.
  Ball point, limit;
  arb_set_d(x, 0.1);
  ccm_exact::equation_value(point, sol, x, kPrec);
  Ball r;
  arb_one(r);
  arb_mul_2exp_si(r, r, -70);
  arb_add_error(x, r);
  ccm_exact::equation_value(u, sol, x, kPrec);
  EXPECT_TRUE(arb_contains(u, point)) << text(u);
  arb_get_rad_arb(rad, u);
  arb_set_d(limit, 1e-12);
  EXPECT_TRUE(arb_le(rad, limit)) << text(u);
}

// W of T_j(x/r) by the moment recurrence against W of the same polynomial in
// powers of x by the check's Taylor shift and standard normal moments.
TEST(Equation, BasisImagesAgreeWithTheCheck) {
  for (Pi pi : {Pi::single, Pi::exact}) {
    Parameters p;
    ccm_exact::builtin_parameters(p);
    ccm_exact::Scalars sc;
    ASSERT_EQ(ccm_exact::model_scalars(sc, p, pi, nullptr, kPrec), Status::ok);
    EquationModel m;
    ccm_exact::equation_model(m, sc, pi, kPrec);
    constexpr slong n1 = 13;
    // T_j(x / r) in powers of x: T_(j+1) = 2 (x / r) T_j - T_(j-1).
    std::vector<BallVec> mono;
    mono.emplace_back(n1);
    arb_one(mono[0][0]);
    mono.emplace_back(n1);
    arb_inv(mono[1][1], sc.r, kPrec);
    for (slong j = 2; j < n1; ++j) {
      BallVec next(n1);
      for (slong k = 1; k < n1; ++k) {
        arb_mul_2exp_si(next[k], mono[static_cast<std::size_t>(j - 1)][k - 1], 1);
        arb_div(next[k], next[k], sc.r, kPrec);
      }
      _arb_vec_sub(next.data(), next.data(), mono[static_cast<std::size_t>(j - 2)].data(), n1,
                   kPrec);
      mono.push_back(std::move(next));
    }

    for (double xd : {-0.25, -0.13, 0.0, 0.09, 0.2, 0.25}) {
      Ball x;
      arb_set_d(x, xd);
      BallVec w(n1);
      ccm_exact::basis_images(w.data(), n1, x, m, kPrec);
      for (slong j = 0; j < n1; ++j) {
        Ball want;
        ASSERT_EQ(ccm_exact::expected_value(want, mono[static_cast<std::size_t>(j)].data(), n1, x,
                                            sc, 150),
                  1);
        EXPECT_TRUE(arb_overlaps(w[j], want))
            << "x = " << xd << ", j = " << j << ": " << text(w[j]) << " vs " << text(want);
        EXPECT_GT(arb_rel_accuracy_bits(w[j]), 120) << text(w[j]);
      }
    }
  }
}

// The series of rho about x0, summed at x0 + d, against rho at that point.
TEST(Equation, ResidualSeriesSumsToTheResidual) {
  const EquationSolution& sol = builtin_solution();
  constexpr slong len = 30;
  for (double x0d : {-0.24, -0.05, 0.1, 0.23}) {
    for (double dd : {-0.01, 0.004, 0.015}) {
      Ball x0, x, rho, sum, t, power;
      arb_set_d(x0, x0d);
      arb_set_d(x, x0d + dd);
      arb_sub(t, x, x0, kPrec);
      BallVec c(len), a = copy(sol.a);
      ccm_exact::residual_series(c.data(), nullptr, a.data(), a.size(), x0, len, sol.model, kPrec);
      arb_one(power);
      for (slong k = 0; k < len; ++k) {
        arb_addmul(sum, c[k], power, kPrec);
        arb_mul(power, power, t, kPrec);
      }
      residual_at(rho, a, x, sol.model);
      // The series cut after 30 terms leaves (0.015 / 0.1)^30 of the scale.
      arb_sub(t, sum, rho, kPrec);
      EXPECT_LT(std::abs(arf_get_d(arb_midref(t.get()), ARF_RND_NEAR)), 1e-30)
          << x0d << " + " << dd << ": " << text(sum) << " vs " << text(rho);
    }
  }
}

// The same series made through s = sqrt(1 - 2x) and composed back to x:
// the same coefficients, rho's and v's, within their balls.
TEST(Equation, ResidualSeriesThroughSIsTheSeriesInX) {
  const EquationSolution& sol = builtin_solution();
  constexpr slong len = 30;
  for (double x0d : {-0.24, 0.0, 0.23}) {
    Ball x0;
    arb_set_d(x0, x0d);
    BallVec rho(len), v(len), rho_s(len), v_s(len), a = copy(sol.a);
    ccm_exact::residual_series(rho.data(), v.data(), a.data(), a.size(), x0, len, sol.model, kPrec);
    ccm_exact::residual_series_through_s(rho_s.data(), v_s.data(), a.data(), a.size(), x0, len,
                                         sol.model, kPrec);
    for (slong k = 0; k < len; ++k) {
      EXPECT_TRUE(arb_overlaps(rho[k], rho_s[k]))
          << x0d << ", rho " << k << ": " << text(rho[k]) << " vs " << text(rho_s[k]);
      EXPECT_TRUE(arb_overlaps(v[k], v_s[k]))
          << x0d << ", v " << k << ": " << text(v[k]) << " vs " << text(v_s[k]);
      // v's coefficients are far above the balls' radii: the two are one number.
      EXPECT_GE(arb_rel_accuracy_bits(v_s[k]), 100) << x0d << ", v " << k << ": " << text(v_s[k]);
    }
  }
}

// Each piece's bound, with few Taylor terms so that the remainder carries
// most of it, against the residual at points of the piece.
TEST(Equation, PieceBoundCoversTheResidualEvenWithFewTerms) {
  const EquationSolution& sol = builtin_solution();
  BallVec zero(1);
  BallVec constant(1);
  arb_set_si(constant[0], 85);
  struct Case {
    const char* name;
    const BallVec* a;
  };
  const Case cases[] = {{"v = 0", &zero}, {"v = 85", &constant}, {"v = u_N", &sol.a}};
  Ball q;
  arb_set_d(q, 0.125);
  for (const Case& c : cases) {
    for (double x0d : {-0.2421875, -0.0078125, 0.125, 0.2421875}) {
      for (slong K : {1, 2, 3, 6, 20}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", x0 = " << x0d << ", K = " << K);
        Ball x0, h, lo, hi;
        arb_set_d(x0, x0d);
        arb_set_d(h, 1.0 / 256);
        ccm_exact::PieceBound b;
        ASSERT_TRUE(
            ccm_exact::piece_bound(b, c.a->data(), c.a->size(), x0, h, q, K, sol.model, kPrec));
        arb_sub(lo, x0, h, kPrec);
        arb_add(hi, x0, h, kPrec);
        bool all = false;
        largest_residual(*c.a, lo, hi, 17, sol.model, b.rho_sup, &all);
        EXPECT_TRUE(all);
        // inf |v| is not above |v| at the ends and the centre.
        for (const arb_struct* x : {lo.get(), x0.get(), hi.get()}) {
          Ball v;
          ccm_exact::chebyshev_value(v, c.a->data(), c.a->size(), x, sol.model.r, kPrec);
          arb_abs(v, v);
          EXPECT_FALSE(arb_gt(b.v_inf, v)) << text(b.v_inf) << " > " << text(v);
        }
      }
    }
  }
}

// Wide pieces where the Taylor terms alone fall short: v = 0 leaves
// rho = -exp(-gam x), whose terms all have one sign at x0 - h, so the bound
// holds there only with a remainder from the right Cauchy radius. gam = 40
// makes the remainder large against the terms.
TEST(Equation, PieceBoundOfAWidePieceNeedsItsRemainder) {
  const EquationSolution& sol = builtin_solution();
  EquationModel m;
  ccm_exact::equation_model(m, sol.sc, Pi::single, kPrec);
  arb_set_si(m.gam, 40);
  BallVec zero(1);
  Ball q;
  arb_set_d(q, 0.125);
  Ball h;
  arb_set_d(h, 1.0 / 64);
  for (double x0d : {-0.25, -0.125, 0.0}) {
    for (slong K : {1, 2, 3}) {
      SCOPED_TRACE(::testing::Message() << "x0 = " << x0d << ", K = " << K);
      Ball x0, lo, hi;
      arb_set_d(x0, x0d);
      ccm_exact::PieceBound b;
      ASSERT_TRUE(ccm_exact::piece_bound(b, zero.data(), 1, x0, h, q, K, m, kPrec));
      arb_sub(lo, x0, h, kPrec);
      arb_add(hi, x0, h, kPrec);
      bool all = false;
      largest_residual(zero, lo, hi, 9, m, b.rho_sup, &all);
      EXPECT_TRUE(all);
    }
  }
}

// v = 200 leaves rho = 200 (1 - K3) - exp(-gam x), positive and increasing,
// so that over [-r, hi] the largest |rho| is at hi, in the cover's last
// piece. As hi moves across the interval the cover has 1, 2, ... pieces, so
// each place in the cover's order is the last one for some hi: a piece left
// out of the bound shows at that hi.
TEST(Equation, CoverHoldsItsLastPieceWhateverTheirNumber) {
  const EquationSolution& sol = builtin_solution();
  BallVec constant(1);
  arb_set_si(constant[0], 200);
  Ball lo, hi, goal, rho, t;
  arb_neg(lo, sol.model.r);
  arb_set_si(goal, 10);
  slong most = 0;
  for (int i = 1; i <= 64; ++i) {
    arb_set_si(hi, i);
    arb_div_si(hi, hi, 128, kPrec);  // exact: -r < hi <= r
    arb_sub(hi, hi, sol.model.r, kPrec);
    SCOPED_TRACE(::testing::Message() << "[-0.25, " << text(hi, 8) << "]");
    ccm_exact::CoverBound cover;
    ASSERT_EQ(ccm_exact::residual_sup(cover, constant.data(), 1, lo, hi, goal, sol.model, kPrec),
              Status::ok);
    residual_at(rho, constant, hi, sol.model);
    EXPECT_TRUE(covered(rho, cover.rho_sup))
        << "|rho(hi)| = " << text(rho, 12) << " above " << text(cover.rho_sup, 12) << ", "
        << cover.pieces << " pieces";
    most = std::max(most, cover.pieces);
  }
  EXPECT_GE(most, 16);
}

// The cover over whole and partial ranges: sound at many points, and not
// far above the largest residual seen. u_N's residual oscillates like
// T_(n+1), which sums of |c_k| h^k over a piece overestimate most.
TEST(Equation, CoverBoundsTheResidualOnEveryRange) {
  const EquationSolution& sol = builtin_solution();
  BallVec zero(1);
  BallVec falling(2);  // -400 x: the residual is largest at x = r
  arb_set_si(falling[1], -100);
  struct Range {
    double lo, hi;
  };
  const Range ranges[] = {{-0.25, 0.25},   {-0.25, -0.245}, {0.245, 0.25},
                          {-0.003, 0.004}, {0.1, 0.1001},   {-0.11, 0.19}};
  struct Case {
    const char* name;
    const BallVec* a;
    double goal;
    double tight;  // the bound is at most this times the largest sample; 0: not checked
  };
  const Case cases[] = {{"v = 0", &zero, 1e3, 1.05},
                        {"v = -400 x", &falling, 1e3, 1.05},
                        {"v = u_N", &sol.a, 1e-18, 3.0}};
  for (const Case& c : cases) {
    for (const Range& rg : ranges) {
      SCOPED_TRACE(::testing::Message() << c.name << " on [" << rg.lo << ", " << rg.hi << "]");
      Ball lo, hi, goal;
      arb_set_d(lo, rg.lo);
      arb_set_d(hi, rg.hi);
      arb_set_d(goal, c.goal);
      ccm_exact::CoverBound cover;
      ASSERT_EQ(
          ccm_exact::residual_sup(cover, c.a->data(), c.a->size(), lo, hi, goal, sol.model, kPrec),
          Status::ok);
      bool all = false;
      const double most = largest_residual(*c.a, lo, hi, 401, sol.model, cover.rho_sup, &all);
      EXPECT_TRUE(all);
      const double bound = arf_get_d(arb_midref(cover.rho_sup.get()), ARF_RND_UP);
      EXPECT_LE(bound, c.tight * most) << "bound " << bound << ", largest sample " << most;
    }
  }
}

// A model whose lambda vanishes beyond the interval, at x = 0.3: the
// Cauchy boxes of the pieces near r would reach the zero, so the cover halves
// them, again and again toward r. The pieces must still tile [lo, hi]
// exactly, end to end, and the bound hold at every piece's ends and centre.
TEST(Equation, CoverSplitNearALambdaZeroLeavesNoGap) {
  const EquationSolution& sol = builtin_solution();
  EquationModel m;
  ccm_exact::equation_model(m, sol.sc, Pi::single, kPrec);
  Ball t;
  arb_set_d(t, 0.4);  // 1 - 2 * 0.3
  arb_sqrt(t, t, kPrec);
  arb_mul(m.sig, m.c, t, kPrec);  // lambda(0.3) = 0
  BallVec constant(1);
  arb_set_si(constant[0], 85);
  BallVec falling(2);
  arb_set_si(falling[1], -100);
  struct Case {
    const char* name;
    const BallVec* a;
  };
  const Case cases[] = {{"v = 85", &constant}, {"v = -400 x", &falling}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ball lo, hi, goal;
    arb_set_d(lo, 0.2);
    arb_set(hi, m.r);
    arb_set_si(goal, 1000);
    ccm_exact::CoverBound cover;
    std::vector<Ball> ends;
    ASSERT_EQ(ccm_exact::residual_sup(cover, c.a->data(), c.a->size(), lo, hi, goal, m, kPrec,
                                      ccm_exact::Deadline(), &ends),
              Status::ok);
    ASSERT_EQ(ends.size(), 2 * static_cast<std::size_t>(cover.pieces));
    // Without halving, [0.2, 0.25] has 4 pieces (the ends -r cos(pi i / 16));
    // here about a hundred.
    EXPECT_GE(cover.pieces, 20);
    EXPECT_TRUE(arb_equal(ends.front(), lo)) << text(ends.front());
    EXPECT_TRUE(arb_equal(ends.back(), hi)) << text(ends.back());
    Ball x0, rho;
    for (std::size_t i = 0; i < ends.size(); i += 2) {
      EXPECT_TRUE(arb_lt(ends[i], ends[i + 1])) << "piece " << i / 2;
      if (i + 2 < ends.size()) {
        EXPECT_TRUE(arb_equal(ends[i + 1], ends[i + 2]))
            << "between pieces " << i / 2 << " and " << i / 2 + 1 << ": " << text(ends[i + 1])
            << " and " << text(ends[i + 2]);
      }
      arb_add(x0, ends[i], ends[i + 1], kPrec);
      arb_mul_2exp_si(x0, x0, -1);
      for (const arb_struct* x : {ends[i].get(), x0.get(), ends[i + 1].get()}) {
        residual_at(rho, *c.a, x, m);
        EXPECT_TRUE(covered(rho, cover.rho_sup))
            << "|rho(" << text(x, 12) << ")| = " << text(rho, 12) << " above "
            << text(cover.rho_sup, 12);
      }
    }
  }
}

// The weights' bound on a complex box holds at every point of the box, its
// corners and edges included, not only at the centres of the grid of smaller
// boxes it is made from: s 2r |g(y)| at sample y, plus the two tails, each
// evaluated at the point itself.
TEST(Equation, WeightBoundHoldsOnTheWholeBox) {
  const EquationSolution& sol = builtin_solution();
  const EquationModel& m = sol.model;
  struct Box {
    double x0, R;
  };
  const Box boxes[] = {{0.0, 1.0 / 32}, {0.0, 3.0 / 64}, {0.2, 1.0 / 64}, {-0.24, 1.0 / 32}};
  for (const Box& b : boxes) {
    SCOPED_TRACE(::testing::Message() << "x0 = " << b.x0 << ", R = " << b.R);
    Ball x0, R, bound;
    arb_set_d(x0, b.x0);
    arb_set_d(R, b.R);
    ccm_exact::BoxWeights weights;
    ASSERT_TRUE(ccm_exact::box_weights(weights, x0, R, m, kPrec));
    // s 2r sup |g| + |P+| + |P-|
    arb_mul(bound, weights.g_max, m.r, kPrec);
    arb_mul_2exp_si(bound, bound, 1);
    arb_mul(bound, bound, m.s, kPrec);
    arb_add(bound, bound, weights.tail_p, kPrec);
    arb_add(bound, bound, weights.tail_m, kPrec);
    for (int i = -4; i <= 4; ++i) {
      for (int j = -4; j <= 4; ++j) {
        acb_t z, lam, psi, w, e, zz;
        for (acb_ptr p : {z, lam, psi, w, e, zz})
          acb_init(p);
        acb_set_d_d(z, b.x0 + b.R * i / 4, b.R * j / 4);
        // lambda = c sqrt(1 - 2z) - sig, psi = phi z + a lambda
        acb_mul_2exp_si(lam, z, 1);
        acb_neg(lam, lam);
        acb_add_ui(lam, lam, 1, kPrec);
        acb_sqrt(lam, lam, kPrec);
        acb_mul_arb(lam, lam, m.c, kPrec);
        acb_sub_arb(lam, lam, m.sig, kPrec);
        acb_mul_arb(psi, lam, m.a, kPrec);
        acb_mul_arb(w, z, m.phi, kPrec);
        acb_add(psi, psi, w, kPrec);
        // The tails |s erfc((r -+ psi) / (sqrt 2 lambda)) + 1 - s| / 2.
        Ball sum, t, one_minus_s;
        arb_sub_ui(one_minus_s, m.s, 1, kPrec);
        arb_neg(one_minus_s, one_minus_s);
        for (const int sign : {-1, 1}) {
          acb_mul_si(zz, psi, sign, kPrec);
          acb_add_arb(zz, zz, m.r, kPrec);
          acb_div(zz, zz, lam, kPrec);
          acb_mul_2exp_si(zz, zz, -1);
          arb_set_ui(t, 2);
          arb_sqrt(t, t, kPrec);
          acb_mul_arb(zz, zz, t, kPrec);  // (r -+ psi) / (sqrt 2 lambda)
          acb_hypgeom_erfc(e, zz, kPrec);
          acb_mul_arb(e, e, m.s, kPrec);
          acb_add_arb(e, e, one_minus_s, kPrec);
          acb_abs(t, e, kPrec);
          arb_mul_2exp_si(t, t, -1);
          arb_add(sum, sum, t, kPrec);
        }
        // The largest s 2r |g(y)| over 33 points y of [-r, r]:
        // |exp(-w^2 / 2)| / (|lambda| sqrt(2 pi)), w = (y - psi) / lambda.
        Ball most;
        for (int k = 0; k <= 32; ++k) {
          acb_set_d(w, -0.25 + 0.5 * k / 32);
          acb_sub(w, w, psi, kPrec);
          acb_div(w, w, lam, kPrec);
          acb_sqr(w, w, kPrec);
          acb_mul_2exp_si(w, w, -1);
          acb_neg(w, w);
          acb_exp(w, w, kPrec);
          acb_abs(t, w, kPrec);
          arb_max(most, most, t, kPrec);
        }
        acb_abs(t, lam, kPrec);
        arb_div(most, most, t, kPrec);
        arb_const_pi(t, kPrec);
        arb_mul_2exp_si(t, t, 1);
        arb_sqrt(t, t, kPrec);
        arb_div(most, most, t, kPrec);
        arb_mul(most, most, m.s, kPrec);
        arb_mul(most, most, m.r, kPrec);
        arb_mul_2exp_si(most, most, 1);
        arb_add(sum, sum, most, kPrec);
        EXPECT_FALSE(arb_gt(sum, bound)) << "z = " << b.x0 + b.R * i / 4 << " + " << b.R * j / 4
                                         << "i: " << text(sum, 10) << " above " << text(bound, 10);
        for (acb_ptr p : {z, lam, psi, w, e, zz})
          acb_clear(p);
      }
    }
  }
}

// u_N plus a known perturbation g: the bound proven for it must cover
// sup |g| = delta (less u_N's own bound), and not be far above the best that
// the contraction gives, sup |rho| / (1 - |K3|) with sup |rho| seen at
// many points. For a constant g that best is delta itself.
TEST(Equation, ContractionBoundCoversAPlantedPerturbation) {
  const EquationSolution& sol = builtin_solution();
  const double delta = 1e-10;
  struct Case {
    const char* name;
    slong j;      // g = delta T_j(x / r)
    double wide;  // the bound is at most this times the best
  };
  // Faster perturbations leave sums of |c_k| h^k that overestimate more.
  const Case cases[] = {
      {"delta", 0, 1.05}, {"delta t", 1, 1.05}, {"delta T_2", 2, 1.05}, {"delta T_7", 7, 1.5}};
  Ball one_minus_k3;
  arb_abs(one_minus_k3, sol.model.K3);
  arb_sub_ui(one_minus_k3, one_minus_k3, 1, kPrec);
  arb_neg(one_minus_k3, one_minus_k3);
  const double contraction = arf_get_d(arb_midref(one_minus_k3.get()), ARF_RND_NEAR);
  const double own = arf_get_d(arb_midref(sol.bound.get()), ARF_RND_UP);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BallVec a(std::max(sol.a.size(), c.j + 1));
    _arb_vec_set(a.data(), sol.a.data(), sol.a.size());
    Ball d;
    arb_set_d(d, delta);
    arb_add(a[c.j], a[c.j], d, ARF_PREC_EXACT);
    Ball lo, hi, goal, bound;
    arb_neg(lo, sol.model.r);
    arb_set(hi, sol.model.r);
    arb_set_d(goal, 1e-9);
    ccm_exact::CoverBound cover;
    ASSERT_EQ(ccm_exact::residual_sup(cover, a.data(), a.size(), lo, hi, goal, sol.model, kPrec),
              Status::ok);
    ccm_exact::contraction_bound(bound, cover.rho_sup, sol.model.K3, kPrec);
    const double b = arf_get_d(arb_midref(bound.get()), ARF_RND_UP);
    bool all = false;
    const double best =
        largest_residual(a, lo, hi, 801, sol.model, cover.rho_sup, &all) / contraction;
    EXPECT_TRUE(all);
    EXPECT_GE(b, delta - own);
    EXPECT_LE(b, c.wide * best) << "best " << best;
    if (c.j == 0) {
      EXPECT_LE(b, 1.05 * delta);
    }
  }
}

// u*'s proven Taylor coefficients at 0: summed at small x they give u*(x)
// within their radii, and the 20-digit balls hold the 30-digit ones.
TEST(Equation, TaylorCoefficientsOfUStarSumToUStar) {
  const EquationSolution& sol = builtin_solution();
  EquationSolution sol30;
  ASSERT_EQ(ccm_exact::solve_equation(sol30, Model(), digits_request(30), nullptr), Status::ok);
  BallVec c, c30;
  ccm_exact::ustar_taylor(c, sol, 20, kPrec);
  ccm_exact::ustar_taylor(c30, sol30, 20, kPrec);
  for (slong k = 0; k < 20; ++k) {
    EXPECT_TRUE(arb_overlaps(c[k], c30[k])) << k << ": " << text(c[k]) << " " << text(c30[k]);
    // 2^-55 is some 17 digits (64 bits at orders 1 to 5 for the built-in model).
    if (k <= 10) {
      EXPECT_GE(arb_rel_accuracy_bits(c[k]), 55) << k << ": " << text(c[k]);
    }
  }
  for (double xd : {-0.01, 0.004, 0.01}) {
    Ball x, sum, power, u;
    arb_set_d(x, xd);
    arb_one(power);
    for (slong k = 0; k < 20; ++k) {
      arb_addmul(sum, c[k], power, kPrec);
      arb_mul(power, power, x, kPrec);
    }
    // The rest of the series is below 1e-25 at |x| <= 0.01.
    Ball allowance;
    arb_set_d(allowance, 1e-25);
    arb_add_error(sum, allowance);
    ccm_exact::equation_value(u, sol, x, kPrec);
    EXPECT_TRUE(arb_overlaps(sum, u)) << xd << ": " << text(sum) << " vs " << text(u);
    EXPECT_LT(mag_get_d(arb_radref(sum.get())), 1e-15);
  }
}

// Where lambda(0) is small (S_bar 0.4: 0.0129 at 0, the density's mean
// moves 15 times its deviation per unit of x), u*'s Taylor coefficients
// still get their digits: orders 1 to 5 to 10 digits and more at D = 16, and
// the 12-digit balls hold the 16-digit ones.
TEST(Equation, TaylorCoefficientsHaveDigitsWhereLambdaIsSmall) {
  const Model model = ccm_exact_test::model_of({{"S_bar", "0.4"}});
  EquationSolution sol12, sol16;
  ASSERT_EQ(ccm_exact::solve_equation(sol12, model, digits_request(12), nullptr), Status::ok);
  ASSERT_EQ(ccm_exact::solve_equation(sol16, model, digits_request(16), nullptr), Status::ok);
  BallVec c12, c16;
  ccm_exact::ustar_taylor(c12, sol12, 20, kPrec);
  ccm_exact::ustar_taylor(c16, sol16, 20, kPrec);
  for (slong k = 0; k < 20; ++k) {
    EXPECT_TRUE(arb_contains(c12[k], c16[k])) << k << ": " << text(c12[k]) << " " << text(c16[k]);
    if (k <= 5) {
      EXPECT_GE(arb_rel_accuracy_bits(c16[k]), 34) << k << ": " << text(c16[k]);
    }
  }
}

TEST(Equation, RefusesModelsWhereTheProofDoesNotHold) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
    Status status;    // refused: no contraction; invalid: outside the domain
    const char* why;  // a part of the line
  };
  const Case cases[] = {
      {"K3 above 1", {"--bet", "1.2"}, Status::refused, "|K3| < 1"},
      {"K3 below -1", {"--bet", "-1.5"}, Status::refused, "|K3| < 1"},
      {"K3 just above 1", {"--bet", "1.002"}, Status::refused, "|K3| < 1"},
      {"lambda not positive", {"--S_bar", "0.8"}, Status::invalid, "lambda"},
      {"gam not positive", {"--gam", "-1"}, Status::invalid, "gam must be positive"},
      {"sig zero", {"--sig", "0"}, Status::invalid, "sig must not be zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> argv = {"cc_model_exact"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ccm_exact::Options opt;
    ASSERT_EQ(ccm_exact::parse_options(static_cast<int>(argv.size()), argv.data(), &opt), "");
    EquationSolution sol;
    std::string why;
    EXPECT_EQ(ccm_exact::solve_equation(sol, opt.model, digits_request(10), &why), c.status);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

TEST(Equation, NegativeWeightsAreRefused) {
  const EquationSolution& sol = builtin_solution();
  EquationModel m;
  ccm_exact::equation_model(m, sol.sc, Pi::single, kPrec);
  EXPECT_EQ(ccm_exact::contraction_premises(m, nullptr), Status::ok);
  arb_set_d(m.s, 1.001);  // a density of mass above 1: a tail weight below 0
  std::string why;
  EXPECT_EQ(ccm_exact::contraction_premises(m, &why), Status::invalid);
  EXPECT_NE(why.find("negative"), std::string::npos) << why;
}

TEST(Equation, CapsEndTheRunWithTheirOwnStatus) {
  struct Case {
    const char* name;
    EquationRequest request;
    Status status;
    const char* why;
  };
  const Case cases[] = {
      {"degree", {30, 20, 8192, {}}, Status::capped, "degree above 20"},
      {"precision", {30, 400, 200, {}}, Status::capped, "more than 200 bits"},
      {"time",
       {30, 400, 8192, ccm_exact::Deadline(0)},
       Status::timeout,
       "time limit of 0 s (--max-seconds) was reached before degree 66 at 256 bits"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EquationSolution sol;
    std::string why;
    EXPECT_EQ(ccm_exact::solve_equation(sol, Model(), c.request, &why), c.status);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

// The line at a cap says what the proof needs and what it reached; where
// 1 - |K3| is tiny (bet chosen so that K3 = 1 - 1e-102) it names that as
// the limit: sup |rho| must be below 1e-123 of |v|.
TEST(Equation, CapSaysWhatTheProofNeedsAndReached) {
  struct Case {
    const char* name;
    const char* bet;  // null: the built-in value
    slong digits, max_degree;
    std::vector<const char*> want, not_want;
  };
  const Case cases[] = {
      {"built-in",
       nullptr,
       30,
       70,
       {"30 digits need a degree above 70 (--max-degree); at degree 66 and 256 bits ",
        ", where 30 digits need sup |rho| <= ", " (10^-31 (1 - |K3|) min |v| / 2)"},
       {"what limits"}},
      {"K3 = 1 - 1e-102",
       "1."
       "0015725826801575362267783638948854694125035822874956691242541122980179320582139954512083240"
       "4264725567645668102696489226225141",
       20,
       50,
       {"20 digits need a degree above 50 (--max-degree); what limits the proof is "
        "1 - |K3| = 1.0e-102: the bound on |v - u*| is sup |rho| / (1 - |K3|), so 20 digits "
        "need sup |rho| <= 4.8e-22, and at degree 50 and 512 bits the residual is about "},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model model;
    if (c.bet != nullptr) {
      ASSERT_TRUE(ccm_exact::parse_decimal(c.bet, model.params.bet));
    }
    EquationRequest request = digits_request(c.digits);
    request.max_degree = c.max_degree;
    EquationSolution sol;
    std::string why;
    EXPECT_EQ(ccm_exact::solve_equation(sol, model, request, &why), Status::capped);
    for (const char* w : c.want)
      EXPECT_NE(why.find(w), std::string::npos) << w << "\nin: " << why;
    for (const char* w : c.not_want)
      EXPECT_EQ(why.find(w), std::string::npos) << w << "\nin: " << why;
  }
}

}  // namespace

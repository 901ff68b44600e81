// The inequalities of the proof of u* (exact/proof/bounds.h), each against
// what it states, in cases chosen so that a wrong or missing term shows.
#include "exact/proof/bounds.h"

#include <acb.h>
#include <arb_hypgeom.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exact/proof/equation.h"
#include "exact/proof/model_functions.h"
#include "exact/proof/residual_bound.h"
#include "models.h"

namespace {

using ccm_exact::Ball;
using ccm_exact::BallVec;
using ccm_exact::ComplexBall;
using ccm_exact::EquationModel;
using ccm_exact::EquationRequest;
using ccm_exact::EquationSolution;
using ccm_exact::Model;
using ccm_exact::Rational;
using ccm_exact::Status;

constexpr slong kPrec = 256;

std::string text(const arb_t b, slong digits = 12) {
  char* s = arb_get_str(b, digits, 0);
  std::string out(s);
  flint_free(s);
  return out;
}

// The exact value of the upper end of a ball, mid + rad.
void upper_end(fmpq* out, arb_srcptr x) {
  Ball t;
  arb_get_ubound_arf(arb_midref(t.get()), x, ARF_PREC_EXACT);
  arf_get_fmpq(out, arb_midref(t.get()));
}

// The exact value of the upper end of |x|.
void abs_upper_end(fmpq* out, arb_srcptr x) {
  Ball t;
  arb_abs(t, x);
  upper_end(out, t);
}

// q = num 2^-exp, exactly.
void dyadic(fmpq* q, slong num, ulong exp) {
  fmpq_set_si(q, num, 1);
  fmpq_div_2exp(q, q, exp);
}

// q^K / (1 - q) exactly within its rounding, and M times it above the true
// rest of two series whose coefficients are known: exp(g w) with
// M = exp(|g| R) on |w| <= R, and 1 / (1 - w / (2R)) with M = 2. The
// proof's own q = 1/8 is the first rows'.
TEST(Bounds, CauchyTailBoundsTheRestOfASeries) {
  struct Case {
    slong q_log2;  // q = 2^-q_log2
    slong K;
  };
  const Case cases[] = {{3, 1}, {3, 2}, {3, 7}, {3, 30}, {1, 1}, {1, 5}, {2, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "q = 2^-" << c.q_log2 << ", K = " << c.K);
    Ball q, tail;
    if (c.q_log2 == ccm_exact::kCauchyRatioLog2) {
      ccm_exact::cauchy_ratio(q);
    } else {
      arb_one(q);
      arb_mul_2exp_si(q, q, -c.q_log2);
    }
    ccm_exact::cauchy_tail(tail, q, c.K, kPrec);
    // q^K / (1 - q) = 2^(q_log2 (1 - K)) / (2^q_log2 - 1)
    Rational want;
    fmpq_set_si(want, 1, (slong{1} << c.q_log2) - 1);
    fmpq_mul_2exp(want, want, static_cast<ulong>(c.q_log2));
    fmpq_div_2exp(want, want, static_cast<ulong>(c.q_log2 * c.K));
    EXPECT_TRUE(arb_contains_fmpq(tail, want)) << text(tail);
    EXPECT_LT(mag_cmp_2exp_si(arb_radref(tail.get()), -kPrec + 8 - c.q_log2 * c.K), 0);

    // The two series at w = h = q R, R = 1.
    Ball h, M, rest, term, bound, t;
    arb_set(h, q);
    for (const double g : {-3.0, 1.0, 6.0}) {
      // exp(g h) less its first K terms.
      arb_set_d(t, g);
      arb_mul(t, t, h, kPrec);
      arb_exp(rest, t, kPrec);
      arb_one(term);
      for (slong k = 0; k < c.K; ++k) {
        arb_sub(rest, rest, term, kPrec);
        arb_mul(term, term, t, kPrec);
        arb_div_si(term, term, k + 1, kPrec);
      }
      arb_set_d(M, g < 0 ? -g : g);
      arb_exp(M, M, kPrec);
      arb_mul(bound, M, tail, kPrec);
      arb_abs(rest, rest);
      EXPECT_TRUE(arb_le(rest, bound))
          << "exp(" << g << " w): " << text(rest) << " > " << text(bound);
    }
    // sum_{k>=K} (h / 2)^k = (h / 2)^K / (1 - h / 2)
    arb_mul_2exp_si(t, h, -1);
    arb_pow_ui(rest, t, static_cast<ulong>(c.K), kPrec);
    arb_sub_ui(t, t, 1, kPrec);
    arb_neg(t, t);
    arb_div(rest, rest, t, kPrec);
    arb_mul_2exp_si(bound, tail, 1);
    EXPECT_TRUE(arb_le(rest, bound)) << "1 / (1 - w / 2): " << text(rest) << " > " << text(bound);
  }
}

// The least K with M q^K / (1 - q) <= goal: that K does, K - 1 does not.
TEST(Bounds, CauchyTermsAreTheFewestThatReachTheGoal) {
  struct Case {
    slong M_num;
    ulong M_exp;  // M = M_num 2^-M_exp
    slong goal_num;
    ulong goal_exp;
  };
  const Case cases[] = {{7, 0, 1, 3}, {7, 0, 1, 4}, {5, 0, 1, 60}, {3, 10, 1, 100}, {1, 0, 1, 0}};
  constexpr slong kCap = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "M = " << c.M_num << " 2^-" << c.M_exp
                                      << ", goal = " << c.goal_num << " 2^-" << c.goal_exp);
    Rational M, goal, one_minus_q, sum;
    dyadic(M, c.M_num, c.M_exp);
    dyadic(goal, c.goal_num, c.goal_exp);
    Ball Mb, goalb, sumb;
    arb_set_fmpq(Mb, M, kPrec);
    arb_set_fmpq(goalb, goal, kPrec);
    ccm_exact::cauchy_sum(sumb, Mb, kPrec);
    // sum = M / (1 - q), q = 2^-L
    constexpr slong L = ccm_exact::kCauchyRatioLog2;
    dyadic(one_minus_q, (slong{1} << L) - 1, L);
    fmpq_div(sum, M, one_minus_q);
    EXPECT_TRUE(arb_contains_fmpq(sumb, sum)) << text(sumb);
    const slong K = ccm_exact::cauchy_terms(sumb, goalb, kCap);
    ASSERT_GE(K, 1);
    ASSERT_LE(K, kCap);
    // sum q^K <= goal < sum q^(K-1), or K = 1.
    Rational at;
    fmpq_div_2exp(at, sum, static_cast<ulong>(L * K));
    EXPECT_LE(fmpq_cmp(at, goal), 0) << K;
    if (K > 1) {
      fmpq_mul_2exp(at, at, L);
      EXPECT_GT(fmpq_cmp(at, goal), 0) << K;
    }
  }
  // No K up to the cap: cap + 1.
  Ball big, tiny;
  arb_one(big);
  arb_one(tiny);
  arb_mul_2exp_si(tiny, tiny, -1000);
  EXPECT_EQ(ccm_exact::cauchy_terms(big, tiny, 20), 21);
}

// 1 - |K3| for every K3 of the ball, negative ones included: the gap is
// that of |K3|, 1 + K3 for a negative K3, never 1 - K3.
TEST(Bounds, ContractionGapIsOneLessTheModulusOfK3) {
  struct Case {
    slong num, den;
    slong radius_exp;  // the ball's radius 2^radius_exp, or 0 for an exact K3
  };
  const Case cases[] = {{-1, 2, 0},         {-9, 10, 0},     {0, 1, 0},    {1, 4, 0},
                        {98845, 100000, 0}, {-999, 1000, 0}, {-1, 2, -30}, {3, 4, -20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "K3 = " << c.num << "/" << c.den << " +- 2^" << c.radius_exp);
    Rational k3;
    fmpq_set_si(k3, c.num, static_cast<ulong>(c.den));
    Ball K3, gap;
    arb_set_fmpq(K3, k3, kPrec);
    if (c.radius_exp != 0) mag_set_ui_2exp_si(arb_radref(K3.get()), 1, c.radius_exp);
    ccm_exact::contraction_gap(gap, K3, kPrec);
    // 1 - |k| at both ends of the ball, exactly.
    for (const int side : {-1, 1}) {
      Rational end, want;
      Ball e;
      arb_set(e, K3);
      if (side < 0) {
        arb_get_lbound_arf(arb_midref(e.get()), K3, ARF_PREC_EXACT);
      } else {
        arb_get_ubound_arf(arb_midref(e.get()), K3, ARF_PREC_EXACT);
      }
      arf_get_fmpq(end, arb_midref(e.get()));
      fmpq_abs(want, end);
      fmpq_sub_si(want, want, 1);
      fmpq_neg(want, want);
      EXPECT_TRUE(arb_contains_fmpq(gap, want)) << text(gap);
    }
    EXPECT_LT(
        mag_cmp_2exp_si(arb_radref(gap.get()), c.radius_exp == 0 ? -kPrec + 4 : c.radius_exp + 1),
        0);
  }
}

// sup |v - u*| <= rho_sup / (1 - |K3|), rounded up, for the worst K3 of the
// ball: K3 = -1/2 must give rho / (1/2), not rho / (3/2).
TEST(Bounds, ContractionBoundDividesByTheGap) {
  struct Case {
    slong num, den;    // K3
    slong radius_exp;  // K3's radius 2^radius_exp, or 0 for exact
    slong rho_num;
    ulong rho_exp;  // rho_sup = rho_num 2^-rho_exp
  };
  const Case cases[] = {
      {-1, 2, 0, 3, 70},  {-9, 10, 0, 1, 0},           {0, 1, 0, 5, 40},
      {1, 2, 0, 3, 70},   {999999, 1000000, 0, 7, 90}, {-999999, 1000000, 0, 7, 90},
      {-1, 2, -30, 1, 66}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "K3 = " << c.num << "/" << c.den << " +- 2^" << c.radius_exp
                 << ", rho = " << c.rho_num << " 2^-" << c.rho_exp);
    Rational k3, rho, worst, want;
    fmpq_set_si(k3, c.num, static_cast<ulong>(c.den));
    dyadic(rho, c.rho_num, c.rho_exp);
    Ball K3, rho_sup, bound;
    arb_set_fmpq(K3, k3, kPrec);
    if (c.radius_exp != 0) mag_set_ui_2exp_si(arb_radref(K3.get()), 1, c.radius_exp);
    arb_set_fmpq(rho_sup, rho, kPrec);
    ccm_exact::contraction_bound(bound, rho_sup, K3, kPrec);
    EXPECT_TRUE(arb_is_exact(bound));
    // want = rho / (1 - the largest |k| in the ball)
    abs_upper_end(worst, K3);
    fmpq_sub_si(worst, worst, 1);
    fmpq_neg(worst, worst);
    fmpq_div(want, rho, worst);
    Rational got;
    arf_get_fmpq(got, arb_midref(bound.get()));
    EXPECT_GE(fmpq_cmp(got, want), 0) << text(bound) << " below rho / (1 - |K3|)";
    // and not far above it: within 2^-28 relative (a 30-bit upper bound)
    Rational slack;
    fmpq_set_si(slack, 1, 1);
    fmpq_div_2exp(slack, slack, 28);
    fmpq_add_si(slack, slack, 1);
    fmpq_mul(slack, slack, want);
    EXPECT_LE(fmpq_cmp(got, slack), 0) << text(bound) << " far above rho / (1 - |K3|)";
  }
}

// v(z) = sum a_j T_j(z / r) at a complex z, by Clenshaw's recurrence.
void chebyshev_at(acb_t out, const BallVec& a, const acb_t z, const arb_t r, slong prec) {
  ComplexBall t, b1, b2, next;
  acb_div_arb(t, z, r, prec);
  for (slong k = a.size() - 1; k >= 1; --k) {
    acb_mul(next, t, b1, prec);
    acb_mul_2exp_si(next, next, 1);
    acb_sub(next, next, b2, prec);
    acb_add_arb(next, next, a[k], prec);
    acb_swap(b2, b1);
    acb_swap(b1, next);
  }
  acb_mul(out, t, b1, prec);
  acb_sub(out, out, b2, prec);
  acb_add_arb(out, out, a[0], prec);
}

// A model whose density is wide (lambda about 2.4 against r = 1/4), so that
// its tails carry most of W and the density inside is low (2r g < 0.15),
// and whose K3 is negative, so that v and -K3 W add up in rho: near -r,
// |rho| is about |v(-r)| (1 + |K3| P-) with P- about 1/2, which only the
// term |v(-r)| |P-| of the box bound covers; near r the same with P+.
EquationModel wide_model() {
  EquationModel m;
  arb_one(m.gam);
  arb_set_d(m.K3, -0.875);
  arb_set_si(m.c, 2);
  arb_set_d(m.sig, 0.0078125);
  arb_one(m.phi);
  arb_set_d(m.a, 0.03125);
  arb_set_d(m.r, 0.25);
  arb_one(m.s);
  return m;
}

EquationModel builtin_model() {
  return ccm_exact_test::equation_model_of({}, kPrec);
}

// The box bound above |rho| and |v| where they can be evaluated: rho at real
// points of the box (its centre and real ends among them), v also at its
// complex corners and the middles of its edges.
TEST(Bounds, BoxBoundHoldsRhoAndVOnTheBox) {
  const EquationModel wide = wide_model();
  const EquationModel builtin = builtin_model();
  struct Case {
    const char* name;
    const EquationModel* m;
    std::vector<double> a;
    double x0, R;
  };
  const Case cases[] = {
      {"v(-r) = 1000, v(r) = 0, near -r", &wide, {500, -500}, -0.25, 1.0 / 128},
      {"v(-r) = 1000, v(r) = 0, at -r + R", &wide, {500, -500}, -0.25 + 1.0 / 64, 1.0 / 64},
      {"v(r) = 1000, v(-r) = 0, near r", &wide, {500, 500}, 0.25, 1.0 / 128},
      {"v(r) = 0, a wide box", &wide, {500, -500, 20, -3}, -0.2, 1.0 / 16},
      {"built-in model, a near u*", &builtin, {85.0, -3.5, 0.02, -1e-4}, 0.0, 1.0 / 64},
      {"built-in model, near -r", &builtin, {85.0, -3.5, 0.02, -1e-4}, -0.24, 1.0 / 128},
      {"T_8, which grows off the real line near -r",
       &builtin,
       {0, 0, 0, 0, 0, 0, 0, 0, 1},
       -0.25,
       1.0 / 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto n1 = static_cast<slong>(c.a.size());
    BallVec a(n1);
    for (slong j = 0; j < n1; ++j)
      arb_set_d(a[j], c.a[static_cast<std::size_t>(j)]);
    Ball x0, R, rho_max, v_max;
    arb_set_d(x0, c.x0);
    arb_set_d(R, c.R);
    ASSERT_TRUE(ccm_exact::box_bound(rho_max, v_max, a.data(), n1, x0, R, *c.m, kPrec));
    ASSERT_TRUE(arb_is_exact(rho_max) && arb_is_exact(v_max));
    Ball x, rho, v, t;
    for (int i = -8; i <= 8; ++i) {
      arb_set_d(x, c.x0 + c.R * i / 8);
      ccm_exact::residual_series(rho, v, a.data(), n1, x, 1, *c.m, kPrec);
      arb_abs(t, rho);
      EXPECT_FALSE(arb_gt(t, rho_max))
          << "|rho(" << text(x, 6) << ")| = " << text(t) << " above M = " << text(rho_max);
      arb_abs(t, v);
      EXPECT_FALSE(arb_gt(t, v_max))
          << "|v(" << text(x, 6) << ")| = " << text(t) << " above " << text(v_max);
    }
    ComplexBall z, vz;
    for (int i = -1; i <= 1; ++i) {
      for (int j = -1; j <= 1; ++j) {
        acb_set_d_d(z, c.x0 + c.R * i, c.R * j);
        chebyshev_at(vz, a, z, c.m->r, kPrec);
        acb_abs(t, vz, kPrec);
        EXPECT_FALSE(arb_gt(t, v_max))
            << "|v| at corner (" << i << ", " << j << ") = " << text(t) << " above " << text(v_max);
      }
    }
  }
}

// lambda, psi, z+- and P+- are one set of functions for a series, a real
// point and a complex point: at real x the three agree, and the series at
// x0 summed at x0 + d is the point value there.
TEST(Bounds, ModelFunctionsAgreeForEveryKindOfX) {
  const EquationModel m = builtin_model();
  constexpr slong kLen = 12;
  for (const double xd : {-0.25, -0.1, 0.0, 0.13, 0.25, 0.4}) {
    SCOPED_TRACE(::testing::Message() << "x = " << xd);
    Ball x, lam, psi;
    arb_set_d(x, xd);
    ccm_exact::model_lambda(lam, static_cast<arb_srcptr>(x), 1, m, kPrec);
    ccm_exact::model_psi(psi, lam, static_cast<arb_srcptr>(x), 1, m, kPrec);

    ccm_exact::ArbPoly lam_s, psi_s, inv_s, zp_s, zm_s, pp_s, pm_s;
    ccm_exact::model_lambda(lam_s, static_cast<arb_srcptr>(x), kLen, m, kPrec);
    ccm_exact::model_psi(psi_s, lam_s, static_cast<arb_srcptr>(x), kLen, m, kPrec);
    ccm_exact::model_z(zp_s, zm_s, inv_s, lam_s, psi_s, kLen, m, kPrec);
    ccm_exact::model_tail(pp_s, zp_s, m.s, kLen, kPrec);
    ccm_exact::model_tail(pm_s, zm_s, m.s, kLen, kPrec);

    ComplexBall z, lam_c, psi_c, inv_c, zp_c, zm_c;
    acb_set_arb(z, x);
    ccm_exact::model_lambda(lam_c, static_cast<acb_srcptr>(z), 1, m, kPrec);
    ccm_exact::model_psi(psi_c, lam_c, static_cast<acb_srcptr>(z), 1, m, kPrec);
    ccm_exact::model_z(zp_c, zm_c, inv_c, lam_c, psi_c, 1, m, kPrec);

    Ball c0, want, t, u;
    // lambda and psi by their formulas directly.
    arb_mul_2exp_si(want, x, 1);
    arb_sub_ui(want, want, 1, kPrec);
    arb_neg(want, want);
    arb_sqrt(want, want, kPrec);
    arb_mul(want, want, m.c, kPrec);
    arb_sub(want, want, m.sig, kPrec);
    EXPECT_TRUE(arb_overlaps(lam, want)) << text(lam) << " vs " << text(want);
    arb_mul(t, m.phi, x, kPrec);
    arb_addmul(t, m.a, want, kPrec);
    EXPECT_TRUE(arb_overlaps(psi, t)) << text(psi) << " vs " << text(t);
    // z+- = (r -+ psi) / (lambda sqrt 2) and P+- = (s erfc(z+-) + 1 - s) / 2
    for (const int sign : {1, -1}) {
      const ccm_exact::ArbPoly& zs = sign > 0 ? zp_s : zm_s;
      const ComplexBall& zc = sign > 0 ? zp_c : zm_c;
      arb_mul_si(t, psi, -sign, kPrec);
      arb_add(t, t, m.r, kPrec);
      arb_set_ui(u, 2);
      arb_sqrt(u, u, kPrec);
      arb_mul(u, u, lam, kPrec);
      arb_div(want, t, u, kPrec);
      arb_poly_get_coeff_arb(c0, zs, 0);
      EXPECT_TRUE(arb_overlaps(c0, want)) << sign << ": " << text(c0) << " vs " << text(want);
      EXPECT_TRUE(arb_overlaps(acb_realref(static_cast<acb_srcptr>(zc)), want)) << sign;
      EXPECT_TRUE(arb_contains_zero(acb_imagref(static_cast<acb_srcptr>(zc)))) << sign;
      Ball P, Pp, Pd;
      arb_hypgeom_erfc(Pd, want, kPrec);
      arb_mul(Pd, Pd, m.s, kPrec);
      arb_add_ui(Pd, Pd, 1, kPrec);
      arb_sub(Pd, Pd, m.s, kPrec);
      arb_mul_2exp_si(Pd, Pd, -1);
      ccm_exact::model_tail(P, want, m.s, kPrec);
      arb_poly_get_coeff_arb(Pp, sign > 0 ? pp_s : pm_s, 0);
      EXPECT_TRUE(arb_overlaps(P, Pd)) << sign << ": " << text(P) << " vs " << text(Pd);
      EXPECT_TRUE(arb_overlaps(Pp, Pd)) << sign << ": " << text(Pp) << " vs " << text(Pd);
    }

    // The series summed at x0 + d against the functions at that point, where
    // 2d / (1 - 2 x0) <= 1/16 leaves a rest below 1e-12.
    const double d = 1.0 / 64;
    if (2 * d > (1 - 2 * xd) / 16) continue;
    Ball xd_b, lam_d, psi_d, sum, dd;
    arb_set_d(xd_b, xd + d);
    arb_set_d(dd, d);
    ccm_exact::model_lambda(lam_d, static_cast<arb_srcptr>(xd_b), 1, m, kPrec);
    ccm_exact::model_psi(psi_d, lam_d, static_cast<arb_srcptr>(xd_b), 1, m, kPrec);
    Ball allowance;
    arb_set_d(allowance, 1e-12);
    for (const auto& [series, point] : {std::pair{&lam_s, &lam_d}, std::pair{&psi_s, &psi_d}}) {
      arb_poly_evaluate(sum, *series, dd, kPrec);
      arb_add_error(sum, allowance);
      EXPECT_TRUE(arb_overlaps(sum, *point)) << text(sum) << " vs " << text(*point);
    }
  }
}

void copy_model(EquationModel& out, const EquationModel& m) {
  for (auto field :
       {&EquationModel::gam, &EquationModel::K3, &EquationModel::c, &EquationModel::sig,
        &EquationModel::phi, &EquationModel::a, &EquationModel::r, &EquationModel::s})
    arb_set(out.*field, m.*field);
}

// u*'s Taylor coefficients at 0 from v_N + delta p, p = 1, T_3(x / r) or
// T_9(x / r), where K3 = 0.99993 (bet = 1.0015): the balls must hold u*'s
// coefficients from v_N itself, whose own are far from the planted ones at
// orders up to 9 (delta T_9 adds 6.7e-5 at order 9). W keeps a constant, so
// the residual of v_N + delta is rho_N + delta (1 - K3), 1.4e4 times smaller
// than its distance delta to u*, and then order 0 is not far wider than
// delta.
TEST(Bounds, UStarTaylorHoldsAPlantedErrorWhenK3IsNearOne) {
  Model model;
  fmpq_set_si(model.params.bet, 10015, 10000);
  EquationSolution sol;
  std::string why;
  EquationRequest request;
  request.digits = 20;
  ASSERT_EQ(ccm_exact::solve_equation(sol, model, request, &why), Status::ok) << why;
  Ball gap;
  ccm_exact::contraction_gap(gap, sol.model.K3, kPrec);
  ASSERT_LT(arf_get_d(arb_midref(gap.get()), ARF_RND_UP), 1e-4);

  const double delta = 1e-12;
  constexpr slong kLen = 10;
  BallVec want;
  ccm_exact::ustar_taylor(want, sol, kLen, kPrec);
  for (slong j : {0, 3, 9}) {
    SCOPED_TRACE(::testing::Message() << "planted delta T_" << j);
    EquationSolution planted;
    copy_model(planted.model, sol.model);
    planted.a = BallVec(sol.a.size());
    _arb_vec_set(planted.a.data(), sol.a.data(), sol.a.size());
    Ball d, lo, hi, goal;
    arb_set_d(d, delta);
    arb_add(planted.a[j], planted.a[j], d, ARF_PREC_EXACT);
    arb_neg(lo, sol.model.r);
    arb_set(hi, sol.model.r);
    arb_set_d(goal, 1e-10);
    ccm_exact::CoverBound cover;
    ASSERT_EQ(ccm_exact::residual_sup(cover, planted.a.data(), planted.a.size(), lo, hi, goal,
                                      planted.model, kPrec),
              Status::ok);
    ccm_exact::contraction_bound(planted.bound, cover.rho_sup, planted.model.K3, kPrec);
    ASSERT_GE(arf_get_d(arb_midref(planted.bound.get()), ARF_RND_UP), delta);

    BallVec c;
    ccm_exact::ustar_taylor(c, planted, kLen, kPrec);
    for (slong k = 0; k < kLen; ++k) {
      EXPECT_TRUE(arb_contains(c[k], want[k]))
          << k << ": " << text(c[k], 25) << " does not hold " << text(want[k], 25);
    }
    if (j == 0) {
      EXPECT_LT(mag_get_d(arb_radref(c[0])), 20 * delta) << text(c[0], 25);
    }
  }
}

}  // namespace

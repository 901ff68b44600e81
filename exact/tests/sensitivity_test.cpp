#include "exact/proof/sensitivity.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "exact/proof/bounds.h"
#include "exact/proof/decimal.h"
#include "models.h"

namespace {

std::string text_of(const arb_t b) {
  return ccm_exact_test::ball_text(b, 20);
}

using ccm_exact::Ball;
using ccm_exact::BallVec;
using ccm_exact::DerivativeRequest;
using ccm_exact::DerivativeSolution;
using ccm_exact::EquationModel;
using ccm_exact::EquationRequest;
using ccm_exact::EquationSolution;
using ccm_exact::Model;
using ccm_exact::ParameterField;
using ccm_exact::Rational;
using ccm_exact::Scalars;
using ccm_exact::Status;
using ccm_exact_test::Given;
using ccm_exact_test::model_of;

constexpr slong kPrec = 320;

// delta = 10^-k |p| (10^-k for p = 0), exactly.
void relative_step(Rational& delta, const fmpq* p, slong k) {
  fmpq_set_si(delta, 1, 1);
  fmpz_t ten;
  fmpz_init_set_ui(ten, 10);
  fmpz_pow_ui(fmpq_denref(delta.get()), ten, static_cast<ulong>(k));
  fmpz_clear(ten);
  if (!fmpq_is_zero(p)) {
    fmpq_mul(delta, delta, p);
    fmpq_abs(delta, delta);
  }
}

// The model with one parameter moved by +-delta.
Model moved(const Model& m, const ParameterField& f, const Rational& delta, int side) {
  Model out;
  ccm_exact::copy_model(out, m);
  Rational& p = out.params.*f.field;
  if (side > 0) {
    fmpq_add(p, p, delta);
  } else {
    fmpq_sub(p, p, delta);
  }
  return out;
}

// The chain rule of scalar_derivatives against a centred difference of the
// scalars themselves (exact balls, step 1e-25 relative: its error is far
// below the tolerance), for every parameter on two models.
TEST(Sensitivity, ScalarDerivativesAreThoseOfTheScalars) {
  for (const Given& given : {Given{}, Given{{"gam", "3"}, {"sig", "0.01"}, {"bet", "0.95"}}}) {
    const Model m = model_of(given);
    Scalars sc;
    ASSERT_EQ(ccm_exact::model_scalars(sc, m.params, m.pi, nullptr, kPrec), Status::ok);
    for (const ParameterField& f : ccm_exact::kParameterFields) {
      SCOPED_TRACE(f.name);
      EquationModel d;
      ccm_exact::scalar_derivatives(d, sc, f, kPrec);
      Rational delta;
      relative_step(delta, m.params.*f.field, 25);
      EquationModel sides[2];
      for (int i = 0; i < 2; ++i) {
        const Model mi = moved(m, f, delta, i == 0 ? 1 : -1);
        Scalars si;
        ASSERT_EQ(ccm_exact::model_scalars(si, mi.params, mi.pi, nullptr, kPrec), Status::ok);
        ccm_exact::equation_model(sides[i], si, mi.pi, kPrec);
      }
      Ball two_delta;
      arb_set_fmpq(two_delta, delta, kPrec);
      arb_mul_2exp_si(two_delta, two_delta, 1);
      const std::pair<const char*, Ball EquationModel::*> scalars[] = {
          {"gam", &EquationModel::gam}, {"K3", &EquationModel::K3},   {"c", &EquationModel::c},
          {"sig", &EquationModel::sig}, {"phi", &EquationModel::phi}, {"a", &EquationModel::a},
          {"s", &EquationModel::s},     {"r", &EquationModel::r},
      };
      for (const auto& [name, field] : scalars) {
        Ball diff, err, tol;
        arb_sub(diff, sides[0].*field, sides[1].*field, kPrec);
        arb_div(diff, diff, two_delta, kPrec);
        arb_sub(err, diff, d.*field, kPrec);
        arb_abs(err, err);
        // 1e-40 relative to the largest derivative in play
        arb_abs(tol, diff);
        arb_add_ui(tol, tol, 1, kPrec);
        arb_mul_2exp_si(tol, tol, -133);
        EXPECT_TRUE(arb_le(err, tol))
            << name << ": " << text_of(d.*field) << " against " << text_of(diff);
      }
    }
  }
}

// u* to 30 digits at one model, for the differences of the next tests.
EquationSolution solve30(const Model& m) {
  EquationSolution s;
  EquationRequest r;
  r.digits = 30;
  std::string why;
  EXPECT_EQ(ccm_exact::solve_equation(s, m, r, &why), Status::ok) << why;
  return s;
}

// The proven enclosure of du*/dp at x holds the centred difference of two
// 30-digit solutions at p +- 1e-12 |p|, whose own uncertainty (their radii
// over 2 delta, and delta^2 |u'''| / 6, far below 1e-15 relative) is
// allowed for.
struct DerivativeCase {
  const char* parameter;
  Given model;
};

TEST(Sensitivity, DerivativeHoldsTheDifferenceOfPointSolutions) {
  const DerivativeCase cases[] = {
      {"gam", {}},
      {"bet", {}},
      {"sig", {{"sig", "0.005"}}},
      {"S_bar", {{"S_bar", "0.06"}}},  // w* changes sign on [-r, r]
      {"G", {{"gam", "3"}, {"sig", "0.01"}}},
  };
  for (const DerivativeCase& c : cases) {
    SCOPED_TRACE(c.parameter);
    const Model m = model_of(c.model);
    const ParameterField& f = *ccm_exact::parameter_field(c.parameter);
    EquationSolution sol;
    EquationRequest r;
    r.digits = 14;
    std::string why;
    ASSERT_EQ(ccm_exact::solve_equation(sol, m, r, &why), Status::ok) << why;
    DerivativeSolution d;
    DerivativeRequest dr;
    dr.digits = 10;
    ASSERT_EQ(ccm_exact::solve_derivative(d, sol, m, f, dr, &why), Status::ok) << why;
    EXPECT_GE(d.digits, 1);
    EXPECT_EQ(d.digits, 10);

    Rational delta;
    relative_step(delta, m.params.*f.field, 12);
    const EquationSolution plus = solve30(moved(m, f, delta, 1));
    const EquationSolution minus = solve30(moved(m, f, delta, -1));
    Ball two_delta, x, up, down, fd, w, rel;
    arb_set_fmpq(two_delta, delta, kPrec);
    arb_mul_2exp_si(two_delta, two_delta, 1);
    for (const double xd : {-0.25, -0.1, 0.0, 0.2, 0.25}) {
      arb_set_d(x, xd);
      ccm_exact::equation_value(up, plus, x, kPrec);
      ccm_exact::equation_value(down, minus, x, kPrec);
      arb_sub(fd, up, down, kPrec);
      arb_div(fd, fd, two_delta, kPrec);
      arb_abs(rel, fd);
      arb_mul_2exp_si(rel, rel, -50);  // 1e-15 relative
      arb_add_error(fd, rel);
      ccm_exact::derivative_value(w, d, sol.model.r, x, kPrec);
      EXPECT_TRUE(arb_overlaps(w, fd))
          << "x = " << xd << ": " << text_of(w) << " against " << text_of(fd);
      // and the enclosure is as narrow as 10 digits ask
      Ball width;
      arb_get_rad_arb(width, w);
      arb_abs(rel, fd);
      arb_mul_2exp_si(rel, rel, -33);  // 1.2e-10 relative
      if (!d.sign_change) {
        EXPECT_TRUE(arb_le(width, rel)) << "x = " << xd << ": " << text_of(w);
      }
    }
  }
}

// The proof does not lean on the collocant: a v1 spoiled by 1e-6 in one
// coefficient still gets a bound that holds the true derivative, and a
// bound no smaller than the spoil.
TEST(Sensitivity, BoundHoldsForAPoorPolynomial) {
  const Model m;
  const ParameterField& f = *ccm_exact::parameter_field("gam");
  EquationSolution sol;
  EquationRequest r;
  r.digits = 14;
  std::string why;
  ASSERT_EQ(ccm_exact::solve_equation(sol, m, r, &why), Status::ok) << why;
  DerivativeSolution good;
  DerivativeRequest dr;
  dr.digits = 10;
  ASSERT_EQ(ccm_exact::solve_derivative(good, sol, m, f, dr, &why), Status::ok) << why;

  DerivativeSolution poor;
  ccm_exact::scalar_derivatives(poor.dm, sol.sc, f, good.prec);
  poor.a = BallVec(good.a.size());
  _arb_vec_set(poor.a.data(), good.a.data(), good.a.size());
  Ball spoil;
  arb_set_d(spoil, 1e-6);
  arb_add(poor.a[3], poor.a[3], spoil, good.prec);
  Ball goal;
  arb_set_d(goal, 1e-3);
  ASSERT_EQ(ccm_exact::bound_derivative(poor, sol, goal, good.prec, ccm_exact::Deadline()),
            Status::ok);
  Ball spoil_seen;
  arb_set_d(spoil_seen, 0.9e-6);
  EXPECT_TRUE(arb_ge(poor.bound, spoil_seen)) << text_of(poor.bound);
  Ball x, w_good, w_poor;
  for (const double xd : {-0.25, 0.0, 0.25}) {
    arb_set_d(x, xd);
    ccm_exact::derivative_value(w_good, good, sol.model.r, x, kPrec);
    ccm_exact::derivative_value(w_poor, poor, sol.model.r, x, kPrec);
    EXPECT_TRUE(arb_contains(w_poor, w_good)) << "x = " << xd;
  }
}

// The two inequalities of the derivative's bound on their own.
TEST(Sensitivity, CarriedAndDerivativeBounds) {
  Scalars sc;
  const Model m;
  ASSERT_EQ(ccm_exact::model_scalars(sc, m.params, m.pi, nullptr, kPrec), Status::ok);
  EquationModel em, dm;
  ccm_exact::equation_model(em, sc, m.pi, kPrec);
  ccm_exact::scalar_derivatives(dm, sc, *ccm_exact::parameter_field("gam"), kPrec);
  Ball B, out, lo;
  ccm_exact::carried_bound(out, B, em, dm, kPrec);
  EXPECT_TRUE(arb_is_zero(out));
  arb_set_d(B, 1e-20);
  ccm_exact::carried_bound(out, B, em, dm, kPrec);
  // at least |K3'| B, and finite
  arb_abs(lo, dm.K3);
  arb_mul(lo, lo, B, kPrec);
  EXPECT_TRUE(arb_is_finite(out));
  EXPECT_TRUE(arb_ge(out, lo)) << text_of(out);

  Ball rho, carried, K3, expect;
  arb_set_d(rho, 1e-12);
  arb_set_d(carried, 1e-13);
  arb_set_d(K3, -0.99);
  ccm_exact::derivative_bound(out, rho, carried, K3, kPrec);
  arb_set_d(expect, 1.1e-10);
  EXPECT_TRUE(arb_ge(out, expect)) << text_of(out);
  arb_set_d(expect, 1.1000001e-10);
  EXPECT_TRUE(arb_le(out, expect)) << text_of(out);
}

}  // namespace

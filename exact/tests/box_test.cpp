/*
 * Checks the box proof, which encloses the solution u* for every value of one parameter in an
 * interval, against independent calculations. The first test covers an interval with pieces, then
 * asks that the cover's value at several x hold the solutions found by solving at single parameter
 * values, and that it not be much wider than they require. The second feeds in intervals that must
 * be turned down and looks for the stated reason. The third leaves the solver out and compares the
 * scalars' first and second derivatives with the chain rule and a difference quotient.
 */
#include "exact/proof/box.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "exact/proof/decimal.h"
#include "models.h"

namespace {

std::string text_of(const arb_t b) {
  return ccm_exact_test::ball_text(b, 15);
}

using ccm_exact::Ball;
using ccm_exact::BoxPiece;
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

constexpr slong kPrec = 256;

Rational decimal(const char* text) {
  Rational q;
  EXPECT_TRUE(ccm_exact::parse_decimal(text, q)) << text;
  return q;
}

// u* at one point of the parameter, to 12 digits.
EquationSolution point_solution(const Model& m, const ParameterField& f, const char* p) {
  Model at;
  // Work on a copy, so that the model shared by all points of a case keeps its own value of the
  // field overwritten next.
  ccm_exact::copy_model(at, m);
  EXPECT_TRUE(ccm_exact::parse_decimal(p, at.params.*f.field));
  EquationSolution sol;
  EquationRequest r;
  // Twelve digits against the six asked of the box: the containment test wants the whole point
  // ball inside, so the point must be much the finer of the two.
  r.digits = 12;
  std::string why;
  EXPECT_EQ(ccm_exact::solve_equation(sol, at, r, &why), Status::ok) << why;
  return sol;
}

void point_value(arb_t out, const EquationSolution& sol, double x) {
  Ball xb;
  arb_set_d(xb, x);
  ccm_exact::equation_value(out, sol, xb, kPrec);
}

struct BoxCase {
  const char* parameter;
  const char* lo;
  const char* hi;
  Given model;
  std::vector<const char*> inside;  // parameter values whose point solutions must lie inside
};

// The box's enclosure holds u* at every point solution inside the box and
// at its ends, at several x; at x = 0 its width is at most 3 times the
// spread of the ends' values plus 1e-6 (the ends bracket u* for a monotone
// dependence, as here).
TEST(Box, EnclosureHoldsThePointSolutionsAndIsNarrow) {
  const BoxCase cases[] = {
      {"gam", "2.99", "3.01", {{"sig", "0.01"}}, {"2.99", "2.9931", "3", "3.01"}},
      {"bet", "0.97", "0.975", {}, {"0.97", "0.9712", "0.975"}},
      {"S_bar", "0.056", "0.058", {}, {"0.056", "0.0571", "0.058"}},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.parameter);
    const Model m = model_of(c.model);
    const ParameterField& f = *ccm_exact::parameter_field(c.parameter);
    std::vector<BoxPiece> cover;
    EquationRequest r;
    r.digits = 6;
    std::string why;
    ASSERT_EQ(ccm_exact::box_cover(cover, m, f, decimal(c.lo), decimal(c.hi), r, 64, &why),
              Status::ok)
        << why;
    // Fatal, because front() and back() below are undefined on an empty vector.
    ASSERT_FALSE(cover.empty());
    // The pieces tile [lo, hi].
    EXPECT_TRUE(fmpq_equal(cover.front().lo, decimal(c.lo)));
    EXPECT_TRUE(fmpq_equal(cover.back().hi, decimal(c.hi)));
    // Exact rational equality of neighbouring ends rules out both a gap and an overlap, however
    // small.
    for (std::size_t i = 1; i < cover.size(); ++i)
      EXPECT_TRUE(fmpq_equal(cover[i - 1].hi, cover[i].lo));
    Ball x, box, u, lo_u, hi_u;
    std::vector<EquationSolution> points;
    for (const char* p : c.inside)
      points.push_back(point_solution(m, f, p));
    // -0.05 is not exact in binary, but the cover and the point solutions get the same double, so
    // both are evaluated at the same x.
    for (const double xd : {-0.25, -0.05, 0.0, 0.25}) {
      arb_set_d(x, xd);
      ccm_exact::cover_value(box, cover, x, kPrec);
      for (std::size_t i = 0; i < points.size(); ++i) {
        const char* p = c.inside[i];
        point_value(u, points[i], xd);
        // arb_contains is stricter than an overlap: it fails if any part of the point's ball
        // sticks out of the box.
        EXPECT_TRUE(arb_contains(box, u)) << "x = " << xd << ", " << c.parameter << " = " << p
                                          << ": " << text_of(u) << " not in " << text_of(box);
      }
    }
    point_value(lo_u, point_solution(m, f, c.lo), 0);
    point_value(hi_u, point_solution(m, f, c.hi), 0);
    arb_zero(x);
    ccm_exact::cover_value(box, cover, x, kPrec);
    Ball width, spread, limit;
    arb_get_rad_arb(width, box);
    // A ball reaches its radius to both sides of the midpoint, so the width is twice the radius.
    arb_mul_2exp_si(width, width, 1);
    arb_sub(spread, hi_u, lo_u, kPrec);
    arb_abs(spread, spread);
    arb_mul_ui(limit, spread, 3, kPrec);
    Ball small;
    arb_set_d(small, 1e-6);
    arb_add(limit, limit, small, kPrec);
    // arb_le holds only if it is certain for all values in both balls; a limit too vague to decide
    // counts as a failure.
    EXPECT_TRUE(arb_le(width, limit))
        << "width " << text_of(width) << ", spread " << text_of(spread);
  }
}

// A box on which a premise or the domain fails somewhere is refused with
// the reason.
TEST(Box, RefusesABoxWhereAPremiseFails) {
  // The status tells the two kinds of refusal apart: invalid where the interval leaves a
  // parameter's domain, as S_bar from -0.01 to 0.06 passes through 0, and refused where a premise
  // on K3 or lambda fails. The text is matched as a part of the reason only.
  const struct {
    const char* parameter;
    const char* lo;
    const char* hi;
    Status status;
    const char* says;
  } cases[] = {
      {"bet", "1.0015", "1.002", Status::refused, "|K3| < 1 for every bet in the box"},
      {"bet", "1.001", "1.0016", Status::refused, "K3 lies in"},
      {"S_bar", "-0.01", "0.06", Status::invalid, "S_bar = 0 lies in the box"},
      {"gam", "-1", "2", Status::invalid, "gam must be positive"},
      {"sig", "0.004", "0.2", Status::refused, "lambda(0.25)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.parameter) + " " + c.lo + ":" + c.hi);
    std::vector<BoxPiece> cover;
    EquationRequest r;
    r.digits = 6;
    std::string why;
    EXPECT_EQ(ccm_exact::box_cover(cover, Model(), *ccm_exact::parameter_field(c.parameter),
                                   decimal(c.lo), decimal(c.hi), r, 8, &why),
              c.status);
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
}

// The series of the scalars in p (scalar_jets) against the chain rule of
// scalar_derivatives at a point, and their second derivatives against a
// centred difference of the first.
TEST(Box, ScalarJetsAgreeWithTheChainRule) {
  const Model m = model_of({{"gam", "3"}, {"sig", "0.01"}});
  Scalars sc;
  ASSERT_EQ(ccm_exact::model_scalars(sc, m.params, m.pi, nullptr, kPrec), Status::ok);
  for (const ParameterField& f : ccm_exact::kParameterFields) {
    SCOPED_TRACE(f.name);
    Ball p;
    // A single rational value, so p has at most a rounding radius and the jets can be compared as
    // point values.
    arb_set_fmpq(p, m.params.*f.field, kPrec);
    ccm_exact::ScalarJets jets;
    ccm_exact::scalar_jets(jets, m, f, p, sc, kPrec);
    EquationModel d;
    ccm_exact::scalar_derivatives(d, sc, f, kPrec);
    // second derivatives: (d(p + delta) - d(p - delta)) / (2 delta)
    Rational delta;
    fmpq_set_si(delta, 1, 1000000000);
    // The step is relative, 3e-9 for gam = 3, and exact as a rational. The parameter must not be
    // zero, or the division by two_delta below would have no finite result.
    fmpq_mul(delta, delta, m.params.*f.field);
    EquationModel sides[2];
    for (int i = 0; i < 2; ++i) {
      Model mi;
      ccm_exact::copy_model(mi, m);
      Rational& q = mi.params.*f.field;
      // Index 0 is the upper side and 1 the lower; the subtraction of sides below relies on this
      // order.
      if (i == 0) {
        fmpq_add(q, q, delta);
      } else {
        fmpq_sub(q, q, delta);
      }
      Scalars si;
      ASSERT_EQ(ccm_exact::model_scalars(si, mi.params, mi.pi, nullptr, kPrec), Status::ok);
      ccm_exact::scalar_derivatives(sides[i], si, f, kPrec);
    }
    Ball two_delta;
    arb_set_fmpq(two_delta, delta, kPrec);
    arb_mul_2exp_si(two_delta, two_delta, 1);
    // Member pointers let one loop read the same scalar from the jets, the chain rule and both
    // sides.
    const std::pair<const char*, Ball EquationModel::*> scalars[] = {
        {"gam", &EquationModel::gam}, {"K3", &EquationModel::K3},   {"c", &EquationModel::c},
        {"sig", &EquationModel::sig}, {"phi", &EquationModel::phi}, {"a", &EquationModel::a},
    };
    for (const auto& [name, field] : scalars) {
      Ball tol, err, fd;
      arb_abs(tol, d.*field);
      arb_add_ui(tol, tol, 1, kPrec);
      // The added 1 makes the tolerance (|d| + 1) 2^-150 absolute for a derivative near or at zero
      // and relative for a large one.
      arb_mul_2exp_si(tol, tol, -150);
      arb_sub(err, jets.value[1].*field, d.*field, kPrec);
      arb_abs(err, err);
      EXPECT_TRUE(arb_le(err, tol))
          << name << "': " << text_of(jets.value[1].*field) << " against " << text_of(d.*field);
      // Nearly equal values cancel here, some 30 leading bits for a step of 1e-9, which 256 bits
      // can spare.
      arb_sub(fd, sides[0].*field, sides[1].*field, kPrec);
      arb_div(fd, fd, two_delta, kPrec);
      // Compared without a factor of 2, so value[2] has to be the second derivative itself and not
      // the Taylor coefficient, which is half of it.
      arb_sub(err, jets.value[2].*field, fd, kPrec);
      arb_abs(err, err);
      arb_abs(tol, fd);
      arb_add_ui(tol, tol, 1, kPrec);
      arb_mul_2exp_si(tol, tol, -40);  // the difference's own error, about 1e-18 relative
      EXPECT_TRUE(arb_le(err, tol))
          << name << "'': " << text_of(jets.value[2].*field) << " against " << text_of(fd);
    }
  }
}

}  // namespace

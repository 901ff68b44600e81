/*
 * Copies the scalars the equation needs, derives the density's mass s from its pi, and evaluates
 * the tails weighted by that s.
 */
#include "exact/proof/model_functions.h"

namespace ccm_exact {

void equation_model(EquationModel& m, const Scalars& sc, Pi pi, slong prec) {
  arb_set(m.gam, sc.gam);
  arb_set(m.K3, sc.K3);
  arb_set(m.c, sc.c);
  arb_set(m.sig, sc.sig);
  arb_set(m.phi, sc.phi);
  arb_set(m.a, sc.a);
  arb_set(m.r, sc.r);
  if (pi == Pi::exact) {
    // With zero radius here, 1 - s in model_tail is exactly zero.
    arb_one(m.s);
  } else {
    arb_const_pi(m.s, prec);
    arb_div(m.s, m.s, sc.pi, prec);
    arb_sqrt(m.s, m.s, prec);
  }
}

void model_tail(ArbPoly& P, const ArbPoly& z, const arb_t s, slong len, slong prec) {
  Ball one_minus_s;
  arb_sub_ui(one_minus_s, s, 1, prec);
  arb_neg(one_minus_s, one_minus_s);
  arb_hypgeom_erfc_series(P, z, len, prec);
  arb_poly_scalar_mul(P, P, s, prec);
  // 1 - s does not depend on e, so only coefficient 0 takes it.
  series::add_constant(P, one_minus_s, prec);
  arb_poly_scalar_mul_2exp_si(P, P, -1);
}

void model_tail(arb_t P, const arb_t z, const arb_t s, slong prec) {
  Ball one_minus_s;
  arb_sub_ui(one_minus_s, s, 1, prec);
  arb_neg(one_minus_s, one_minus_s);
  // P is overwritten before s is read, so they must be different balls.
  arb_hypgeom_erfc(P, z, prec);
  arb_mul(P, P, s, prec);
  arb_add(P, P, one_minus_s, prec);
  arb_mul_2exp_si(P, P, -1);
}

}  // namespace ccm_exact

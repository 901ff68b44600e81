// The model's functions of x, written once for every kind of x the proof
// needs:
//   lambda(x) = c sqrt(1 - 2x) - sig,  psi(x) = phi x + a lambda(x),
//   z+-(x) = (r -+ psi(x)) / (lambda(x) sqrt 2),
//   P+-(x) = (s erfc(z+-(x)) + 1 - s) / 2,
// P+ and P- the tails P(Y >= r) and P(Y <= -r) of the model's density of
// mean psi and deviation lambda, whose mass is s (see normal.h).
//
// x is a truncated power series in e at x = x0 + e with len terms (ArbPoly),
// or a point, a series of length 1: real (Ball) or complex (ComplexBall) in
// a box of the proof. The model is any struct with the balls c, sig, phi, a
// and r: Scalars or EquationModel.
#pragma once

#include <arb_hypgeom.h>
#include <arb_poly.h>

#include "exact/proof/ball.h"
#include "exact/proof/model.h"

namespace ccm_exact {

// The scalars that the equation needs, as balls.
struct EquationModel {
  Ball gam, K3, c, sig, phi, a, r;
  Ball s;  // sqrt(pi / pi_m): exactly 1 with the true pi
};

// Fills m from the model's scalars; s is exactly 1 for Pi::exact.
//   for the built-in model, s = 0.99999998878...
void equation_model(EquationModel& m, const Scalars& sc, Pi pi, slong prec);

// The steps of the model's functions for each kind of x. Each keeps the
// order of operations that its callers have always had, so that the balls
// stay as they were: a real point's psi takes one rounding for phi x + a
// lambda (a fused multiply-add), and a complex point's 1 / (lambda sqrt 2)
// divides by lambda sqrt 2 where a series multiplies 1 / lambda by 1 / sqrt 2.
namespace series {

// h = 1 - 2x: 1 - 2 x0, and -2 as the coefficient of e when len > 1.
inline void one_minus_twice(ArbPoly& h, arb_srcptr x0, slong len, slong prec) {
  Ball b;
  arb_mul_2exp_si(b, x0, 1);
  arb_sub_ui(b, b, 1, prec);
  arb_neg(b, b);
  arb_poly_set_coeff_arb(h, 0, b);
  if (len > 1) arb_poly_set_coeff_si(h, 1, -2);
}
inline void one_minus_twice(Ball& h, arb_srcptr x0, slong /*len*/, slong prec) {
  arb_mul_2exp_si(h, x0, 1);
  arb_sub_ui(h, h, 1, prec);
  arb_neg(h, h);
}
inline void one_minus_twice(ComplexBall& h, acb_srcptr x0, slong /*len*/, slong prec) {
  acb_mul_2exp_si(h, x0, 1);
  acb_sub_ui(h, h, 1, prec);
  acb_neg(h, h);
}

inline void sqrt(ArbPoly& out, const ArbPoly& in, slong len, slong prec) {
  arb_poly_sqrt_series(out, in, len, prec);
}
inline void sqrt(Ball& out, const Ball& in, slong /*len*/, slong prec) {
  arb_sqrt(out, in, prec);
}
inline void sqrt(ComplexBall& out, const ComplexBall& in, slong /*len*/, slong prec) {
  acb_sqrt(out, in, prec);
}

// out = in c for a real c.
inline void scalar_mul(ArbPoly& out, const ArbPoly& in, arb_srcptr c, slong prec) {
  arb_poly_scalar_mul(out, in, c, prec);
}
inline void scalar_mul(Ball& out, const Ball& in, arb_srcptr c, slong prec) {
  arb_mul(out, in, c, prec);
}
inline void scalar_mul(ComplexBall& out, const ComplexBall& in, arb_srcptr c, slong prec) {
  acb_mul_arb(out, in, c, prec);
}

// The constant term of p plus or minus a real c.
inline void add_constant(ArbPoly& p, arb_srcptr c, slong prec) {
  Ball t;
  arb_poly_get_coeff_arb(t, p, 0);
  arb_add(t, t, c, prec);
  arb_poly_set_coeff_arb(p, 0, t);
}
inline void add_constant(ComplexBall& p, arb_srcptr c, slong prec) {
  acb_add_arb(p, p, c, prec);
}
inline void sub_constant(ArbPoly& p, arb_srcptr c, slong prec) {
  Ball t;
  arb_poly_get_coeff_arb(t, p, 0);
  arb_sub(t, t, c, prec);
  arb_poly_set_coeff_arb(p, 0, t);
}
inline void sub_constant(Ball& p, arb_srcptr c, slong prec) {
  arb_sub(p, p, c, prec);
}
inline void sub_constant(ComplexBall& p, arb_srcptr c, slong prec) {
  acb_sub_arb(p, p, c, prec);
}

// out = c x = c (x0 + e) for a real c.
inline void times_x(ArbPoly& out, arb_srcptr c, arb_srcptr x0, slong len, slong prec) {
  Ball b;
  arb_mul(b, c, x0, prec);
  arb_poly_zero(out);
  arb_poly_set_coeff_arb(out, 0, b);
  if (len > 1) arb_poly_set_coeff_arb(out, 1, c);
}
inline void times_x(Ball& out, arb_srcptr c, arb_srcptr x0, slong /*len*/, slong prec) {
  arb_mul(out, c, x0, prec);
}
inline void times_x(ComplexBall& out, arb_srcptr c, acb_srcptr x0, slong /*len*/, slong prec) {
  acb_mul_arb(out, x0, c, prec);
}

// p = y c + p for a real c.
inline void add_times(ArbPoly& p, const ArbPoly& y, arb_srcptr c, slong prec) {
  ArbPoly t;
  arb_poly_scalar_mul(t, y, c, prec);
  arb_poly_add(t, t, p, prec);
  arb_poly_swap(p, t);
}
inline void add_times(Ball& p, const Ball& y, arb_srcptr c, slong prec) {
  arb_addmul(p, c, y, prec);
}
inline void add_times(ComplexBall& p, const ComplexBall& y, arb_srcptr c, slong prec) {
  ComplexBall t;
  acb_mul_arb(t, y, c, prec);
  acb_add(p, t, p, prec);
}

// out = 1 / (lambda sqrt 2).
inline void inv_sqrt2(ArbPoly& out, const ArbPoly& lambda, slong len, slong prec) {
  Ball rsqrt2;
  arb_set_ui(rsqrt2, 2);
  arb_rsqrt(rsqrt2, rsqrt2, prec);
  arb_poly_inv_series(out, lambda, len, prec);
  arb_poly_scalar_mul(out, out, rsqrt2, prec);
}
inline void inv_sqrt2(ComplexBall& out, const ComplexBall& lambda, slong /*len*/, slong prec) {
  Ball sqrt2;
  arb_set_ui(sqrt2, 2);
  arb_sqrt(sqrt2, sqrt2, prec);
  acb_mul_arb(out, lambda, sqrt2, prec);
  acb_inv(out, out, prec);
}

// out = c -+ p for a real c.
inline void c_minus(ArbPoly& out, arb_srcptr c, const ArbPoly& p, slong prec) {
  arb_poly_neg(out, p);
  add_constant(out, c, prec);
}
inline void c_minus(ComplexBall& out, arb_srcptr c, const ComplexBall& p, slong prec) {
  acb_neg(out, p);
  add_constant(out, c, prec);
}
inline void c_plus(ArbPoly& out, arb_srcptr c, const ArbPoly& p, slong prec) {
  arb_poly_set(out, p);
  add_constant(out, c, prec);
}
inline void c_plus(ComplexBall& out, arb_srcptr c, const ComplexBall& p, slong prec) {
  acb_add_arb(out, p, c, prec);
}

inline void mullow(ArbPoly& out, const ArbPoly& x, const ArbPoly& y, slong len, slong prec) {
  arb_poly_mullow(out, x, y, len, prec);
}
inline void mullow(ComplexBall& out, const ComplexBall& x, const ComplexBall& y, slong /*len*/,
                   slong prec) {
  acb_mul(out, x, y, prec);
}

}  // namespace series

// lambda(x) = c sqrt(1 - 2x) - sig at x = x0 + e, len terms (1 for a point).
//   x0 = 0, len = 2: lambda = (c - sig) - c e
template <class S, class X, class M>
void model_lambda(S& lambda, X x0, slong len, const M& m, slong prec) {
  S h;
  series::one_minus_twice(h, x0, len, prec);
  series::sqrt(lambda, h, len, prec);
  series::scalar_mul(lambda, lambda, m.c, prec);
  series::sub_constant(lambda, m.sig, prec);
}

// psi(x) = phi x + a lambda(x) at x = x0 + e, from lambda's series there.
//   x0 = 0, len = 2: psi = a (c - sig) + (phi - a c) e
template <class S, class X, class M>
void model_psi(S& psi, const S& lambda, X x0, slong len, const M& m, slong prec) {
  series::times_x(psi, m.phi, x0, len, prec);
  series::add_times(psi, lambda, m.a, prec);
}

// z+- = (r -+ psi) / (lambda sqrt 2), and inv = 1 / (lambda sqrt 2), from the
// series of lambda and psi (a series or a complex point).
//   psi = 0: zp = zm = r inv
template <class S, class M>
void model_z(S& zp, S& zm, S& inv, const S& lambda, const S& psi, slong len, const M& m,
             slong prec) {
  series::inv_sqrt2(inv, lambda, len, prec);
  S t;
  series::c_minus(t, m.r, psi, prec);
  series::mullow(zp, t, inv, len, prec);
  series::c_plus(t, m.r, psi, prec);
  series::mullow(zm, t, inv, len, prec);
}

// exp(-gam x) at x = x0 + e as a series of len terms.
//   x0 = 0, len = 2: 1 - gam e
inline void model_exp(ArbPoly& ex, arb_srcptr x0, slong len, arb_srcptr gam, slong prec) {
  Ball b;
  arb_poly_zero(ex);
  arb_mul(b, gam, x0, prec);
  arb_neg(b, b);
  arb_poly_set_coeff_arb(ex, 0, b);
  if (len > 1) {
    arb_neg(b, gam);
    arb_poly_set_coeff_arb(ex, 1, b);
  }
  arb_poly_exp_series(ex, ex, len, prec);
}

// The tail P = (s erfc(z) + 1 - s) / 2 of the model's density for z = z+
// (P+ = P(Y >= r)) or z = z- (P- = P(Y <= -r)), as a series of len terms or
// at a real point. On a complex box the proof bounds |P| instead (bounds.h).
//   z = 0: P = 1/2 for any s
void model_tail(ArbPoly& P, const ArbPoly& z, const arb_t s, slong len, slong prec);
void model_tail(arb_t P, const arb_t z, const arb_t s, slong prec);

}  // namespace ccm_exact

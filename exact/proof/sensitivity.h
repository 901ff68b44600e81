// The derivative w* = du*/dp of u* with respect to one basic parameter p,
// proven. Differentiating u* = exp(-gam x) + K3 W[u*] at fixed x gives
//   w* = F + K3 W[w*],  F = d exp(-gam x) + K3' W[u*] + K3 W'[u*],
// a primed scalar its derivative in p and W' the derivative of the operator.
// W[u] = s E[u(clamp(Y))] + (1 - s)(u(r) + u(-r)) / 2 with Y normal of mean
// psi(x) and deviation lambda(x), so for a smooth u
//   W'[u] = psi' Wi[u'] + lambda' (Wi[y u'] - psi Wi[u']) / lambda,
// Wi the part of W inside [-r, r] (no tails). w* is the fixed point of a
// contraction of the same kind as u*'s: with v the proven polynomial of u*
// (sup |v - u*| <= B), a polynomial v1 and its residual
//   rho1 = v1 - d exp(-gam x) - K3' W[v] - K3 W'[v] - K3 W[v1],
// sup |v1 - w*| <= (sup |rho1| + |K3'| B + |K3| sup |W'[u* - v]|) / (1 - |K3|)
// (derivative_bound and operator_derivative_bound in bounds.h). v1 is the
// derivative in p of the collocant, a centred difference of two collocations;
// nothing about it needs proof.
#pragma once

#include <string>

#include "exact/proof/ball.h"
#include "exact/proof/equation.h"
#include "exact/proof/model.h"
#include "exact/proof/model_functions.h"
#include "exact/proof/progress.h"
#include "exact/proof/residual_bound.h"

namespace ccm_exact {

// The derivatives in the parameter `field` of the scalars that the
// equation needs (gam, K3, c, sig, phi, a; r and s are 0), from the model's
// scalars sc, by the chain rule through 1 - phi = gam sig^2 / S_bar^2,
// c = sqrt((1 - phi) / gam), a = sig K2 - sig gam (sig K2 does not depend on
// the parameters), K3 = bet G^(1 - gam) exp(a^2 / 2).
//   gam, built-in model: gam' = 1, c' = 0, a' = -sig, K3' = K3 (-ln G - a sig)
void scalar_derivatives(EquationModel& out, const Scalars& sc, const ParameterField& field,
                        slong prec);

// The Chebyshev coefficients (in t = x / r) of dv/dx for v of n1 of them:
// c'_(k-1) = c'_(k+1) + 2 k c_k from the top, c'_0 halved, all over r.
//   a = {0, 0, 1} (v = 2 t^2 - 1): {0, 4 / r}
BallVec chebyshev_derivative(const BallVec& a, const arb_t r, slong prec);

// What to prove of w*: D significant digits everywhere on [-r, r] (or
// relative to its largest value where it changes sign), within the caps of
// the equation's request.
struct DerivativeRequest {
  slong digits = 20;
  slong max_degree = 400;
  Deadline deadline;
};

struct DerivativeSolution {
  const ParameterField* field = nullptr;
  EquationModel dm;          // the scalars' derivatives (scalar_derivatives)
  BallVec a;                 // Chebyshev coefficients of v1 in t = x / r, exact
  slong degree = 0;          // of v1
  slong prec = 0;            // working precision of the proof
  slong digits = 0;          // proven everywhere on [-r, r]
  Ball residual;             // exact upper bound on sup |rho1|
  Ball carried;              // exact upper bound on |K3'| B + |K3| sup |W'[u* - v]|
  Ball bound;                // exact upper bound on sup |v1 - w*| over [-r, r]
  Ball v_inf;                // exact lower bound on inf |v1| over [-r, r]
  Ball v_sup;                // exact upper bound on sup |v1| over [-r, r]
  bool sign_change = false;  // v1 may vanish: digits relative to sup |v1|
  slong pieces = 0;          // of the cover of rho1
  slong terms = 0;           // Taylor terms on a piece, at most
};

// Proves w* = du*/dp for p = field, given the proven solution `sol` of the
// model (its v, bound and scalars). Returns ok; retry when sol's bound is
// too coarse for D digits (prove u* to more digits and call again); invalid
// when the parameter cannot be moved a little within the model's domain;
// capped when D digits need a degree above max_degree; timeout when the
// deadline came first (*why says which).
//   built-in model, gam, D = 10: w*(0) = -9.0936164681... (u* falls as gam grows)
Status solve_derivative(DerivativeSolution& out, const EquationSolution& sol, const Model& model,
                        const ParameterField& field, const DerivativeRequest& request,
                        std::string* why);

// The same for a model and an equation request (digits, caps, deadline),
// from sol when given (a proof of u* of that model, possibly null): where
// its bound is too coarse, u* is proven again to 3 and then 6 more digits
// for the derivative alone. Returns what solve_derivative does, capped
// where u* is too coarse even then, and what solve_equation does when u*
// cannot be proven.
Status prove_derivative(DerivativeSolution& out, const Model& model, const ParameterField& field,
                        const EquationRequest& request, const EquationSolution* sol,
                        std::string* why);

// The proof for the v1 in out.a, with out.dm from scalar_derivatives: the
// cover of rho1 (Taylor terms sized for goal) and the bound. Returns ok
// with every field but digits set; invalid when sup |rho1| is not below
// goal on some piece (or a piece cannot be bounded); retry when only the
// balls' radii put it above; timeout.
Status bound_derivative(DerivativeSolution& out, const EquationSolution& sol, const arb_t goal,
                        slong prec, const Deadline& deadline);

// A ball that contains w*(x), x in [-r, r]: v1(x) widened by the bound.
void derivative_value(arb_t out, const DerivativeSolution& d, const arb_t r, const arb_t x,
                      slong prec);

// The first len Taylor coefficients at x0 of rho1 (as above) for v (a0) and
// v1 (a1), into rho1[0..len-1], and of v1 into v1s when not null.
void derivative_residual_series(arb_ptr rho1, arb_ptr v1s, const BallVec& a0, const BallVec& a1,
                                const arb_t x0, slong len, const EquationModel& m,
                                const EquationModel& dm, slong prec);

}  // namespace ccm_exact

// u* proven for every value of one basic parameter p in a box [lo, hi]:
// with v the proven polynomial of u* and v1 that of du*/dp at the centre
// p0 (sensitivity.h), the polynomial v~(p) = v + (p - p0) v1 has the
// residual rho~(p) = v~ - exp(-gam x) - K3 W[v~], and Taylor's theorem in p,
//   rho~(p) = rho + (p - p0) rho1 + (p - p0)^2 rho~''(xi) / 2,
// with rho and rho1 the residuals that the two proofs bound, gives for
// every p in the box, h = (hi - lo) / 2,
//   sup |u*(p) - v~(p)| <= (sup |rho| + h sup |rho1| + h^2 L2 / 2) / (1 - |K3|),
// L2 a bound on |rho~''| over the box and [-r, r] (second_order_bound,
// bounds of each term) and |K3| its largest value on the box. Hence
//   u*(x; p) in v(x) +- (h |v1(x)| + that bound)  for every p in the box,
// as wide as u* moves over the box plus a second-order term; a box where
// that term is too large is halved (box_cover). Each premise (lambda > 0,
// |K3| < 1, the domain) is proven on the whole box.
#pragma once

#include <string>
#include <vector>

#include "exact/proof/ball.h"
#include "exact/proof/equation.h"
#include "exact/proof/model.h"
#include "exact/proof/sensitivity.h"

namespace ccm_exact {

// The scalars of the equation on a box of one parameter, with their first
// and second derivatives in it, each a ball over the whole box:
// value[k].K3 holds d^k K3 / dp^k for k = 0, 1, 2 (as for every scalar of
// EquationModel but r and s, whose derivatives are 0). From the basic
// parameters by the formulas of model_scalars, carried as Taylor series in
// p; sig K2 (a constant of the preset) comes from the point scalars sc.
struct ScalarJets {
  EquationModel value[3];
};
void scalar_jets(ScalarJets& out, const Model& model, const ParameterField& field, const arb_t p,
                 const Scalars& sc, slong prec);

// L2 >= sup |rho~''(p)| over p in the box and x in [-r, r] (box.h's
// rho~ with v and v1): each term of
//   rho~'' = -f'' - K3'' W[v~] - 2 K3' W'[v~] - 2 K3' W[v1] - K3 W''[v~] - 2 K3 W'[v1]
// on its own, with |W[q]| <= sup |q|, |W'[q]| <= s sup |q'| E1 and
// |W''[q]| <= s sup |q'| E2, where E1 = |psi'| + 0.8 |lambda'| and
//   E2 = |psi''| + 0.8 |lambda''| + (|lambda'| E1 + 0.8 |psi'|^2
//        + 3 |psi'| |lambda'| + 2.4 |lambda'|^2) / lambda
// (W'[q] = s int q'(y) (psi' + lambda' Z) g dy and its derivative, Z = (y -
// psi) / lambda, bounded with E|Z| <= 0.8, E|Z^2 - 1| <= 2, E|Z|^3 +
// E|Z| <= 2.4). jets over the box, h its half-width.
void second_order_bound(arb_t out, const ScalarJets& jets, const BallVec& a, const BallVec& a1,
                        const arb_t h, slong prec);

// One box: the proofs at its centre and the bound over it.
struct BoxPiece {
  Rational lo, hi;           // the box, exactly
  EquationSolution centre;   // u* at p0 = (lo + hi) / 2
  DerivativeSolution slope;  // du*/dp at p0
  Ball h;                    // (hi - lo) / 2
  Ball second;               // L2
  Ball bound;                // sup |u*(p) - v~(p)| over the box, exact upper bound
};

// The most pieces of a box's cover that the library asks for.
constexpr slong kMaxBoxPieces = 64;

// The box [lo, hi] of `field` (lo < hi; the other parameters those of
// `model`), covered by boxes, each halved while its second-order term is
// above a tenth of h sup |v1| (at most max_pieces). Returns ok;
// invalid (outside the domain somewhere in the box; *why says where) or
// refused (|K3| < 1 or lambda > 0 not proven on a box: *why says which);
// capped or timeout as solve_equation.
Status box_cover(std::vector<BoxPiece>& out, const Model& model, const ParameterField& field,
                 const Rational& lo, const Rational& hi, const EquationRequest& request,
                 slong max_pieces, std::string* why);

// A ball that holds u*(x; p) for every p in the piece's box.
void box_value(arb_t out, const BoxPiece& piece, const arb_t x, slong prec);

// The same over the cover: the union of its pieces' balls.
void cover_value(arb_t out, const std::vector<BoxPiece>& cover, const arb_t x, slong prec);

}  // namespace ccm_exact

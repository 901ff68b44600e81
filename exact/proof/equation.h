// The solution u* of the model's functional equation itself,
//   u(x) = exp(-gam x) + K3 W[u](x) on [-r, r],
// with a proven bound on sup |v - u*| for a polynomial v found by Chebyshev
// collocation. W is a positive average (its weights add up to 1), so
// u -> exp(-gam x) + K3 W[u] contracts the sup norm by |K3| < 1, and
//   sup |v - u*| <= sup |rho| / (1 - |K3|),  rho = v - exp(-gam x) - K3 W[v],
// with sup |rho| bounded on a cover of the interval (residual_bound.h). That
// is pessimistic by up to 1 / (1 - |K3|); the defect bound through a finer
// collocant v2 is not:
//   sup |v - u*| <= sup |v2 - v| + sup |rho2| / (1 - |K3|),
// with v2's degree raised until sup |rho2| <= (1 - |K3|) sup |v2 - v| / 9.
// The smaller of the two is the bound. The inequalities are in bounds.h.
#pragma once

#include <string>

#include "exact/proof/ball.h"
#include "exact/proof/bounds.h"
#include "exact/proof/model.h"
#include "exact/proof/progress.h"
#include "exact/proof/residual_bound.h"

namespace ccm_exact {

// What to prove: D digits of u* everywhere on [-r, r], within caps on the
// degree of the polynomials (v and v2), the working precision and the wall
// time (looked at between degrees and between pieces of the cover). With
// degree > 0, v has that degree and the proof gives what it can: the digits
// that hold, at most D.
struct EquationRequest {
  slong digits = 20;
  slong max_degree = 400;
  slong max_prec = 8192;
  Deadline deadline;
  slong degree = 0;  // > 0: the degree of v, not chosen by the program
};

struct EquationSolution {
  Scalars sc;
  EquationModel model;
  BallVec a;                  // Chebyshev coefficients of v in t = x / r, exact
  slong degree = 0;           // of v
  slong prec = 0;             // working precision of the last proof
  slong digits = 0;           // the digits proven everywhere on [-r, r]
  slong digits_asked = 0;     // D of the request (above digits only with a fixed degree)
  Ball residual;              // exact upper bound on sup |rho| over [-r, r] (+inf: none)
  Ball bound;                 // exact upper bound on sup |v - u*| over [-r, r]
  Ball v_inf;                 // exact lower bound on inf |v| over [-r, r]
  slong pieces = 0;           // subintervals of v's cover (0: not bounded)
  slong terms = 0;            // Taylor terms on a subinterval, at most
  bool sign_change = false;   // v changes sign: digits relative to max |v|
  bool fixed_degree = false;  // the request fixed the degree: digits may be < D

  // The two bounds of which `bound` is the smaller; +inf where not proven.
  Ball contraction;  // sup |rho| / (1 - |K3|)
  Ball defect;       // sup |v2 - v| + sup |rho2| / (1 - |K3|)
  // The finer collocant v2 of the defect bound (degree 0: none).
  BallVec a2;         // its Chebyshev coefficients, exact
  slong degree2 = 0;  // of v2
  slong prec2 = 0;    // the working precision of v2's proof
  Ball difference;    // exact upper bound on sup |v2 - v|
  Ball residual2;     // exact upper bound on sup |rho2|
  slong pieces2 = 0;  // subintervals of v2's cover
  slong terms2 = 0;   // Taylor terms on them, at most
};

// Finds v of the least degree tried (the program chooses it) with
// bound <= 10^-(D+1) (v_inf - bound), so that u*(x) has D significant
// digits everywhere on [-r, r]; when v may vanish there, with
// bound <= 10^-(D+1) sup |v| instead. With request.degree > 0, v of that
// degree and the most digits d <= D that hold (ok, d possibly below D; 0
// when not even one does). Returns ok; invalid when the model is
// outside its domain, refused when the contraction's premises fail (*why
// says which); capped when the digits need more than the caps allow (*why
// says which cap, the residual bound that the proof needs and the one
// reached); timeout when the deadline came first (*why says at which degree
// and precision).
//   built-in model, D = 20: u*(0) = 85.007059247844354020...
Status solve_equation(EquationSolution& out, const Model& model, const EquationRequest& request,
                      std::string* why);

// A ball that contains u*(x), for x in [-r, r]: v(x) widened by the bound.
//   x = 0 (built-in model): 85.0070592478443540... +/- 1e-21 or less
void equation_value(arb_t out, const EquationSolution& sol, const arb_t x, slong prec);

// Balls that hold the first len Taylor coefficients of u* at 0. With
// e = u* - v, e = K3 W[e] - rho on [-r, r], so in the real variable
//   [k]u* = [k]v - [k]rho + K3 [k]W[e],  |[k]W[e]| <= bound * S_k,
// S_k from smoothing_bounds (smoothing.h: W smooths any f with |f| <= 1 into
// a function whose k-th coefficient is at most S_k), and v's and rho's
// coefficients as balls (residual_series). No complex continuation: the
// radii grow as S_k, some 3 to 5 times an order for the built-in model, even
// where lambda(0) is small.
//   built-in model, 20 digits: coefficient 0 is u*(0), 1 is -27.867...
void ustar_taylor(BallVec& out, const EquationSolution& sol, slong len, slong prec);

// The Chebyshev coefficients a[0..n] of the collocation solution of degree
// n at the points r cos(pi i / n), as exact numbers (the midpoints of a
// solve factored in double precision and refined by residuals at prec;
// nothing about them needs proof). Returns false
// when the solve fails at this precision. *accurate tells whether every
// entry of the system is known to 2^-bits (the moment recurrence loses bits
// as n grows; the balls' radii are worst cases, far above the errors).
// n >= 1.
//   built-in model, n = 55: the cover proves sup |rho| < 2e-24
bool collocate(BallVec& a, bool* accurate, slong n, const EquationModel& m, slong bits, slong prec);

}  // namespace ccm_exact

// The library of cc_model_exact: what the command line and the Python
// module call. Everything takes a model and a request and returns what it
// proved; nothing here reads options, writes files or prints.
//
//   ccm_exact::Model model;                          // the built-in parameters
//   ccm_exact::set_parameter(model, "gam", "3");     // gam = 3 exactly
//   ccm_exact::UStar u;
//   std::string why;
//   ccm_exact::EquationRequest request;              // 20 digits
//   if (ccm_exact::solve_ustar(u, model, request, &why) != ccm_exact::Status::ok) ...
//   ccm_exact::Ball x, y;
//   arb_set_d(x, 0.1);
//   u.enclose(y, x);                                 // y holds u*(0.1)
//
// The truncated system: solve_model (exact/proof/solve.h). The check of a
// polynomial against the equation: check_polynomials (exact/proof/check.h).
// Sweeps: solve_set and run_sweep (exact/sweep/sweep.h).
#pragma once

#include <string>
#include <string_view>

#include "exact/proof/ball.h"
#include "exact/proof/check.h"
#include "exact/proof/equation.h"
#include "exact/proof/model.h"
#include "exact/proof/solve.h"
#include "exact/sweep/sweep.h"

namespace ccm_exact {

// The ranges of a request that the library accepts.
constexpr slong kMaxDigits = 2000;          // digits: 1 to this
constexpr slong kMaxOrder = 500;            // order: 0 to this
constexpr slong kMaxTerms = 500;            // terms: 0 to this (or -1, the default)
constexpr slong kMaxEquationDegree = 2000;  // max_degree: 1 to this

// What is wrong with a request, named as the command line's options name
// it, or an empty string.
//   {.order = 501} -> "--order: must be from 0 to 500: 501"
std::string request_error(const TruncatedRequest& request);
std::string request_error(const EquationRequest& request);

// Sets the parameter `name` (bet, G, gam, S_bar or sig) of the model to the
// exact rational that `decimal` writes. Returns an empty string or what is
// wrong ("not a parameter", "not a decimal number"); the model's domain is
// checked by the solvers.
//   set_parameter(m, "bet", "0.99") -> m.params.bet == 99/100, ""
std::string set_parameter(Model& model, std::string_view name, std::string_view decimal);

// The solution u* of the functional equation, proven: the polynomial v
// (exact Chebyshev coefficients in x / r), the bound on sup |v - u*| over
// [-r, r], the degree and precision of the proof. It encloses u*(x) at any
// point of [-r, r] and u*'s Taylor coefficients at 0 without solving again.
class UStar {
 public:
  const EquationSolution& proof() const { return sol_; }
  slong degree() const { return sol_.degree; }
  slong prec() const { return sol_.prec; }
  slong digits() const { return sol_.digits; }
  // An exact upper bound on sup |v - u*| over [-r, r].
  arb_srcptr bound() const { return sol_.bound; }
  // v's Chebyshev coefficients, exact numbers (balls of radius 0).
  const BallVec& chebyshev() const { return sol_.a; }

  // out = a ball that holds u*(x) for every x in the ball x. Returns false,
  // out untouched, when x is not inside [-r, r].
  //   x = 0 (built-in model): 85.0070592478443540... +/- 1.1e-22
  bool enclose(arb_t out, const arb_t x) const;

  // The first len Taylor coefficients of u* at 0 as balls that hold them
  // (wide from some order on); coefficient 0 is also inside enclose(0).
  //   built-in model: [1] = -27.867...
  void taylor(BallVec& out, slong len) const;

  // The first len Taylor coefficients of v at 0 (of the polynomial, not of
  // u*), for a comparison.
  void v_taylor(BallVec& out, slong len) const;

 private:
  friend Status solve_ustar(UStar& out, const Model& model, const EquationRequest& request,
                            std::string* why);
  EquationSolution sol_;
};

// Proves u* to request.digits digits everywhere on [-r, r] (solve_equation):
// ok, invalid (outside the domain), refused (no contraction), capped or
// timeout, with *why on failure.
Status solve_ustar(UStar& out, const Model& model, const EquationRequest& request,
                   std::string* why);

}  // namespace ccm_exact

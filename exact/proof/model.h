// The model in ball arithmetic: its parameters as exact rationals, the derived
// scalars as balls, and the power series of lambda, psi and their powers.
//   lambda(x) = c sqrt(1 - 2x) - sig,  psi(x) = phi x + a lambda(x),
//   a = sig (K2 - gam).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exact/proof/ball.h"

namespace ccm_exact {

// The five basic parameters, exactly.
struct Parameters {
  Rational bet, G, gam, S_bar, sig;
};

// The five parameters by name, in the order the reports list them, with the
// part of the model's domain that exact rational arithmetic decides: what a
// value must not be, or nullptr when any rational will do at this stage.
//   for (const ParameterField& f : kParameterFields) fmpq_print(p.*f.field);
struct ParameterField {
  const char* name;
  Rational Parameters::*field;
  const char* (*domain)(const fmpq* value);  // the error for a value, or nullptr
};
extern const ParameterField kParameterFields[5];

// The field named `name`, or nullptr.
//   parameter_field("gam")->field == &Parameters::gam
const ParameterField* parameter_field(std::string_view name);

// out = p, every parameter copied.
void copy_parameters(Parameters& out, const Parameters& p);

// Sets the program's built-in parameters: its single-precision values, exactly.
//   bet = 0.9900000095367431640625 (bit pattern 0x3F7D70A4)
void builtin_parameters(Parameters& p);

// True when p holds exactly the built-in values.
bool is_builtin(const Parameters& p);

// The pi of the normal density: the program's single-precision value
// 3.1415927410125732421875, or the true pi.
enum class Pi { single, exact };

// A model to solve: the five parameters (the built-in ones unless set) and
// the pi of the density. Copies are explicit (copy_model).
//   Model m; fmpq_set_si(m.params.gam, 3, 1); m.pi = Pi::exact;
struct Model {
  Model() { builtin_parameters(params); }
  Parameters params;
  Pi pi = Pi::single;
};
void copy_model(Model& out, const Model& m);

// What a routine that proves its result found, the one status of the proof:
//  - ok: proven as asked;
//  - retry: not decided at this precision (raise it and call again);
//  - invalid: the model is outside its domain (*why says how);
//  - refused: the model is in its domain, but a premise of the proof fails
//    (the equation's contraction: |K3| >= 1);
//  - capped: the digits asked for need more than the caps allow (precision,
//    degree; *why says which, and what the last attempt reached);
//  - timeout: the deadline came first (nothing proven).
enum class Status { ok, retry, invalid, refused, capped, timeout };

// The scalars of the model as balls that contain their exact values.
struct Scalars {
  Ball bet, G, gam, S_bar, sig;
  Ball phi, c, K0, K1, K2, K3;
  Ball a;   // sig (K2 - gam), the factor of lambda in psi
  Ball r;   // half-width of the interval, 1/4
  Ball pi;  // pi of the density
};

// Checks what exact rational arithmetic decides: S_bar and sig not zero,
// gam > 0 (so 1 - phi = gam sig^2 / S_bar^2 > 0), G > 0 (so G^(1 - gam) is
// defined). Returns an empty string, or one line saying what is wrong.
//   domain_error(p) == "" for the built-in parameters
std::string domain_error(const Parameters& p);

// Computes the derived scalars. Returns ok, retry when the sign of
// lambda(r) = min of lambda on [-r, r] is not decided at this precision, or
// invalid (with a line in *why) when lambda is not positive there or
// domain_error(p) is not empty.
//   afterwards K3 contains 0.98844559711044...
Status model_scalars(Scalars& out, const Parameters& p, Pi pi, std::string* why, slong prec);

// The first n Taylor coefficients of lambda and of psi at x = 0.
void lambda_series(ArbPoly& out, const Scalars& sc, slong n, slong prec);
void psi_series(ArbPoly& out, const Scalars& sc, slong n, slong prec);

// The powers that b[s,t,l] = [x^l] psi^s lambda^(-t) needs for the series
// terms m = 0..M (odd t only): psi[s] = psi^s for s = 0..2M+1 and
// inv_lambda[m] = lambda^(-(2m+1)), each truncated to n coefficients, so that
// b[s,2m+1,l] = [x^l] psi[s] inv_lambda[m].
//   coefficient 0 of psi[2] is psi(0)^2 = (a (c - sig))^2
struct SeriesPowers {
  std::vector<ArbPoly> psi;
  std::vector<ArbPoly> inv_lambda;
};
void series_powers(SeriesPowers& out, const Scalars& sc, slong M, slong n, slong prec);

}  // namespace ccm_exact

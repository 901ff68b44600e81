// The model in ball arithmetic: its parameters as exact rationals, the derived
// scalars as balls, and the power series of lambda, psi and their powers.
//   lambda(x) = c sqrt(1 - 2x) - sig,  psi(x) = phi x + a lambda(x),
//   a = sig (K2 - gam).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exact/proof/ball.h"

namespace ccm_exact {

// The presets of the model: single, the program's built-in single-precision
// numbers (the parameters, K2's numerator 0.022400001 and square root of 12
// 3.4641016, pi 3.1415927), exactly as cc_model has them; decimal, the model
// as written (bet 0.99, G 1.001575, gam 2, S_bar 0.057, sig 0.004330127,
// K2 = 0.0224 / (sqrt(12) sig) and the true pi), each number exactly.
enum class Preset { single, decimal };

// The five basic parameters, exactly, and the preset whose constants K2 is
// made of (the one thing of a preset that no option replaces).
struct Parameters {
  Rational bet, G, gam, S_bar, sig;
  Preset preset = Preset::single;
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

// out = p, every parameter copied (and the preset).
void copy_parameters(Parameters& out, const Parameters& p);

// Sets the program's built-in parameters: its single-precision values, exactly.
//   bet = 0.9900000095367431640625 (bit pattern 0x3F7D70A4)
void builtin_parameters(Parameters& p);

// True when p holds exactly the built-in values, of the preset single.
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

// Sets m to a preset: its five parameters, its pi and the constants of K2.
//   set_preset(m, Preset::decimal): bet = 99/100, ..., pi exact
void set_preset(Model& m, Preset preset);

// The preset of that name ("single", "decimal"); false when there is none.
bool preset_of(std::string_view name, Preset* out);

// The name of the model's preset, as --model and the outputs write it.
//   model_name(Model()) == "single"
const char* model_name(const Model& m);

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

// The magnitudes the program works with: every derived scalar, the largest
// value exp(gam r) of exp(-gam x) on the interval and every coefficient is
// zero or between 2^-kMaxExponentBits and 2^kMaxExponentBits, about
// 10^-5050445 and 10^5050445. Beyond them the exact rationals that the
// outputs' decimals are worked out from would take megabytes each (and the
// exponents of a ball cannot be converted exactly at all from 2^2^62 on):
// such a model is refused, whatever the precision.
constexpr slong kMaxExponentBits = slong{1} << 24;

// An empty string when x is finite, its midpoint zero or within
// 2^-kMaxExponentBits to 2^kMaxExponentBits and its radius zero or within
// twice that room (a radius lies bits of precision below its midpoint); else
// one line that names x as `name` and says how large or small it is.
//   ("K3", about 10^(4.3e20)) -> "K3 is about 10^4.34e+20, beyond the range of
//   magnitudes of the program, 10^-5050445 to 10^5050445"
std::string magnitude_error(const std::string& name, arb_srcptr x);

// Computes the derived scalars (K2 with the constants of p.preset). Returns ok, retry when the sign
// of lambda(r) = min of lambda on [-r, r] is not decided at this precision, or invalid (with a line
// in *why) when lambda is not positive there, domain_error(p) is not empty, or a scalar or exp(gam
// r) is beyond the magnitudes of kMaxExponentBits (checked first: gam = 1e7 makes K3 about
// 10^(4e8)).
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
// go_on(), when given, is called before each power; when it returns false
// the powers are left unfinished and series_powers returns false (at order
// 500 with 500 terms they take some seconds).
struct SeriesPowers {
  std::vector<ArbPoly> psi;
  std::vector<ArbPoly> inv_lambda;
};
bool series_powers(SeriesPowers& out, const Scalars& sc, slong M, slong n, slong prec,
                   const std::function<bool()>& go_on = {});

}  // namespace ccm_exact

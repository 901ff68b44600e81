/*
 * Turns a model's five rational parameters into the balls and power series that the proof computes
 * with. A preset fills the parameters; the table kParameterFields then drives comparing, copying,
 * lookup by name and the domain check. model_scalars runs that check first, derives the constants
 * in an order where each uses earlier ones, and ends by deciding the sign of lambda at the right
 * end of the interval. Its Status separates a model that must be refused from a precision too low
 * to tell. The series functions take the finished Scalars without checking them again, so they
 * belong after a model_scalars that returned ok.
 */
#include "exact/proof/model.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "exact/proof/model_functions.h"
#include "model/parameters.h"

namespace ccm_exact {
namespace {

// The exact value of a finite single-precision number: f 2^e with an
// integer f of at most 24 bits.
void set_single(Rational& q, std::uint32_t bits) {
  // frexp leaves |f| in [0.5, 1), or 0 for zero, so f 2^24 is an integer that the cast keeps
  // exactly, and the value is that integer times 2^(e - 24). For 2.0: f = 0.5 and e = 2 give
  // 8388608 / 2^22.
  int e = 0;
  const double f = std::frexp(ccm::single_value(bits), &e);
  fmpq_set_si(q, static_cast<slong>(std::ldexp(f, 24)), 1);
  // The shift count is unsigned, so each sign of e - 24 needs its own call.
  if (e >= 24) {
    fmpq_mul_2exp(q, q, static_cast<ulong>(e - 24));
  } else {
    fmpq_div_2exp(q, q, static_cast<ulong>(24 - e));
  }
}

void set_single(arb_ptr x, std::uint32_t bits) {
  arb_set_d(x, ccm::single_value(bits));  // exact: a float is a double
}

}  // namespace

// Leaves p.preset as it was; set_preset sets it separately.
void builtin_parameters(Parameters& p) {
  set_single(p.bet, ccm::kBetBits);
  set_single(p.G, ccm::kGBits);
  set_single(p.gam, ccm::kGamBits);
  set_single(p.S_bar, ccm::kSBarBits);
  set_single(p.sig, ccm::kSigBits);
}

// Equal values are not enough: the preset also selects the constants of K2 in model_scalars, so a
// decimal model is not the built-in one whatever its numbers.
bool is_builtin(const Parameters& p) {
  if (p.preset != Preset::single) return false;
  Parameters b;
  builtin_parameters(b);
  for (const ParameterField& f : kParameterFields) {
    if (!fmpq_equal(p.*f.field, b.*f.field)) return false;
  }
  return true;
}

namespace {

// The domain checks return null for an accepted value and otherwise a string literal, which the
// caller must not free.
const char* positive_G(const fmpq* v) {
  return fmpq_sgn(v) > 0 ? nullptr : "G must be positive, so that K0 = bet G^(1 - gam) is defined";
}
const char* positive_gam(const fmpq* v) {
  return fmpq_sgn(v) > 0 ? nullptr
                         : "gam must be positive, so that 1 - phi = gam sig^2/S_bar^2 > 0";
}
// Either sign will do: S_bar enters the scalars only through squares.
const char* nonzero_S_bar(const fmpq* v) {
  return fmpq_is_zero(v) ? "S_bar must not be zero" : nullptr;
}
const char* nonzero_sig(const fmpq* v) {
  return fmpq_is_zero(v) ? "sig must not be zero" : nullptr;
}

}  // namespace

// A null domain means that any value is accepted, so the pointer must be tested or avoided before
// a call.
const ParameterField kParameterFields[5] = {
    {"bet", &Parameters::bet, nullptr},      {"G", &Parameters::G, positive_G},
    {"gam", &Parameters::gam, positive_gam}, {"S_bar", &Parameters::S_bar, nonzero_S_bar},
    {"sig", &Parameters::sig, nonzero_sig},
};

const ParameterField* parameter_field(std::string_view name) {
  for (const ParameterField& f : kParameterFields) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

void copy_parameters(Parameters& out, const Parameters& p) {
  for (const ParameterField& f : kParameterFields)
    fmpq_set(out.*f.field, p.*f.field);
  out.preset = p.preset;
}

void copy_model(Model& out, const Model& m) {
  copy_parameters(out.params, m.params);
  out.pi = m.pi;
}

void set_preset(Model& m, Preset preset) {
  m.params.preset = preset;
  if (preset == Preset::single) {
    builtin_parameters(m.params);
    m.pi = Pi::single;
    return;
  }
  // The model as written: 0.99, 1.001575, 2, 0.057 and 0.004330127.
  fmpq_set_si(m.params.bet, 99, 100);
  // fmpq_set_si reduces the fraction, here to 40063/40000, which keeps the canonical form that
  // fmpq_equal relies on.
  fmpq_set_si(m.params.G, 1001575, 1000000);
  fmpq_set_si(m.params.gam, 2, 1);
  fmpq_set_si(m.params.S_bar, 57, 1000);
  fmpq_set_si(m.params.sig, 4330127, 1000000000);
  m.pi = Pi::exact;
}

bool preset_of(std::string_view name, Preset* out) {
  if (name == "single") {
    *out = Preset::single;
  } else if (name == "decimal") {
    *out = Preset::decimal;
  } else {
    return false;
  }
  return true;
}

const char* model_name(const Model& m) {
  return m.params.preset == Preset::single ? "single" : "decimal";
}

// bet is left out because its domain pointer is null. The names listed here must stay in the
// table, since the lookup result is dereferenced untested.
std::string domain_error(const Parameters& p) {
  // The scales first: of several faults, the message names the first in this
  // order, as it always has.
  for (const char* name : {"S_bar", "sig", "gam", "G"}) {
    const ParameterField& f = *parameter_field(name);
    if (const char* error = f.domain(p.*f.field)) return error;
  }
  return "";
}

namespace {

bool exponent_within(const fmpz* e, slong limit) {
  return fmpz_cmp_si(e, limit) <= 0 && fmpz_cmp_si(e, -limit) >= 0;
}

}  // namespace

std::string magnitude_error(const std::string& name, arb_srcptr x) {
  const std::string range =
      ", beyond the range of magnitudes of the program, 10^-5050445 to 10^5050445";
  if (!arb_is_finite(x)) return name + " is not finite" + range;
  // A radius lies some bits of precision below its midpoint, or is the
  // ball's size where the midpoint is zero: it has twice the room.
  const fmpz* e = nullptr;
  // A zero midpoint or radius has no meaningful exponent, so it is skipped rather than compared.
  if (!arf_is_zero(arb_midref(x)) &&
      !exponent_within(ARF_EXPREF(arb_midref(x)), kMaxExponentBits)) {
    e = ARF_EXPREF(arb_midref(x));
  } else if (!mag_is_zero(arb_radref(x)) &&
             !exponent_within(MAG_EXPREF(arb_radref(x)), 2 * kMaxExponentBits)) {
    e = MAG_EXPREF(arb_radref(x));
  }
  if (e == nullptr) return "";
  char power[32];
  // The binary exponent times log10(2) is the decimal one: 1000 prints as 10^(301).
  std::snprintf(power, sizeof power, "%.3g", fmpz_get_d(e) * std::log10(2.0));
  return name + " is about 10^(" + power + ")" + range;
}

// On invalid, out may be partly filled and *why holds the reason; on retry *why is left alone and
// the caller needs a higher prec.
Status model_scalars(Scalars& out, const Parameters& p, Pi pi, std::string* why, slong prec) {
  const std::string error = domain_error(p);
  if (!error.empty()) {
    if (why != nullptr) *why = error;
    return Status::invalid;
  }
  arb_set_fmpq(out.bet, p.bet, prec);
  arb_set_fmpq(out.G, p.G, prec);
  arb_set_fmpq(out.gam, p.gam, prec);
  arb_set_fmpq(out.S_bar, p.S_bar, prec);
  arb_set_fmpq(out.sig, p.sig, prec);

  Ball t, u;
  // 1 - phi = gam sig^2 / S_bar^2; c = sqrt((1 - phi) / gam) from it directly,
  // not from phi, so that nothing cancels.
  arb_div(t, out.sig, out.S_bar, prec);
  arb_sqr(t, t, prec);
  arb_mul(u, out.gam, t, prec);  // 1 - phi
  arb_sub_ui(out.phi, u, 1, prec);
  arb_neg(out.phi, out.phi);
  // This makes c = |sig / S_bar|, about 0.07597 for the decimal preset.
  arb_div(out.c, u, out.gam, prec);
  arb_sqrt(out.c, out.c, prec);

  // K0 = bet G^(1 - gam)
  arb_sub_ui(t, out.gam, 1, prec);
  arb_neg(t, t);
  // Needs G > 0, checked above. The decimal preset gives 0.99 / 1.001575, about 0.98844.
  arb_pow(u, out.G, t, prec);
  arb_mul(out.K0, out.bet, u, prec);

  // K1 = (gam sig / S_bar)^2
  arb_mul(t, out.gam, out.sig, prec);
  arb_div(t, t, out.S_bar, prec);
  arb_sqr(out.K1, t, prec);

  // K2 = numerator / (sqrt(12) sig): the single-precision numerator and
  // root, or 0.0224 = 14/625 and the root of 12 itself.
  Ball num, den;
  if (p.preset == Preset::single) {
    set_single(num, ccm::kK2NumeratorBits);
    set_single(den, ccm::kSqrt12Bits);
  } else {
    arb_set_ui(num, 14);
    arb_div_ui(num, num, 625, prec);
    arb_sqrt_ui(den, 12, prec);
  }
  arb_mul(den, den, out.sig, prec);
  arb_div(out.K2, num, den, prec);

  // a = sig (K2 - gam); K3 = K0 exp(a^2 / 2)
  arb_sub(out.a, out.K2, out.gam, prec);
  arb_mul(out.a, out.a, out.sig, prec);
  arb_sqr(t, out.a, prec);
  arb_mul_2exp_si(t, t, -1);
  arb_exp(t, t, prec);
  // About 0.988446 for the decimal preset. The contraction needs |K3| < 1, but that is not tested
  // here.
  arb_mul(out.K3, out.K0, t, prec);

  // r = 1/4 exactly. The messages below spell it out as 0.25 and gam/4, so they must change with
  // it.
  arb_set_ui(out.r, 1);
  arb_mul_2exp_si(out.r, out.r, -2);

  // The magnitudes first: of a model beyond them every other number would
  // be as far out (K3 grows as exp(sig^2 gam^2 / 2)).
  arb_mul(t, out.gam, out.r, prec);
  arb_exp(t, t, prec);
  // The table holds pointers, not copies: t must keep exp(gam r) until the loop ends, and only
  // then is it reused for lambda(r).
  const std::pair<const char*, arb_srcptr> magnitudes[] = {
      {"phi", out.phi},
      {"c", out.c},
      {"K0", out.K0},
      {"K1", out.K1},
      {"K2", out.K2},
      {"K3", out.K3},
      {"exp(gam/4), the largest value of exp(-gam x) on [-0.25, 0.25],", t},
  };
  for (const auto& [name, x] : magnitudes) {
    if (std::string beyond = magnitude_error(name, x); !beyond.empty()) {
      if (why != nullptr) *why = beyond;
      return Status::invalid;
    }
  }

  if (pi == Pi::single) {
    set_single(out.pi, ccm::kPiBits);
  } else {
    arb_const_pi(out.pi, prec);
  }

  // lambda decreases on [-r, r] (c > 0): its least value is lambda(r).
  arb_one(t);
  arb_submul_ui(t, out.r, 2, prec);
  arb_sqrt(t, t, prec);
  arb_mul(t, t, out.c, prec);
  arb_sub(t, t, out.sig, prec);
  // Each test holds only if the whole ball lies on its side of zero. The decimal preset gives
  // about 0.0494.
  if (arb_is_positive(t)) return Status::ok;
  if (arb_is_nonpositive(t)) {
    if (why != nullptr) {
      char* s = arb_get_str(t, 6, 0);
      *why = std::string(
                 "lambda(x) = c sqrt(1 - 2x) - sig must be positive on [-0.25, 0.25]; "
                 "lambda(0.25) = ") +
             s;
      flint_free(s);
    }
    return Status::invalid;
  }
  // The ball reaches both sides of zero. The true value |sig / S_bar| / sqrt(2) - sig is never
  // zero for nonzero rational parameters, as sqrt(2) is irrational, so enough precision decides
  // it.
  return Status::retry;
}

void lambda_series(ArbPoly& out, const Scalars& sc, slong n, slong prec) {
  Ball zero;
  model_lambda(out, static_cast<arb_srcptr>(zero), n, sc, prec);
}

void psi_series(ArbPoly& out, const Scalars& sc, slong n, slong prec) {
  Ball zero;
  ArbPoly lambda;
  model_lambda(lambda, static_cast<arb_srcptr>(zero), n, sc, prec);
  model_psi(out, lambda, static_cast<arb_srcptr>(zero), n, sc, prec);
}

// Fills psi[s] = psi^s for s up to 2M + 1 and inv_lambda[m] = lambda^-(2m + 1) for m up to M, all
// cut to n terms. M = 2 gives psi^0 to psi^5 and lambda^-1, lambda^-3, lambda^-5. An empty go_on
// means no interruption; when it returns false, out is left incomplete and must not be used.
bool series_powers(SeriesPowers& out, const Scalars& sc, slong M, slong n, slong prec,
                   const std::function<bool()>& go_on) {
  ArbPoly psi, lambda, inv2;
  psi_series(psi, sc, n, prec);
  lambda_series(lambda, sc, n, prec);

  out.psi.clear();
  out.psi.resize(2 * M + 2);
  arb_poly_one(out.psi[0]);
  for (slong s = 1; s <= 2 * M + 1; ++s) {
    if (go_on && !go_on()) return false;
    arb_poly_mullow(out.psi[s], out.psi[s - 1], psi, n, prec);
  }

  out.inv_lambda.clear();
  out.inv_lambda.resize(M + 1);
  // The inverse needs a constant term whose ball excludes zero.
  arb_poly_inv_series(out.inv_lambda[0], lambda, n, prec);
  arb_poly_mullow(inv2, out.inv_lambda[0], out.inv_lambda[0], n, prec);
  for (slong m = 1; m <= M; ++m) {
    if (go_on && !go_on()) return false;
    arb_poly_mullow(out.inv_lambda[m], out.inv_lambda[m - 1], inv2, n, prec);
  }
  return true;
}

}  // namespace ccm_exact

#include "exact/output/decimal_text.h"

#include <mpfr.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "exact/proof/decimal.h"
#include "exact/proof/model.h"

namespace ccm_exact {

namespace {

// digits[0] '.' digits[1..] 'e' exponent, from mpfr_get_str's digits and
// exponent (value = 0.DIGITS 10^exp).
std::string scientific(const char* digits, mpfr_exp_t exp) {
  std::string s = digits;
  std::string sign;
  if (!s.empty() && s[0] == '-') {
    sign = "-";
    s.erase(0, 1);
  }
  std::string out = sign;
  out += s.substr(0, 1);
  if (s.size() > 1) {
    out += '.';
    out += s.substr(1);
  }
  const long e = static_cast<long>(exp) - 1;
  char buf[32];
  std::snprintf(buf, sizeof buf, "e%c%02ld", e < 0 ? '-' : '+', e < 0 ? -e : e);
  return out + buf;
}

// True when x's exponent is beyond what the program's numbers have (see
// kMaxExponentBits), where an exact conversion would take megabytes.
bool far_out(const arf_struct* x) {
  Ball b;
  arf_set(arb_midref(b.get()), x);
  return !magnitude_error("", b).empty();
}

// An arf rounded to d significant decimal digits in the given direction.
// Beyond the program's magnitudes (which the solvers refuse) without an
// exact conversion: the nearest value as Arb writes it, or "inf" as an
// upper bound.
std::string arf_digits(const arf_struct* x, slong d, mpfr_rnd_t rnd) {
  if (arf_is_zero(x)) return "0";
  if (!arf_is_finite(x) || far_out(x)) {
    if (rnd == MPFR_RNDU || !arf_is_finite(x)) return "inf";
    Ball b;
    arf_set(arb_midref(b.get()), x);
    char* text = arb_get_str(b, d, ARB_STR_NO_RADIUS);
    std::string out = text;
    flint_free(text);
    return out;
  }
  mpfr_t m;
  mpfr_init2(m, arf_bits(x) < 2 ? 2 : arf_bits(x));
  arf_get_mpfr(m, x, MPFR_RNDN);  // exact: enough bits
  mpfr_exp_t exp = 0;
  char* digits = mpfr_get_str(nullptr, &exp, 10, static_cast<std::size_t>(d), m, rnd);
  std::string out = scientific(digits, exp);
  mpfr_free_str(digits);
  mpfr_clear(m);
  return out;
}

// True when q is the simplest fraction (the least denominator) that
// rounds to `text`, d.ddd...e+XX with its n significant digits: the
// fraction of least denominator in [L - u/2, L + u/2], u the unit of its
// last digit.
bool simplest_in(const Rational& q, const std::string& text) {
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return false;
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (text[i] != '.') digits += text[i];
  const long exponent = std::strtol(text.c_str() + e + 1, nullptr, 10);
  const slong n = static_cast<slong>(digits.size()) - (digits[0] == '-' ? 1 : 0);
  Rational L, unit, lo, hi, simplest;
  Integer mantissa;
  fmpz_set_str(mantissa, digits.c_str(), 10);
  power_of_ten(unit, exponent - (n - 1));
  fmpq_set_fmpz(L, mantissa);
  fmpq_mul(L, L, unit);
  fmpq_div_2exp(unit, unit, 1);
  fmpq_sub(lo, L, unit);
  fmpq_add(hi, L, unit);
  fmpq_simplest_between(simplest, lo, hi);
  return fmpq_equal(simplest, q) != 0;
}

// q, which has no finite decimal, to 30 significant digits, or to more
// where a simpler fraction than q also rounds to those: then the text tells
// q apart from every other fraction (it is the simplest one that rounds to
// the text), and two sets of a sweep never share a label. The digits grow
// by an eighth at a time up to where q is surely the simplest (its
// interval narrower than 1/den^2), and on from there, as the balls of
// finite precision may round a last digit the other way.
std::string rounded_decimal(const Rational& q) {
  constexpr slong kDigits = 30;
  // floor(log10 |q|) + 1 + 2 log10(den) + 1 digits make u/2 < 1/den^2.
  const double log_den = static_cast<double>(fmpz_bits(fmpq_denref(q.get()))) * std::log10(2.0);
  const double log_q = (static_cast<double>(fmpz_bits(fmpq_numref(q.get()))) -
                        static_cast<double>(fmpz_bits(fmpq_denref(q.get())))) *
                       std::log10(2.0);
  const slong sure = static_cast<slong>(std::ceil(std::max(0.0, log_q) + 2 * log_den)) + 3;
  for (slong d = kDigits;; d = d < sure ? std::min(sure, d + std::max<slong>(1, d / 8)) : d + 1) {
    Ball x;
    arb_set_fmpq(x, q,
                 d == kDigits ? 128 : static_cast<slong>(3.33 * static_cast<double>(d)) + 128);
    std::string text = format_value(x, d);
    if (!magnitude_error("", x).empty() || d > 4 * sure + kDigits || simplest_in(q, text)) {
      return text;
    }
  }
}

}  // namespace

std::string format_value(arb_srcptr x, slong d) {
  return arf_digits(arb_midref(x), d < 1 ? 1 : d, MPFR_RNDN);
}

std::string format_radius(arb_srcptr x) {
  Float r;
  arf_set_mag(r, arb_radref(x));
  return arf_digits(r, 2, MPFR_RNDU);
}

std::string format_bound(const Rational& q) {
  Ball b;
  Float up;
  arb_set_fmpq(b, q, 64);
  arb_get_abs_ubound_arf(up, b, 64);
  return arf_digits(up, 2, MPFR_RNDU);
}

Enclosure format_enclosure(arb_srcptr x, slong d) {
  Enclosure out;
  out.value = format_value(x, d);
  // Beyond the program's magnitudes no exact distance: a radius that holds
  // everything.
  if (!magnitude_error("", x).empty()) {
    out.radius = "inf";
    return out;
  }
  // |value - mid| + rad, exactly, then rounded up.
  Rational value, distance;
  if (!parse_decimal(out.value, value)) fmpq_zero(value);  // "0" parses; nothing else fails
  farthest_distance(distance, value, x);
  out.radius = format_bound(distance);
  return out;
}

std::string exact_decimal(const Rational& q) {
  Integer den, twos, fives, num, pow10;
  fmpz_set(den, fmpq_denref(q.get()));
  slong a = 0, b = 0;
  while (fmpz_is_even(den)) {
    fmpz_fdiv_q_2exp(den, den, 1);
    ++a;
  }
  while (fmpz_divisible_si(den, 5)) {
    fmpz_divexact_si(den, den, 5);
    ++b;
  }
  if (!fmpz_is_one(den)) return rounded_decimal(q);
  // q = num / 10^k with k = max(a, b).
  const slong k = a > b ? a : b;
  fmpz_set_ui(pow10, 10);
  fmpz_pow_ui(pow10, pow10, static_cast<ulong>(k));
  fmpz_mul(num, fmpq_numref(q.get()), pow10);
  fmpz_divexact(num, num, fmpq_denref(q.get()));
  const bool negative = fmpz_sgn(num) < 0;
  fmpz_abs(num, num);
  char* s = fmpz_get_str(nullptr, 10, num);
  const std::string digits = s;
  flint_free(s);
  // The integer part (at least "0"), then k decimals.
  const std::size_t decimals = static_cast<std::size_t>(k);
  const std::size_t padded = digits.size() > decimals ? digits.size() : decimals + 1;
  const std::string all = std::string(padded - digits.size(), '0') + digits;
  std::string out = negative ? "-" : "";
  out.append(all, 0, padded - decimals);
  if (decimals > 0) {
    out += '.';
    out.append(all, padded - decimals, decimals);
  }
  return out;
}

std::string short_decimal(const Rational& q, bool* single) {
  std::string exact = exact_decimal(q);
  const float f = static_cast<float>(fmpq_get_d(q));
  if (!std::isfinite(f)) return exact;
  Rational back;
  {
    Float a;
    arf_set_d(a, static_cast<double>(f));
    arf_get_fmpq(back, a);
  }
  if (!fmpq_equal(back, q)) return exact;
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  if (ec != std::errc{}) return exact;
  std::string shortest(buf, end);
  if (shortest.size() >= exact.size()) return exact;
  *single = true;
  return shortest;
}

std::string upper_bound_text(arb_srcptr b) {
  Float f;
  arb_get_abs_ubound_arf(f, b, 53);
  Ball r;
  arb_add_error_arf(r, f);
  return format_radius(r);
}

}  // namespace ccm_exact

/*
 * Turns balls and exact rationals into decimal text, and assembles that text into the report, the
 * CSV table and the title line. Scientific notation comes from MPFR's digit strings, with values
 * rounded to nearest and bounds rounded up, so that a printed radius is never too small. Rationals
 * that terminate in base 10 are expanded exactly by integer arithmetic instead. The functions
 * share no state and write to no stream: each returns a string or a pair of them, and the caller
 * decides where it goes.
 */
#include "exact/report.h"

#include <mpfr.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "exact/decimal.h"
#include "exact/printed.h"

namespace ccm_exact {

namespace {

// digits[0] '.' digits[1..] 'e' exponent, from mpfr_get_str's digits and
// exponent (value = 0.DIGITS 10^exp).
std::string scientific(const char* digits, mpfr_exp_t exp) {
  // The sign is set aside first, so that the point lands after the first digit and not after the
  // minus.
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
  // MPFR puts the point before the first digit, hence one less here: digits "85007" with exp 2
  // give "8.5007e+01".
  const long e = static_cast<long>(exp) - 1;
  char buf[32];
  std::snprintf(buf, sizeof buf, "e%c%02ld", e < 0 ? '-' : '+', e < 0 ? -e : e);
  return out + buf;
}

// An arf rounded to d significant decimal digits in the given direction.
std::string arf_digits(const arf_struct* x, slong d, mpfr_rnd_t rnd) {
  // An exact ball has radius zero, so format_radius gives "0" for it through this line.
  if (arf_is_zero(x)) return "0";
  mpfr_t m;
  // m gets as many bits as x has, so the only rounding is the one in mpfr_get_str, in direction
  // rnd. A rounding to nearest before it could pull an upper bound below x.
  mpfr_init2(m, arf_bits(x) < 2 ? 2 : arf_bits(x));
  arf_get_mpfr(m, x, MPFR_RNDN);  // exact: enough bits
  mpfr_exp_t exp = 0;
  // Given a null buffer MPFR allocates the string, so it goes back through mpfr_free_str once it
  // has been copied.
  char* digits = mpfr_get_str(nullptr, &exp, 10, static_cast<std::size_t>(d), m, rnd);
  std::string out = scientific(digits, exp);
  mpfr_free_str(digits);
  mpfr_clear(m);
  return out;
}

}  // namespace

std::string format_value(arb_srcptr x, slong d) {
  // Zero digits would tell MPFR to choose the count itself. Callers can pass 0, since
  // certified_digits returns it when no digit holds, and then get one digit.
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
  // Each step errs upwards: the ball encloses q, its bound lies at or above |q|, and the two
  // digits are rounded up again.
  arb_set_fmpq(b, q, 64);
  arb_get_abs_ubound_arf(up, b, 64);
  return arf_digits(up, 2, MPFR_RNDU);
}

Enclosure format_enclosure(arb_srcptr x, slong d) {
  Enclosure out;
  out.value = format_value(x, d);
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
  // In lowest terms, a fraction terminates in base 10 exactly when its denominator has no prime
  // factors but 2 and 5. Both are stripped and counted, and whatever is left decides.
  while (fmpz_is_even(den)) {
    fmpz_fdiv_q_2exp(den, den, 1);
    ++a;
  }
  while (fmpz_divisible_si(den, 5)) {
    fmpz_divexact_si(den, den, 5);
    ++b;
  }
  // For 1/3 a 3 is left. 128 bits carry about 38 digits, enough for the 30 written, here in
  // scientific form.
  if (!fmpz_is_one(den)) {
    Ball x;
    arb_set_fmpq(x, q, 128);
    return format_value(x, 30);
  }
  // q = num / 10^k with k = max(a, b).
  const slong k = a > b ? a : b;
  fmpz_set_ui(pow10, 10);
  fmpz_pow_ui(pow10, pow10, static_cast<ulong>(k));
  fmpz_mul(num, fmpq_numref(q.get()), pow10);
  // The division leaves no remainder, as the denominator 2^a 5^b divides 10^k. For 1/400, a = 4
  // and b = 2 give k = 4 and num = 10000 / 400 = 25.
  fmpz_divexact(num, num, fmpq_denref(q.get()));
  const bool negative = fmpz_sgn(num) < 0;
  fmpz_abs(num, num);
  char* s = fmpz_get_str(nullptr, 10, num);
  const std::string digits = s;
  flint_free(s);
  // The integer part (at least "0"), then k decimals.
  const std::size_t decimals = static_cast<std::size_t>(k);
  // Zeros are padded in front until one digit precedes the point: "25" with 4 decimals becomes
  // "00025", split into "0" and "0025".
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
  // An infinity has no rational value to compare with q.
  if (!std::isfinite(f)) return exact;
  Rational back;
  {
    Float a;
    arf_set_d(a, static_cast<double>(f));
    arf_get_fmpq(back, a);
  }
  // Only equality with q counts: a value that the float merely approximates keeps its exact text.
  if (!fmpq_equal(back, q)) return exact;
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  if (ec != std::errc{}) return exact;
  std::string shortest(buf, end);
  // Floats such as 2 or 0.25 are already as short exactly, so they leave *single alone and do not
  // call for the note in model_title.
  if (shortest.size() >= exact.size()) return exact;
  *single = true;
  return shortest;
}

std::string short_title(const std::string& text, int digits, std::size_t max_chars) {
  constexpr std::size_t kLongNumber = 20;
  const auto digit = [&](std::size_t i) {
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
  };
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // A number starts with a digit, or a point before one, not inside a word.
    const bool starts = (digit(i) || (text[i] == '.' && digit(i + 1))) &&
                        (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) ||
                                     text[i - 1] == '_' || text[i - 1] == '.'));
    // The digit in "K3" follows a letter, so it is copied as text and never rounded.
    if (!starts) {
      out += text[i++];
      continue;
    }
    std::size_t j = i;
    std::size_t significant = 0;
    bool leading = true;
    // Zeros before the first nonzero digit are not significant, later ones are: 0.0250 counts
    // three.
    for (; digit(j) || text[j] == '.'; ++j) {
      if (text[j] == '.') continue;
      if (text[j] != '0') leading = false;
      if (!leading) ++significant;
    }
    // An e belongs to the number only when a digit, or a sign and a digit, follows. The step of 2
    // passes the e and the character after it.
    if ((j < text.size() && (text[j] == 'e' || text[j] == 'E')) &&
        (digit(j + 1) || ((text[j + 1] == '-' || text[j + 1] == '+') && digit(j + 2)))) {
      j += 2;
      while (digit(j))
        ++j;
    }
    const std::string number = text.substr(i, j - i);
    Rational q;
    // The length test catches long numbers with few significant digits, such as
    // 0.00000000000000000001. A run that parse_decimal rejects is copied unchanged.
    if ((significant > static_cast<std::size_t>(digits) || number.size() > kLongNumber) &&
        parse_decimal(number, q)) {
      Ball b;
      // A decimal digit takes about 3.33 bits, so 4 for each and 64 more leave room to spare.
      arb_set_fmpq(b, q, 4 * static_cast<slong>(digits) + 64);
      std::string s = format_value(b, digits);
      // Trailing zeros of the mantissa say nothing here.
      const std::size_t e = s.find('e');
      std::string mantissa = s.substr(0, e), exponent = e == std::string::npos ? "" : s.substr(e);
      // Without a point the zeros would be part of the integer, so they stay.
      if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0')
          mantissa.pop_back();
        if (mantissa.back() == '.') mantissa.pop_back();
      }
      if (exponent.size() > 2 && exponent[1] == '+') exponent.erase(1, 1);
      // Leading zeros go but one digit stays: "e05" becomes "e5", "e-05" becomes "e-5", and "e00"
      // becomes "e0", which is then dropped.
      while (exponent.size() > 2 && exponent[exponent[1] == '-' ? 2 : 1] == '0' &&
             exponent.size() > (exponent[1] == '-' ? 3u : 2u)) {
        exponent.erase(exponent[1] == '-' ? 2 : 1, 1);
      }
      if (exponent == "e0") exponent.clear();
      out += mantissa + exponent;
    } else {
      out += number;
    }
    i = j;
  }
  if (out.size() > max_chars) out = out.substr(0, max_chars - 3) + "...";
  return out;
}

std::string model_title(const Options& opt) {
  // One flag serves all five calls: short_decimal sets it but never clears it, so a single
  // shortened value is enough for the note.
  bool single = false;
  std::string out = "bet=" + short_decimal(opt.params.bet, &single);
  out += " G=" + short_decimal(opt.params.G, &single);
  out += " gam=" + short_decimal(opt.params.gam, &single);
  out += " S_bar=" + short_decimal(opt.params.S_bar, &single);
  out += " sig=" + short_decimal(opt.params.sig, &single);
  if (single) out += " (single-precision values)";
  out += ", N=" + std::to_string(opt.order) + ", M=" + std::to_string(opt.terms);
  out += opt.pi == Pi::single ? ", single-precision pi" : ", true pi";
  return out;
}

std::string parameters_text(const Options& opt, const Scalars& sc) {
  std::string out;
  auto line = [&out](const std::string& s) { out += s + "\n"; };
  // Prints no more digits than the ball certifies, nor more than were asked for.
  auto scalar = [&](const char* name, arb_srcptr x) {
    const slong d = certified_digits(x);
    line(std::string("  ") + name + format_value(x, d < opt.digits ? d : opt.digits));
  };
  line("Basic parameters (exact):");
  line("  bet   = " + exact_decimal(opt.params.bet));
  line("  G     = " + exact_decimal(opt.params.G));
  line("  gam   = " + exact_decimal(opt.params.gam));
  line("  S_bar = " + exact_decimal(opt.params.S_bar));
  line("  sig   = " + exact_decimal(opt.params.sig));
  line("Derived parameters:");
  scalar("phi   = ", sc.phi);
  scalar("c     = ", sc.c);
  scalar("K0    = ", sc.K0);
  scalar("K1    = ", sc.K1);
  scalar("K2    = ", sc.K2);
  scalar("K3    = ", sc.K3);
  return out;
}

std::string report_text(const Options& opt, const Solution& sol,
                        const std::vector<Rational>& printed) {
  const Scalars& sc = sol.sc;
  std::string out;
  auto line = [&out](const std::string& s) { out += s + "\n"; };
  line("Certified Taylor coefficients of the model, in ball arithmetic");
  line("");
  out += parameters_text(opt, sc);
  line("Order " + std::to_string(opt.order) + ", series terms m = 0.." + std::to_string(opt.terms) +
       ", r = 0.25, interval -0.25 < x < 0.25");
  line(opt.pi == Pi::single ? "pi of the density: 3.1415927410125732421875 (single precision)"
                            : "pi of the density: the true pi");
  line("Precision needed: " + std::to_string(sol.prec) + " bits for " + std::to_string(opt.digits) +
       " digits of every coefficient");
  line("");

  // Columns: order, value, radius, then printed and digits if there are any.
  const std::size_t width = static_cast<std::size_t>(opt.digits) + 7;
  auto left = [](std::string s, std::size_t w) {
    return s.size() < w ? s.append(w - s.size(), ' ') : s;
  };
  auto right = [](const std::string& s, std::size_t w) {
    return s.size() < w ? std::string(w - s.size(), ' ') + s : s;
  };
  std::string head = "order  " + left("value", width) + "  radius";
  if (!printed.empty()) head += "    printed           digits";
  line(head);
  for (slong k = 0; k < sol.U.size(); ++k) {
    const Enclosure e = format_enclosure(sol.U[k], opt.digits);
    std::string row = right(std::to_string(k), 5) + "  " + right(e.value, width) + "  " + e.radius;
    if (static_cast<std::size_t>(k) < printed.size()) {
      // Order, value and a radius like "4.1e-24" fill width + 16 places, so padding to width + 17
      // keeps the next columns aligned when the radius has a three-digit exponent.
      row =
          left(row, width + 17) + "  " + right(kPrinted[k], 16) + "  " +
          right(std::to_string(printed_digits(printed[static_cast<std::size_t>(k)], sol.U[k])), 6);
    }
    line(row);
  }
  return out;
}

std::string csv_text(const Solution& sol, const std::vector<Rational>& printed) {
  std::string out = "order,value,radius,printed,printed_digits\n";
  for (slong k = 0; k < sol.U.size(); ++k) {
    // Unlike the report, each value here has all its certified digits, so lengths differ from row
    // to row.
    const Enclosure e = format_enclosure(sol.U[k], certified_digits(sol.U[k]));
    out += std::to_string(k) + "," + e.value + "," + e.radius + ",";
    if (static_cast<std::size_t>(k) < printed.size()) {
      out += std::string(kPrinted[k]) + "," +
             std::to_string(printed_digits(printed[static_cast<std::size_t>(k)], sol.U[k]));
    } else {
      // With the comma after the radius this leaves two empty fields, so the row still has five.
      out += ",";
    }
    out += "\n";
  }
  return out;
}

}  // namespace ccm_exact

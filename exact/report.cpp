#include "exact/report.h"

#include <mpfr.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ccm_exact {

// cc_model's output never changes: these are its 51 coefficient fields.
const char* const kPrinted[kPrintedCount] = {
    "0.8488223934E+02", "-.2259527146E+02", "-.4907309512E+01", "0.9209815461E+02",
    "0.1745210892E+02", "0.2307597637E+03", "0.1374818865E+03", "-.4148396124E+04",
    "0.2980551916E+05", "-.1062193170E+05", "-.6810520541E+06", "0.1466600389E+07",
    "0.8862578158E+07", "-.4023959062E+08", "-.1105506152E+09", "0.6790696538E+09",
    "0.1376637878E+10", "-.8950741427E+10", "-.1487234154E+11", "0.1290734405E+12",
    "-.2713270916E+11", "0.4576828958E+12", "0.9091339118E+12", "-.3128842007E+13",
    "-.5163898304E+13", "-.2210624309E+13", "0.2012144978E+14", "0.7720919577E+13",
    "0.3324894354E+14", "0.9199172817E+14", "-.4136673774E+14", "-.1016221623E+16",
    "-.2369841980E+15", "0.1230198458E+16", "0.1640970188E+17", "-.2563978951E+17",
    "0.1923185604E+15", "-.5170572130E+17", "-.2623480556E+17", "0.2862900737E+17",
    "0.4311815126E+18", "-.1029322429E+19", "0.1105727288E+19", "-.3950293447E+19",
    "0.7236566226E+19", "-.6756831401E+19", "0.4857189133E+19", "0.1376677696E+21",
    "0.1804515032E+21", "0.4489436787E+21", "-.7692255780E+21",
};

namespace {

// An owner of an fmpz, for the exact arithmetic below.
class Integer {
 public:
  Integer() { fmpz_init(v_); }
  ~Integer() { fmpz_clear(v_); }
  Integer(const Integer&) = delete;
  Integer& operator=(const Integer&) = delete;
  operator fmpz*() { return v_; }

 private:
  fmpz_t v_;
};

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

// An arf rounded to d significant decimal digits in the given direction.
std::string arf_digits(const arf_struct* x, slong d, mpfr_rnd_t rnd) {
  if (arf_is_zero(x)) return "0";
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

}  // namespace

bool parse_printed(const std::string& text, Rational& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  } else if (i < text.size() && text[i] == '0') {
    ++i;
  }
  if (i >= text.size() || text[i] != '.') return false;
  ++i;
  std::string digits;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9')
    digits += text[i++];
  if (digits.empty()) return false;
  long exponent = 0;
  if (i < text.size()) {
    if (text[i] != 'E' || i + 4 != text.size()) return false;
    if (text[i + 1] != '+' && text[i + 1] != '-') return false;
    if (text[i + 2] < '0' || text[i + 2] > '9' || text[i + 3] < '0' || text[i + 3] > '9') {
      return false;
    }
    exponent = (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
    if (text[i + 1] == '-') exponent = -exponent;
  }
  // value = 0.digits 10^exponent = digits 10^(exponent - #digits)
  exponent -= static_cast<long>(digits.size());
  Integer num, pow10;
  fmpz_set_str(num, digits.c_str(), 10);
  if (negative) fmpz_neg(num, num);
  fmpz_set_ui(pow10, 10);
  fmpz_pow_ui(pow10, pow10, static_cast<ulong>(std::labs(exponent)));
  if (exponent >= 0) {
    fmpz_mul(num, num, pow10);
    fmpq_set_fmpz(out, num);
  } else {
    fmpq_set_fmpz_frac(out, num, pow10);
  }
  return true;
}

int printed_digits(const Rational& p, arb_srcptr u) {
  if (arb_contains_zero(u)) return 0;
  if ((fmpq_sgn(p) > 0) != arb_is_positive(u)) return 0;

  // E = floor(log10 L) for the least magnitude L in the ball: the bound
  // below is then no larger than for any u in the ball.
  Rational least, power, mid, rad, err, bound;
  {
    arf_t l;
    arf_init(l);
    arb_get_abs_lbound_arf(l, u, 2 * arb_bits(u) + 64);
    arf_get_fmpq(least, l);
    arf_clear(l);
  }
  auto pow10 = [](Rational& q, long e) {
    fmpz_t t;
    fmpz_init_set_ui(t, 10);
    fmpz_pow_ui(t, t, static_cast<ulong>(std::labs(e)));
    fmpq_set_fmpz(q, t);
    if (e < 0) fmpq_inv(q, q);
    fmpz_clear(t);
  };
  long E = static_cast<long>(std::floor(std::log10(std::fabs(fmpq_get_d(least)))));
  pow10(power, E);
  while (fmpq_cmp(power, least) > 0)
    pow10(power, --E);
  pow10(power, E + 1);
  while (fmpq_cmp(power, least) <= 0)
    pow10(power, ++E + 1);

  // The largest |p - u| over the ball: |p - mid| + rad, exactly.
  arf_get_fmpq(mid, arb_midref(u));
  {
    arf_t r;
    arf_init(r);
    arf_set_mag(r, arb_radref(u));
    arf_get_fmpq(rad, r);
    arf_clear(r);
  }
  fmpq_sub(err, p, mid);
  fmpq_abs(err, err);
  fmpq_add(err, err, rad);

  for (int d = 10; d >= 1; --d) {
    pow10(bound, E - d + 1);
    fmpq_div_2exp(bound, bound, 1);
    if (fmpq_cmp(err, bound) <= 0) return d;
  }
  return 0;
}

std::string format_value(arb_srcptr x, slong d) {
  return arf_digits(arb_midref(x), d < 1 ? 1 : d, MPFR_RNDN);
}

std::string format_radius(arb_srcptr x) {
  arf_t r;
  arf_init(r);
  arf_set_mag(r, arb_radref(x));
  std::string out = arf_digits(r, 2, MPFR_RNDU);
  arf_clear(r);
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
    arf_t a;
    arf_init(a);
    arf_set_d(a, static_cast<double>(f));
    arf_get_fmpq(back, a);
    arf_clear(a);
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

std::string model_title(const Options& opt) {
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

std::string report_text(const Options& opt, const Solution& sol,
                        const std::vector<Rational>& printed) {
  const Scalars& sc = sol.sc;
  std::string out;
  auto line = [&out](const std::string& s) { out += s + "\n"; };
  auto scalar = [&](const char* name, arb_srcptr x) {
    const slong d = certified_digits(x);
    line(std::string("  ") + name + format_value(x, d < opt.digits ? d : opt.digits));
  };
  line("Certified Taylor coefficients of the model, in ball arithmetic");
  line("");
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
    std::string row = right(std::to_string(k), 5) + "  " +
                      right(format_value(sol.U[k], opt.digits), width) + "  " +
                      format_radius(sol.U[k]);
    if (static_cast<std::size_t>(k) < printed.size()) {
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
    out += std::to_string(k) + "," + format_value(sol.U[k], certified_digits(sol.U[k])) + "," +
           format_radius(sol.U[k]) + ",";
    if (static_cast<std::size_t>(k) < printed.size()) {
      out += std::string(kPrinted[k]) + "," +
             std::to_string(printed_digits(printed[static_cast<std::size_t>(k)], sol.U[k]));
    } else {
      out += ",";
    }
    out += "\n";
  }
  return out;
}

}  // namespace ccm_exact

/*
 * Holds a fixed table of coefficient texts, turns it into exact rationals or doubles, and counts
 * how many significant digits of a printed value agree with a certified ball. Both conversions
 * keep the table's order, so entry k of a result belongs to kPrinted[k]. The digit count compares
 * exact rationals and takes the worst case over the ball; a double serves only for the first guess
 * of a decimal exponent.
 */
#include "exact/output/printed.h"

#include <cmath>
#include <cstdlib>

#include "exact/proof/decimal.h"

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

bool printed_applies(const Parameters& p, slong order, slong terms) {
  return is_builtin(p) && order == 50 && terms == 80;
}

bool parse_printed(const std::string& text, Rational& out) {
  // The field's shape: a sign or a leading 0, the point, digits, and an
  // optional E[+-]xx; parse_decimal then gives its value.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '0')) ++i;
  if (i >= text.size() || text[i] != '.') return false;
  ++i;
  const std::size_t first = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9')
    ++i;
  if (i == first) return false;
  if (i < text.size()) {
    // The exponent must be the last four characters, so this test both rejects trailing text and
    // makes the reads at i + 1 to i + 3 valid.
    if (text[i] != 'E' || i + 4 != text.size()) return false;
    if (text[i + 1] != '+' && text[i + 1] != '-') return false;
    if (text[i + 2] < '0' || text[i + 2] > '9' || text[i + 3] < '0' || text[i + 3] > '9') {
      return false;
    }
  }
  return parse_decimal(text, out);
}

std::vector<Rational> printed_values() {
  std::vector<Rational> out(kPrintedCount);
  for (slong k = 0; k < kPrintedCount; ++k)
    parse_printed(kPrinted[k], out[static_cast<std::size_t>(k)]);
  return out;
}

std::vector<double> printed_doubles() {
  std::vector<double> out;
  for (slong k = 0; k < kPrintedCount; ++k)
    out.push_back(std::strtod(kPrinted[k], nullptr));
  return out;
}

int printed_digits(const Rational& p, arb_srcptr u) {
  // A ball that holds zero has no leading digit to count from; past this test u has one sign.
  if (arb_contains_zero(u)) return 0;
  if ((fmpq_sgn(p) > 0) != arb_is_positive(u)) return 0;

  // E = floor(log10 L) for the least magnitude L in the ball: the bound
  // below is then no larger than for any u in the ball.
  Rational least, power, err, bound;
  {
    Float l;
    arb_get_abs_lbound_arf(l, u, 2 * arb_bits(u) + 64);
    arf_get_fmpq(least, l);
  }
  long E = static_cast<long>(std::floor(std::log10(std::fabs(fmpq_get_d(least)))));
  // The logarithm of a rounded double can miss near a power of ten, so exact comparisons move E
  // until 10^E <= least < 10^(E+1).
  power_of_ten(power, E);
  while (fmpq_cmp(power, least) > 0)
    power_of_ten(power, --E);
  power_of_ten(power, E + 1);
  while (fmpq_cmp(power, least) <= 0)
    power_of_ten(power, ++E + 1);

  // The largest |p - u| over the ball.
  farthest_distance(err, p, u);

  // The bound grows tenfold as d falls, so the first d that fits is the largest. With p =
  // 84.88223934 and u near 85.007, E is 1 and err about 0.125: d = 3 allows 0.05 and fails, d = 2
  // allows 0.5 and is returned.
  for (int d = 10; d >= 1; --d) {
    power_of_ten(bound, E - d + 1);
    fmpq_div_2exp(bound, bound, 1);
    if (fmpq_cmp(err, bound) <= 0) return d;
  }
  return 0;
}

}  // namespace ccm_exact

/*
 * Turns decimal text into exact rationals in one left-to-right scan. The digits on both sides of
 * the point are gathered into one integer, while a power of ten tracks the point and the e part;
 * the value is their product. The output is written only after every check has passed, so a
 * refused text leaves it unchanged.
 */
#include "exact/proof/decimal.h"

#include <cctype>

namespace ccm_exact {
namespace {

// The cast matters: std::isdigit is undefined for negative char values.
bool is_digit(char ch) {
  return std::isdigit(static_cast<unsigned char>(ch)) != 0;
}

}  // namespace

bool parse_decimal(const std::string& text, Rational& out, std::string* why) {
  const auto refuse = [&](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  const std::string malformed = "not a decimal number";
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  slong exponent = 0;  // value = digits 10^exponent
  std::size_t before = 0, after = 0;
  while (i < text.size() && is_digit(text[i])) {
    digits += text[i++];
    ++before;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) {
      digits += text[i++];
      ++after;
      // Each fractional digit lowers the power: "-2.5e-3" gives digits 25 and exponent -1 - 3 =
      // -4, so -25/10000 = -1/400.
      --exponent;
    }
  }
  // One side of the point may be empty, as in "5." or ".5", but not both; fmpz_set_str below thus
  // gets at least one digit.
  if (before + after == 0) return refuse(malformed);
  bool large_exponent = false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative_exp = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative_exp = text[i++] == '-';
    if (i == text.size()) return refuse(malformed);
    slong e = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      // Stops accumulating once past the limit, so e stays at most 100009 and cannot overflow,
      // while the remaining digits are still consumed for the malformed check.
      if (e <= kMaxDecimalExponent) e = 10 * e + (text[i] - '0');
    }
    large_exponent = e > kMaxDecimalExponent;
    exponent += negative_exp ? -e : e;
  }
  // What is malformed first; then the limits, each named.
  if (i != text.size()) return refuse(malformed);
  if (large_exponent) {
    return refuse("its exponent is beyond -" + std::to_string(kMaxDecimalExponent) + " to " +
                  std::to_string(kMaxDecimalExponent));
  }
  // Leading and trailing zeros count towards this limit.
  if (digits.size() > static_cast<std::size_t>(kMaxDecimalDigits)) {
    return refuse("it has " + std::to_string(digits.size()) + " digits, more than " +
                  std::to_string(kMaxDecimalDigits));
  }

  Integer num;
  fmpz_set_str(num, digits.c_str(), 10);
  if (negative) fmpz_neg(num, num);
  Rational scale;
  power_of_ten(scale, exponent);
  fmpq_set_fmpz(out, num);
  fmpq_mul(out, out, scale);
  return true;
}

std::string decimal_error(Rational& out, const std::string& name, const std::string& text) {
  std::string why;
  if (parse_decimal(text, out, &why)) return "";
  const std::string shown = text.size() <= 64 ? text
                                              : text.substr(0, 40) + "... (" +
                                                    std::to_string(text.size()) + " characters)";
  return name + ": " + why + ": " + shown;
}

void power_of_ten(Rational& q, slong e) {
  Integer t;
  fmpz_set_ui(t, 10);
  fmpz_pow_ui(t, t, static_cast<ulong>(e < 0 ? -e : e));
  fmpq_set_fmpz(q, t);
  // 10^|e| is never 0, so the inverse exists.
  if (e < 0) fmpq_inv(q, q);
}

}  // namespace ccm_exact

/*
 * Builds the text report, the CSV table and the one-line title of a solved model, each returned as
 * a string. The report and the table walk sol.U by order k and set kPrinted[k] and its digit count
 * beside the coefficient while k < printed.size(). So printed must be empty or follow kPrinted's
 * order, and must not be longer than it. The report and the table write the basic parameters as
 * exact decimals, while the title uses a shorter form.
 */
#include "exact/output/report.h"

#include <mpfr.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "exact/output/printed.h"
#include "exact/proof/decimal.h"

namespace ccm_exact {

// Copies the text and rewrites only the numbers in it, each taken whole, from i up to j, before it
// is judged. A number that is short enough, or that parse_decimal does not accept, goes out as
// written. max_chars must be at least 3, because the cut at the end subtracts 3 in unsigned
// arithmetic.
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
    // In K23 neither digit starts a number: the 2 follows a letter and the 3 follows a digit.
    if (!starts) {
      out += text[i++];
      continue;
    }
    std::size_t j = i;
    std::size_t significant = 0;
    bool leading = true;
    // At j == text.size() the const operator[] yields a null character, which ends the loop.
    // Leading zeros are not counted, so 0.00120 has 3 significant digits.
    for (; digit(j) || text[j] == '.'; ++j) {
      if (text[j] == '.') continue;
      if (text[j] != '0') leading = false;
      if (!leading) ++significant;
    }
    // The e belongs to the number only when a digit follows it, with or without a sign between; j
    // += 2 then passes the e and the sign or first digit.
    if ((j < text.size() && (text[j] == 'e' || text[j] == 'E')) &&
        (digit(j + 1) || ((text[j + 1] == '-' || text[j + 1] == '+') && digit(j + 2)))) {
      j += 2;
      while (digit(j))
        ++j;
    }
    const std::string number = text.substr(i, j - i);
    Rational q;
    if ((significant > static_cast<std::size_t>(digits) || number.size() > kLongNumber) &&
        parse_decimal(number, q)) {
      Ball b;
      // A decimal digit takes about 3.33 bits, so 4 per digit and 64 more keep the rounding of q
      // far below the last digit shown: 112 bits for 12 digits.
      arb_set_fmpq(b, q, 4 * static_cast<slong>(digits) + 64);
      std::string s = format_value(b, digits);
      // Trailing zeros of the mantissa say nothing here.
      const std::size_t e = s.find('e');
      std::string mantissa = s.substr(0, e), exponent = e == std::string::npos ? "" : s.substr(e);
      // Zeros are dropped only after a point, where they carry no place value; the point itself
      // stops the loop.
      if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0')
          mantissa.pop_back();
        if (mantissa.back() == '.') mantissa.pop_back();
      }
      if (exponent.size() > 2 && exponent[1] == '+') exponent.erase(1, 1);
      // Leading zeros go until one digit is left: e+05 is e05 by now and becomes e5, e-05 becomes
      // e-5, and e+00 ends as e0, which is dropped below.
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

std::string model_title(const Model& model, slong order, slong terms) {
  // The flag is shared by all the fields, so the note about single precision appears at most once,
  // after the last of them.
  bool single = false;
  std::string out;
  for (const ParameterField& f : kParameterFields) {
    if (!out.empty()) out += ' ';
    out += f.name;
    out += '=';
    out += short_decimal(model.params.*f.field, &single);
  }
  if (single) out += " (single-precision values)";
  // The name goes in front only now, because the loop above takes an empty out to mean that no
  // separator is needed yet.
  if (model.params.preset != Preset::single)
    out = std::string(model_name(model)) + " model: " + out;
  out += ", N=" + std::to_string(order) + ", M=" + std::to_string(terms);
  out += model.pi == Pi::single ? ", single-precision pi" : ", true pi";
  return out;
}

std::string model_text(const Parameters& p) {
  return p.preset == Preset::single
             ? "single (the built-in single-precision numbers, as cc_model has them)"
             : "decimal (as written, each number exactly: K2 = 0.0224 / (sqrt(12) sig))";
}

std::string parameters_text(const Parameters& p, const Scalars& sc, slong digits) {
  std::string out;
  auto line = [&out](const std::string& s) { out += s + "\n"; };
  // Shows no more digits than x has certified: 12 certified and 20 asked give 12.
  auto scalar = [&](const char* name, arb_srcptr x) {
    const slong d = certified_digits(x);
    line(std::string("  ") + name + format_value(x, d < digits ? d : digits));
  };
  line(std::string("Model: ") + model_text(p));
  line("Basic parameters (exact):");
  for (const ParameterField& f : kParameterFields) {
    std::string name = f.name;
    // Pads gam to five characters; a name longer than five would be cut.
    name.resize(5, ' ');
    line("  " + name + " = " + exact_decimal(p.*f.field));
  }
  line("Derived parameters:");
  scalar("phi   = ", sc.phi);
  scalar("c     = ", sc.c);
  scalar("K0    = ", sc.K0);
  scalar("K1    = ", sc.K1);
  scalar("K2    = ", sc.K2);
  scalar("K3    = ", sc.K3);
  return out;
}

std::string pi_text(Pi pi) {
  // The digits are the exact value of the single-precision number nearest pi, not a rounding of
  // it.
  return pi == Pi::single ? "pi of the density: 3.1415927410125732421875 (single precision)"
                          : "pi of the density: the true pi";
}

std::string report_text(const Model& model, const Solution& sol,
                        const std::vector<Rational>& printed) {
  const Scalars& sc = sol.sc;
  const slong digits = sol.digits;
  std::string out;
  auto line = [&out](const std::string& s) { out += s + "\n"; };
  line("Certified Taylor coefficients of u_N, the truncated system's polynomial of order " +
       std::to_string(sol.U.size() - 1) + " (not u*, the equation's solution: --equation)");
  line("");
  out += parameters_text(model.params, sc, digits);
  line("Order " + std::to_string(sol.U.size() - 1) + ", series terms m = 0.." +
       std::to_string(sol.terms) + ", r = 0.25, interval -0.25 < x < 0.25");
  line(pi_text(model.pi));
  line("Precision needed: " + std::to_string(sol.prec) + " bits for " + std::to_string(digits) +
       " digits of every coefficient");
  line("");

  // Columns: order, value, radius, then printed and digits if there are any.
  const std::size_t width = static_cast<std::size_t>(digits) + 7;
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
    // Every row uses the digits that the column width was computed from; csv_text instead writes
    // each coefficient with its own certified count.
    const Enclosure e = format_enclosure(sol.U[k], digits);
    std::string row = right(std::to_string(k), 5) + "  " + right(e.value, width) + "  " + e.radius;
    if (static_cast<std::size_t>(k) < printed.size()) {
      // Order, value and gaps take width + 9 characters, so padding to width + 17 leaves 8 for the
      // radius. The printed fields are 16 characters long and fill their column exactly.
      row =
          left(row, width + 17) + "  " + right(kPrinted[k], 16) + "  " +
          right(std::to_string(printed_digits(printed[static_cast<std::size_t>(k)], sol.U[k])), 6);
    }
    line(row);
  }
  return out;
}

const char kModelCsvHeader[] = ",bet,G,gam,S_bar,sig,pi,model";

std::string model_csv_fields(const Model& model) {
  std::string out;
  // The values must come out in the order of the literal names in kModelCsvHeader, so a change to
  // kParameterFields needs the same change there.
  for (const ParameterField& f : kParameterFields) {
    out += ',';
    out += exact_decimal(model.params.*f.field);
  }
  out += model.pi == Pi::single ? ",single," : ",exact,";
  return out + model_name(model);
}

std::string csv_text(const Model& model, const Solution& sol,
                     const std::vector<Rational>& printed) {
  const std::string fields = model_csv_fields(model);
  std::string out =
      std::string("order,uN_coefficient,radius,printed,printed_digits") + kModelCsvHeader + "\n";
  for (slong k = 0; k < sol.U.size(); ++k) {
    const Enclosure e = format_enclosure(sol.U[k], certified_digits(sol.U[k]));
    out += std::to_string(k) + "," + e.value + "," + e.radius + ",";
    if (static_cast<std::size_t>(k) < printed.size()) {
      out += std::string(kPrinted[k]) + "," +
             std::to_string(printed_digits(printed[static_cast<std::size_t>(k)], sol.U[k]));
    } else {
      // The radius is already followed by a comma and fields begins with one, so this comma leaves
      // printed and printed_digits both empty and keeps the model's columns in place.
      out += ",";
    }
    out += fields + "\n";
  }
  return out;
}

}  // namespace ccm_exact

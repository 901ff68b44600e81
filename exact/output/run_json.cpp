/*
 * Writes a solved run as one JSON document by joining string fragments. run_json starts with
 * json_head, which opens the object and puts json_program_fields first. Both leave the object open
 * after a trailing comma, so a caller must add at least one more field and the closing brace.
 * Numbers that must keep all their digits are written as strings, since many JSON readers turn
 * bare numbers into doubles.
 */
#include "exact/output/run_json.h"

#include <arb.h>
#include <flint/flint.h>

#include <cstdio>
#include <string_view>

#include "common/utf8.h"
#include "exact/output/printed.h"
#include "exact/output/report.h"
#include "version/version.h"

namespace ccm_exact {
namespace {

// {"value": "...", "radius": "..."}: value +- radius holds the exact number.
std::string ball_json(arb_srcptr x) {
  const Enclosure e = format_enclosure(x, certified_digits(x));
  return "{\"value\": " + json_quote(e.value) + ", \"radius\": " + json_quote(e.radius) + "}";
}

}  // namespace

std::string json_quote(const std::string& s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const char ch = s[i];
    if (static_cast<unsigned char>(ch) >= 0x80) {
      // A length of 0 means that no valid sequence starts here. One byte is then replaced and the
      // scan resumes at the next, so a valid character after a stray byte survives.
      const std::size_t n = ccm::utf8_length(std::string_view(s).substr(i));
      out += n > 0 ? s.substr(i, n) : std::string("\xef\xbf\xbd");  // U+FFFD
      i += n > 0 ? n : 1;
      continue;
    }
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (static_cast<unsigned char>(ch) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(ch));
      out += buf;
    } else {
      out += ch;
    }
    ++i;
  }
  return out + "\"";
}

std::string json_program_fields(const char* mode, const CommandLine& argv) {
  std::string out = "  \"program\": \"cc_model_exact\",\n";
  // The version goes in without escaping, so kVersion must hold no quote, backslash or control
  // character.
  out += std::string("  \"version\": \"") + ccm::kVersion + "\",\n";
  out += std::string("  \"mode\": ") + json_quote(mode) + ",\n";
  out += "  \"argv\": [";
  for (std::size_t i = 0; i < argv.size(); ++i)
    out += (i > 0 ? ", " : "") + json_quote(argv[i]);
  out += "],\n";
  out += std::string("  \"libraries\": {\"arb\": ") + json_quote(ARB_VERSION) +
         ", \"flint\": " + json_quote(FLINT_VERSION) + "},\n";
  return out;
}

std::string json_ball(arb_srcptr x) {
  return ball_json(x);
}

std::string json_head(const char* mode, const CommandLine& argv, const Model& model,
                      const GivenTexts& given, const Scalars& sc) {
  std::string out = "{\n" + json_program_fields(mode, argv);
  out += std::string("  \"model\": ") + json_quote(model_name(model)) + ",\n";

  // The basic parameters: the text given on the command line (null for a
  // built-in value) and the exact number used.
  out += "  \"parameters\": {";
  bool first = true;
  for (const ParameterField& f : kParameterFields) {
    std::string given_text = "null";
    // There is no break, so when a name occurs twice the last text is the one reported.
    for (const auto& [n, text] : given) {
      if (n == f.name) given_text = json_quote(text);
    }
    out += std::string(first ? "\n" : ",\n") + "    " + json_quote(f.name) +
           ": {\"given\": " + given_text +
           ", \"used\": " + json_quote(exact_decimal(model.params.*f.field)) + "}";
    first = false;
  }
  out += "\n  },\n";
  out += "  \"derived\": {";
  // The pairs hold pointers to the balls inside sc, not copies of them.
  const std::pair<const char*, arb_srcptr> derived[] = {
      {"phi", sc.phi}, {"c", sc.c}, {"K0", sc.K0}, {"K1", sc.K1}, {"K2", sc.K2}, {"K3", sc.K3},
  };
  for (std::size_t i = 0; i < std::size(derived); ++i) {
    out += std::string(i == 0 ? "\n" : ",\n") + "    " + json_quote(derived[i].first) + ": " +
           ball_json(derived[i].second);
  }
  out += "\n  },\n";
  return out;
}

std::string json_pi(Pi pi) {
  // The true pi has no finite decimal, so its value is null and a reader has to look at kind.
  return pi == Pi::single ? "{\"kind\": \"single\", \"value\": \"3.1415927410125732421875\"}"
                          : "{\"kind\": \"exact\", \"value\": null}";
}

std::string run_json(const CommandLine& argv, const Model& model, const GivenTexts& given,
                     const Solution& sol, const std::vector<Rational>& printed) {
  std::string out = json_head("truncated", argv, model, given, sol.sc);
  // U holds orders 0 to N, so 51 coefficients make order 50.
  out += "  \"order\": " + std::to_string(sol.U.size() - 1) + ",\n";
  out += "  \"terms\": " + std::to_string(sol.terms) + ",\n";
  out += "  \"r\": \"0.25\",\n";
  out += "  \"pi\": " + json_pi(model.pi) + ",\n";
  out += "  \"digits\": " + std::to_string(sol.digits) + ",\n";
  out += "  \"precision_bits\": " + std::to_string(sol.prec) + ",\n";

  // U(k+1) for k = 0..N, with cc_model's printed value where there is one.
  out += "  \"coefficients\": [";
  for (slong k = 0; k < sol.U.size(); ++k) {
    // Each coefficient is written with its own certified count, which may differ from the digits
    // field above.
    const Enclosure e = format_enclosure(sol.U[k], certified_digits(sol.U[k]));
    out += std::string(k == 0 ? "\n" : ",\n") + "    {\"order\": " + std::to_string(k) +
           ", \"value\": " + json_quote(e.value) + ", \"radius\": " + json_quote(e.radius);
    // Without a printed value both keys are left out, not set to null, so a reader must test for
    // their presence.
    if (static_cast<std::size_t>(k) < printed.size()) {
      out += ", \"printed\": " + json_quote(kPrinted[k]) + ", \"printed_digits\": " +
             std::to_string(printed_digits(printed[static_cast<std::size_t>(k)], sol.U[k]));
    }
    out += "}";
  }
  out += "\n  ]\n}\n";
  return out;
}

}  // namespace ccm_exact

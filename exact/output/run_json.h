// The results of a run as one JSON document, for scripts in Python, R or
// Julia: the model as given and as used, the precision and the program, then
// every coefficient as decimal strings with radii that enclose it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "exact/proof/ball.h"
#include "exact/proof/solve.h"

namespace ccm_exact {

// s as a JSON string, quoted, with '"', '\' and control characters escaped
// and each byte that is not part of UTF-8 text written as U+FFFD, so that
// the document is valid JSON whatever s holds.
//   json_quote("a\"b") == "\"a\\\"b\""
std::string json_quote(const std::string& s);

// The command line as given, argv[0] first.
using CommandLine = std::vector<std::string>;

// The fields that open every document, after its "{": program, version,
// mode (the command that made it: "truncated", "equation" or "sweep"), argv
// (the command line as given, as an array of strings; empty when unknown)
// and libraries (Arb, FLINT), each line ending in ",".
//   "  \"program\": \"cc_model_exact\",\n  \"version\": \"1.0.0\",\n  \"mode\": ..."
std::string json_program_fields(const char* mode, const CommandLine& argv);

// The parameters as the user wrote them, by name ("gam", "3"); a parameter
// not in it is the built-in value.
using GivenTexts = std::vector<std::pair<std::string, std::string>>;

// The opening of a run's document, "{" and json_program_fields, then model
// (model_name: "single" or "decimal"), parameters (as given and as used) and derived (the scalars
// as value and radius), each line ending in ",".
//   "{\n  \"program\": \"cc_model_exact\",\n  \"version\": ..."
std::string json_head(const char* mode, const CommandLine& argv, const Model& model,
                      const GivenTexts& given, const Scalars& sc);

// {"value": "...", "radius": "..."}: value (the certified digits, at least
// one) +- radius holds every number in x.
//   [85.0070592478 +/- 1e-12] -> {"value": "8.50070592478e+01", "radius": "..."}
std::string json_ball(arb_srcptr x);

// The density's pi: {"kind": "single", "value": "3.14159274..."} or
// {"kind": "exact", "value": null}.
std::string json_pi(Pi pi);

// The document of a solved run (mode "truncated"); printed holds the exact
// printed values, or nothing when the model is not the built-in one.
//   {"program": "cc_model_exact", "version": "1.0", ..., "coefficients": [...]}
std::string run_json(const CommandLine& argv, const Model& model, const GivenTexts& given,
                     const Solution& sol, const std::vector<Rational>& printed);

}  // namespace ccm_exact

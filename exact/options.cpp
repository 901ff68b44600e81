/*
 * Turns the command line into a filled Options and supplies the help and version texts.
 * parse_options walks the arguments once, hands each value to a parser that stores the result or
 * yields a one-line message, and stops at the first message. The rules that involve several
 * options wait until the walk is over, so the order of options on the command line does not matter
 * to them. Parameters are read as exact rationals, without passing through floating point. An
 * empty string means success throughout.
 */
#include "exact/options.h"

#include <arb.h>
#include <flint/flint.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ccm_exact {
namespace {

// These limits are inclusive, and help_text repeats them as plain digits, so a change here needs
// the same change there.
constexpr slong kMaxDigits = 2000;
constexpr slong kMaxOrder = 500;
constexpr slong kMaxTerms = 500;
constexpr int kMaxPoints = 100000;
// It bounds two things in parse_decimal: the written exponent and the count of digits. With both
// at the limit, the power of ten still stays within 10^20000.
constexpr int kMaxExponent = 10000;  // of a decimal parameter
constexpr long kMaxJobs = 1024;

// A decimal integer in [lo, hi], nothing else around it.
std::string parse_integer(const std::string& name, const std::string& text, long lo, long hi,
                          long* out) {
  // i marks where the digits start. A lone sign or an empty text leaves none and is refused; "+7"
  // passes.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size()) return name + ": not an integer: " + text;
  for (std::size_t k = i; k < text.size(); ++k) {
    // This check also refuses leading blanks, which strtol would skip, and trailing text, which it
    // would ignore. That is why no end pointer is needed below. The cast matters because isdigit
    // is undefined for negative char values.
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) {
      return name + ": not an integer: " + text;
    }
  }
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  // On overflow strtol returns the nearest end of long, so ERANGE is tested as well as the range.
  // *out is written only once everything has passed.
  if (errno == ERANGE || v < lo || v > hi) {
    return name + ": must be from " + std::to_string(lo) + " to " + std::to_string(hi) + ": " +
           text;
  }
  *out = v;
  return "";
}

// What the sweep options need of the rest: a quantity of the model's order,
// no --check, and --json, --quantity and --jobs only with --sweep.
std::string sweep_request_error(const std::vector<std::string>& given, const Options& opt) {
  // given holds bare names such as "--json", already cut off from any "=value", so plain equality
  // is enough.
  const auto has = [&](const char* name) {
    for (const std::string& g : given)
      if (g == name) return true;
    return false;
  };
  if (opt.sweep.empty()) {
    for (const char* name : {"--json", "--quantity", "--jobs"})
      if (has(name)) return std::string(name) + ": only with --sweep";
    return "";
  }
  if (has("--check")) return "--check: not with --sweep";
  for (const SweepAxis& axis : opt.sweep) {
    // A swept parameter takes its values from the axis, so a fixed value beside it would be
    // contradictory: --sweep of bet excludes --bet.
    if (has(("--" + axis.name).c_str())) return "--" + axis.name + ": swept by --sweep";
  }
  // The grid is the product of the axis counts: axes of 30 and 40 values make 1200 sets.
  slong sets = 1;
  for (const SweepAxis& axis : opt.sweep)
    sets *= axis.count;
  if (sets > kMaxSweepSets) {
    return "--sweep: at most " + std::to_string(kMaxSweepSets) + " parameter sets, not " +
           std::to_string(sets);
  }
  // Only the message counts here; q is dropped. The order is final by now, so --quantity may come
  // before the --order that decides how far U1, U2, ... reach.
  Quantity q;
  return parse_quantity(opt.quantity, opt.order, q);
}

}  // namespace

// Collects all digits as one integer and tracks the power of ten apart: "4.33e-3" gives digits 433
// and exponent -2 - 3 = -5, so 433/100000. out is left alone when the text is refused.
bool parse_decimal(const std::string& text, Rational& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  slong exponent = 0;  // value = digits 10^exponent
  std::size_t before = 0, after = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    digits += text[i++];
    ++before;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      digits += text[i++];
      ++after;
      // Each decimal moves the point one place: "0.99" becomes digits 099 with exponent -2.
      --exponent;
    }
  }
  // One digit on either side of the point is enough: ".5" and "5." pass, "." and "e5" do not.
  if (before + after == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative_exp = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative_exp = text[i++] == '-';
    if (i == text.size()) return false;
    slong e = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      e = 10 * e + (text[i] - '0');
      // Tested after each digit, so a long exponent is refused before e can overflow.
      if (e > kMaxExponent) return false;
    }
    exponent += negative_exp ? -e : e;
  }
  // Anything left over is refused here, including an exponent with no digits such as "1ex".
  // Leading zeros count towards the length limit.
  if (i != text.size() || digits.size() > static_cast<std::size_t>(kMaxExponent)) return false;

  // Every refusal has returned before this point, so the two integers are always cleared.
  fmpz_t num, pow10;
  fmpz_init(num);
  fmpz_init(pow10);
  fmpz_set_str(num, digits.c_str(), 10);
  if (negative) fmpz_neg(num, num);
  fmpz_set_ui(pow10, 10);
  fmpz_pow_ui(pow10, pow10, static_cast<ulong>(exponent < 0 ? -exponent : exponent));
  if (exponent >= 0) {
    fmpz_mul(num, num, pow10);
    fmpq_set_fmpz(out, num);
  } else {
    // Brings the fraction to lowest terms: 2.50 is 250/100 and is stored as 5/2.
    fmpq_set_fmpz_frac(out, num, pow10);
  }
  fmpz_clear(num);
  fmpz_clear(pow10);
  return true;
}

std::string parse_options(int argc, const char* const* argv, Options* out) {
  // Must come before the loop, since the options overwrite these defaults.
  builtin_parameters(out->params);
  std::vector<std::string> given;  // the options on the command line
  for (int k = 1; k < argc; ++k) {
    std::string arg = argv[k];
    std::string value;
    bool has_value = false;
    if (arg.rfind("--", 0) == 0) {
      // The first '=' splits, so "--sweep=bet=0.9:0.99:10" keeps "bet=0.9:0.99:10" whole as its
      // value.
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        has_value = true;
      }
    }
    if (arg == "--help" || arg == "--version") {
      if (has_value) return arg + ": takes no value";
      (arg == "--help" ? out->help : out->version) = true;
      // Reading goes on after --help or --version, so a later bad option is still reported.
      continue;
    }
    // Each name needs its own branch below. One without a branch would fall through to the last
    // else and be stored as sig.
    static const char* const kWithValue[] = {
        "--digits", "--order", "--terms",    "--bet",  "--G",     "--gam",
        "--S_bar",  "--sig",   "--pi",       "--csv",  "--check", "--points",
        "--plot",   "--sweep", "--quantity", "--jobs", "--json"};
    bool known = false;
    for (const char* name : kWithValue)
      known = known || arg == name;
    if (!known) return "unknown option: " + arg;
    given.push_back(arg);
    // "--csv=" counts as having a value, an empty one, and does not take the next argument.
    if (!has_value) {
      if (k + 1 >= argc) return arg + ": missing value";
      // The next argument is taken whatever it looks like, so "--G -1" works, and "--csv --plot"
      // names a file "--plot".
      value = argv[++k];
    }

    long v = 0;
    std::string error;
    if (arg == "--digits") {
      error = parse_integer(arg, value, 1, kMaxDigits, &v);
      // Stored before the error is looked at: after a refusal the field holds 0, so *out is not to
      // be used when a message is returned.
      out->digits = v;
    } else if (arg == "--order") {
      error = parse_integer(arg, value, 0, kMaxOrder, &v);
      out->order = v;
    } else if (arg == "--terms") {
      error = parse_integer(arg, value, 0, kMaxTerms, &v);
      out->terms = v;
    } else if (arg == "--points") {
      error = parse_integer(arg, value, 2, kMaxPoints, &v);
      out->points = static_cast<int>(v);
    } else if (arg == "--jobs") {
      error = parse_integer(arg, value, 1, kMaxJobs, &v);
      out->jobs = static_cast<int>(v);
    } else if (arg == "--sweep") {
      SweepAxis axis;
      error = parse_sweep_axis(value, axis);
      for (const SweepAxis& a : out->sweep) {
        // The test of error.empty() keeps the first message, so a malformed axis is reported as
        // such.
        if (error.empty() && a.name == axis.name) error = "--sweep: " + a.name + " twice";
      }
      // Counted before the push, so this refuses the third axis. Other options given twice keep
      // the last value, while --sweep adds up.
      if (error.empty() && out->sweep.size() == 2) error = "--sweep: at most two parameters";
      out->sweep.push_back(std::move(axis));
    } else if (arg == "--quantity") {
      // Kept as text, because its valid range depends on the order, which may still change.
      out->quantity = value;
    } else if (arg == "--pi") {
      if (value == "single") {
        out->pi = Pi::single;
      } else if (value == "exact") {
        out->pi = Pi::exact;
      } else {
        error = "--pi: must be single or exact: " + value;
      }
    } else if (arg == "--csv" || arg == "--check" || arg == "--plot" || arg == "--json") {
      if (value.empty()) error = arg + ": empty file name";
      (arg == "--csv"     ? out->csv_path
       : arg == "--check" ? out->check_path
       : arg == "--json"  ? out->json_path
                          : out->plot_path) = value;
    } else {
      // p refers to the field itself, so parse_decimal writes straight into out->params. Signs and
      // zero are not judged here.
      Rational& p = arg == "--bet"     ? out->params.bet
                    : arg == "--G"     ? out->params.G
                    : arg == "--gam"   ? out->params.gam
                    : arg == "--S_bar" ? out->params.S_bar
                                       : out->params.sig;
      if (!parse_decimal(value, p)) error = arg + ": not a decimal number: " + value;
    }
    if (!error.empty()) return error;
  }
  return sweep_request_error(given, *out);
}

std::string help_text() {
  // The raw string ends at the first closing parenthesis followed by a double quote, so the text
  // must not contain that pair.
  return R"(Usage: cc_model_exact [options]

Computes the Taylor coefficients U(1)..U(N+1) of the solution of the model's
functional equation, for the same truncated system as cc_model (order N, series
terms m = 0..M, r = 0.25), in ball arithmetic: every number carries a certified
error bound. The precision starts at the bits of D + 1 digits plus 64, rounded
up to a multiple of 64 (at least 128; 192 for D = 20), and doubles, up to 8192
bits, until every coefficient has D correct significant digits.

Options:
  --digits D       significant digits to certify, 1 to 2000 (default 20)
  --order N        order of the Taylor polynomial, 0 to 500 (default 50)
  --terms M        last term m of the series of the normal density, 0 to 500
                   (default 80)
  --bet X, --G X, --gam X, --S_bar X, --sig X
                   the basic parameters (default: the program's built-in
                   single-precision values, exactly). X is a decimal such as
                   0.99 or 4.33e-3, taken as the exact rational number it
                   writes (0.99 is 99/100, not a binary approximation).
  --pi single|exact
                   pi of the normal density: single is the single-precision
                   value 3.1415927410125732421875 that cc_model uses (default),
                   exact the true pi
  --csv FILE       also write the table as CSV: order,value,radius,printed,
                   printed_digits
  --check FILE     write the residual of the functional equation at K points
                   as CSV: x,u,residual,u_printed,residual_printed
  --plot FILE      draw u(x) and |residual| of the check as SVG (needs a build
                   with PLplot)
  --points K       points of --check and --plot, 2 to 100000 (default 21),
                   evenly spaced in [-0.24, 0.24]
  --sweep NAME=FROM:TO:COUNT
                   solve the model for COUNT values of the parameter NAME (bet,
                   G, gam, S_bar or sig) evenly spaced from FROM to TO, ends
                   included; twice for a grid of two parameters (the second
                   varies fastest). Writes one CSV row per set on standard
                   output: the parameters, quantity, value, radius, prec,
                   order, terms, seconds, status (ok, outside_domain,
                   not_certified, error) and reason. --csv FILE writes the
                   same table, --plot FILE its curve or heat map
  --quantity Q     what a sweep reports: u0 (= U1, the value u(0)), U1 to
                   U(N+1), phi, c, K0, K1, K2 or K3 (default u0)
  --jobs J         parameter sets solved side by side, 1 to 1024 (default:
                   the processors this process may run on)
  --json FILE      also write the sweep as JSON
  --help           this text
  --version        the version

Output: the model (parameters, derived scalars, order, terms, pi and the
precision that was needed), then one row per order k:
  value    U(k+1) rounded to D significant digits; every value in its ball
           lies within 0.6 units of the last digit (the radius is at most
           1e-(D+1) of the magnitude)
  radius   an upper bound on the radius of the ball
  printed  for the built-in model (default parameters, order and terms):
           the coefficient that cc_model prints
  digits   how many significant digits of the printed value are correct:
           the largest d <= 10 with |printed - U| <= 0.5 * 10^(E-d+1),
           E = floor(log10 |U|), that is, the printed value is within half a
           unit of the d-th significant digit of U; 0 when there is no such d
           or the signs differ.
In the CSV, value holds all certified digits (the most digits d for which
the radius is at most 1e-(d+1) of the magnitude), radius the bound, and
printed and printed_digits are empty where there is no printed value.
Every file (--csv, --check, --plot) is written in full beside its name and
then renamed over it: it appears complete or not at all, and an existing
file of that name is replaced.

Exit status:
  0  done
  1  the digits could not be certified within 8192 bits
  2  a bad request: an unknown option, a missing or malformed value, a value
     out of range (such as K < 2), parameters outside the model's domain
     (S_bar or sig zero, gam or G not positive, lambda(x) = c sqrt(1-2x) - sig
     not positive on [-0.25, 0.25]), or --plot in a build without PLplot
  3  a file of --csv, --check, --plot or --json could not be written
  4  a sweep in which some parameter set failed (its row says why; the
     sweep goes on with the others)
Errors are one line on standard error, "cc_model_exact: ...". Requests and
file names are checked before the computation.
)";
}

std::string version_text() {
  // Both versions are macros of the included headers, so they name what the program was compiled
  // against.
  return std::string("cc_model_exact 1.0 (Arb ") + ARB_VERSION + ", FLINT " + FLINT_VERSION + ")\n";
}

}  // namespace ccm_exact

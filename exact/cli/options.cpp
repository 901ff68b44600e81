/*
 * Turns the command line into an Options record, checks it, and builds from it the requests that
 * the solvers take; the texts of --help and --version are made here too. One table of option rows
 * drives this: parse_options finds each argument's row and calls its apply function, and the same
 * rows give the help listing, the usage table and the refusals of options that a mode does not
 * use. Errors travel as strings, empty for success, and the first one ends the parsing. What
 * depends on the whole command line waits until every argument is read: the default of --terms,
 * then the model preset, then the checks between options. Those last checks also parse the sweep's
 * quantity, which mode_of and sweep_request rely on.
 */
#include "exact/cli/options.h"

#include <arb.h>
#include <flint/flint.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "exact/output/plot.h"
#include "exact/proof/decimal.h"
#include "exact/proof/solve.h"
#include "version/version.h"

namespace ccm_exact {
namespace {

// This limit and kMaxJobs must fit an int, since set_points and set_jobs narrow the parsed long to
// one. The help lines spell the numbers out by hand and have to be changed along with them.
constexpr int kMaxPoints = 100000;
constexpr long kMaxJobs = 1024;
// The messages of set_seconds write both time limits as the literal texts 1e9 and 1e-9, so a new
// value here needs new wording there.
constexpr double kMaxSeconds = 1e9;
constexpr double kLeastSeconds = 1e-9;  // a nanosecond, the steady clock's resolution

// A decimal integer in [lo, hi], nothing else around it.
std::string parse_integer(const std::string& name, const std::string& text, long lo, long hi,
                          long* out) {
  // The text is checked by hand because strtol alone would skip leading blanks and stop quietly at
  // trailing characters: " 12" and "12x" are both refused here. The test for the end after the
  // sign catches an empty text and a lone "+" or "-".
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size()) return name + ": not an integer: " + text;
  for (std::size_t k = i; k < text.size(); ++k) {
    // The cast matters: isdigit is undefined for a negative char, which a byte above 127 becomes
    // where char is signed.
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) {
      return name + ": not an integer: " + text;
    }
  }
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would otherwise be read as a range error. On overflow strtol returns the nearest long,
  // which could pass for a real value if a bound were that large; hence the separate ERANGE test.
  errno = 0;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE || v < lo || v > hi) {
    return name + ": must be from " + std::to_string(lo) + " to " + std::to_string(hi) + ": " +
           text;
  }
  *out = v;
  return "";
}

// A slong option in [lo, hi].
template <slong Options::*Field, long Lo, long Hi>
std::string set_integer(const char* name, const std::string& text, Options* out) {
  // The field and its bounds are template arguments, so each instantiation is a plain function
  // with the signature of OptionRow::apply and the limits stand in the option table. On an error
  // the field keeps the value it had.
  long v = 0;
  std::string error = parse_integer(name, text, Lo, Hi, &v);
  if (error.empty()) out->*Field = v;
  return error;
}

// A basic parameter, --NAME: the field of that name; or LO:HI, an interval
// of values (one parameter at most), whose centre the model holds.
std::string set_parameter(const char* name, const std::string& text, Options* out) {
  // The name comes from the option's row, such as "--bet", and the rows of the parameters are
  // built from kParameterFields; that is why the lookup without the two dashes is used without a
  // null test.
  const ParameterField& field = *parameter_field(name + 2);
  Rational& value = out->model.params.*field.field;
  if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
    // A second interval is refused for another parameter but accepted for the same one, where the
    // later interval replaces the earlier.
    if (out->box != nullptr && out->box != &field) {
      return std::string(name) + ": only one parameter may be an interval (--" + out->box->name +
             " is one)";
    }
    // Both ends are read straight into the options, but box is set only after both have parsed and
    // are in order, so a non-null box means that box_lo and box_hi are a valid pair.
    if (std::string error = decimal_error(out->box_lo, name, text.substr(0, colon));
        !error.empty()) {
      return error;
    }
    if (std::string error = decimal_error(out->box_hi, name, text.substr(colon + 1));
        !error.empty()) {
      return error;
    }
    // The comparison is between exact rationals, so no rounding can make two different ends look
    // equal. Equal ends are refused as well as reversed ones: 0.99:0.99 is not an interval.
    if (fmpq_cmp(out->box_lo, out->box_hi) >= 0) {
      return std::string(name) + ": an interval LO:HI needs LO < HI: " + text;
    }
    out->box = &field;
    // The centre is computed exactly: the sum of the ends, divided by 2 to the power 1. For
    // 0.98:1.00 the sum is 1.98 and the model gets 99/100.
    fmpq_add(value, out->box_lo, out->box_hi);
    fmpq_div_2exp(value, value, 1);
  } else {
    if (std::string error = decimal_error(value, name, text); !error.empty()) return error;
    // The last value given wins, so "--bet 0.98:1 --bet 0.99" ends as a single value. An interval
    // of a different parameter is left in place.
    if (out->box == &field) out->box = nullptr;
  }
  // Repeats are appended too. That does no harm in finish_model, which uses these names to pick
  // fields and takes the values from the model, where the last one stands.
  out->given_params.emplace_back(name + 2, text);  // without "--"
  return "";
}

// --derivative NAME: one of the basic parameters.
std::string set_derivative(const char* name, const std::string& text, Options* out) {
  // Only the name is checked here; whether the run has a use for a derivative is decided in
  // combination_error, once the mode is known.
  if (parameter_field(text) == nullptr) {
    return std::string(name) + ": not a parameter (bet, G, gam, S_bar or sig): " + text;
  }
  out->derivative = text;
  return "";
}

// An output option given twice would write one of its files only: refused.
std::string repeated_output(const char* name, const std::string& before, const std::string& text) {
  // An empty string stands for "not given yet". This works because set_path and set_plot_path
  // refuse an empty file name, so an option already accepted has a non-empty one.
  if (before.empty()) return "";
  return std::string(name) + " given twice (" + before + " and " + text +
         "): each output is named once";
}

// Serves the outputs that take any file name; "-" passes through as an ordinary name. --plot has
// its own function because its extension must be checked as well.
template <std::string Options::*Field>
std::string set_path(const char* name, const std::string& text, Options* out) {
  if (std::string error = repeated_output(name, out->*Field, text); !error.empty()) return error;
  out->*Field = text;
  return text.empty() ? std::string(name) + ": empty file name" : "";
}

// The name and value go unused: parse_options has already refused a value written after a flag,
// and giving a flag twice changes nothing.
template <bool Options::*Field>
std::string set_flag(const char*, const std::string&, Options* out) {
  out->*Field = true;
  return "";
}

// The extension is tested while the options are being read, so an unsupported format is refused
// before any computation starts.
std::string set_plot_path(const char* name, const std::string& text, Options* out) {
  if (std::string error = repeated_output(name, out->plot_path, text); !error.empty()) return error;
  out->plot_path = text;
  if (text.empty()) return std::string(name) + ": empty file name";
  if (!plot_format(text)) {
    return std::string(name) + " " + text + ": the format comes from the extension, " +
           kPlotFormats;
  }
  return "";
}

// The cast to int cannot lose anything, as parse_integer has already held the value to 2 through
// kMaxPoints.
std::string set_points(const char* name, const std::string& text, Options* out) {
  long v = 0;
  std::string error = parse_integer(name, text, 2, kMaxPoints, &v);
  if (error.empty()) out->points = static_cast<int>(v);
  return error;
}

// Seconds: a decimal from 0 to kMaxSeconds, nothing else around it.
std::string set_seconds(const char* name, const std::string& text, Options* out) {
  // strtod accepts more than a decimal: leading blanks, hexadecimal, "inf" and "nan". The list of
  // allowed characters rules those out, and comparing end with the text's end rules out leftovers,
  // as in "1.2.3", where strtod stops after 1.2.
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  const bool digits = std::strspn(begin, "0123456789.eE+-") == text.size();
  // The empty text needs its own test: it has no wrong character, and strtod leaves end at the
  // beginning, which is also the end, so it would pass as 0.
  if (text.empty() || !digits || end != begin + text.size()) {
    return std::string(name) + ": not a number of seconds: " + text;
  }
  // Beyond a double's range (ERANGE): too large, or too small to be told
  // from 0 by the clock.
  const bool underflow = errno == ERANGE && std::fabs(v) <= 1.0;
  // Written as a negated range test so that a NaN would fail it too. A value such as -1e-400 may
  // come back as -0.0, which compares equal to 0, so its sign bit is looked at separately. 1e400
  // comes back as infinity with ERANGE and is refused as too large.
  if (!(v >= 0 && v <= kMaxSeconds) || (underflow && std::signbit(v)) ||
      (errno == ERANGE && !underflow)) {
    return std::string(name) + ": must be from 0 to 1e9: " + text;
  }
  // Without the underflow test 1e-400, which may be returned as 0, could not be told from a plain
  // "0" and would become a limit of zero seconds. 5e-10 is representable but below kLeastSeconds,
  // and gets the same message.
  if (underflow || (v > 0 && v < kLeastSeconds)) {
    return std::string(name) +
           ": a limit above 0 must be at least 1e-9, the clock's resolution: " + text;
  }
  out->max_seconds = v == 0 ? 0.0 : v;  // -0 as 0
  return "";
}

// The choice goes into the model at once. If --model is given as well, finish_model carries it
// over to the preset's model.
std::string set_pi(const char*, const std::string& text, Options* out) {
  if (text == "single") {
    out->model.pi = Pi::single;
  } else if (text == "exact") {
    out->model.pi = Pi::exact;
  } else {
    return "--pi: must be single or exact: " + text;
  }
  return "";
}

// The preset is put in place once every option is read (finish_model), so
// that parameters and --pi given before or after it replace its own.
std::string set_model(const char*, const std::string& text, Options* out) {
  if (!preset_of(text, &out->model.params.preset)) {
    return "--model: must be single or decimal: " + text;
  }
  return "";
}

// Here too the bounds make the narrowing to int exact; zero jobs is refused.
std::string set_jobs(const char* name, const std::string& text, Options* out) {
  long v = 0;
  std::string error = parse_integer(name, text, 1, kMaxJobs, &v);
  if (error.empty()) out->jobs = static_cast<int>(v);
  return error;
}

// The axis is added to those already there, so a second --sweep makes a grid instead of replacing
// the first. Limits that need the whole command line, such as the number of sets, are checked in
// combination_error.
std::string set_sweep(const char*, const std::string& text, Options* out) {
  return add_sweep_axis(out->sweep, text);
}

// The text is stored unparsed because its meaning depends on options that may still follow:
// --order decides which U(k) exist, and --equation which route is allowed. combination_error
// parses it into parsed_quantity.
std::string set_quantity(const char*, const std::string& text, Options* out) {
  out->quantity = text;
  return "";
}

// The modes of a command line, the columns of the table of where each
// option is used: --sweep makes a sweep, of u* unless its quantity is the
// truncated system's (uN0, U1..U(N+1)); else --equation; else --check or
// --plot a check of the truncated system; else the truncated system alone.
enum Mode : std::size_t {
  // The order of these values is the order of the columns in every Uses array, in kModeHeads and
  // in kModeNames, so a new mode needs an entry at the same place in each. An entry left out of a
  // Uses list becomes zero, which is Use::no, and the option is then refused in that mode.
  kTruncatedMode,
  kCheckMode,
  kEquationMode,
  kSweepUStarMode,
  kSweepTruncatedMode,
  kModes
};

// Whether a mode uses an option: yes; no, and then the option is refused
// (it would do nothing); only where --plot draws a figure; or the option
// makes a command line of that mode another one (--check: a check of the
// truncated system; --equation, --sweep).
enum class Use : char { no, yes, plot, mode };
using Uses = std::array<Use, kModes>;
// One-letter names let the rows below line up as a table with one column per mode.
constexpr Use Y = Use::yes, N = Use::no, P = Use::plot, M = Use::mode;
constexpr Uses kEveryMode = {Y, Y, Y, Y, Y};
// An option of the figure: used only where --plot draws one.
constexpr Uses kFigureOnly = {N, P, P, P, P};

// The columns' heads in --help, and each mode as the refusal names it.
constexpr const char* kModeHeads[kModes] = {"truncated", "check", "equation", "sweep u*",
                                            "sweep u_N"};
// Each text is placed after "not used by " in the message of combination_error and has to read
// well there.
constexpr const char* kModeNames[kModes] = {"the truncated system without --check or --plot",
                                            "the check of the truncated system", "--equation",
                                            "a sweep of u*", "a sweep of the truncated system"};

// One option: its name, the name of its value (null for a flag), its lines
// in --help (null: described together with the next option that has lines),
// what it sets and where it is used (a figure's option: kFigureOnly).
struct OptionRow {
  // The name with its dashes, compared whole with the argument. It is a bare pointer, so the text
  // must live as long as the table: literals do, and the parameters' names are kept in a static
  // vector by all_options.
  const char* name;
  // Besides appearing in --help, this decides the parsing: null means that parse_options refuses a
  // value, anything else that it demands one.
  const char* value;
  // Lines are separated by newlines and carry no indentation of their own; options_help adds it.
  const char* help;
  // Stores the value in the options and returns an empty string, or one line of error. It is a
  // plain function pointer, so a lambda used here must not capture anything.
  std::string (*apply)(const char* name, const std::string& value, Options* out);
  // Indexed by Mode.
  Uses uses;
};

// Every option, in the order of --help: these, the parameters, the rest.
// Where each is used, by mode: truncated, check, equation, sweep u*, sweep u_N.
constexpr OptionRow kOptionsBefore[] = {
    {"--digits", "D", "significant digits to certify, 1 to 2000 (default 20)",
     set_integer<&Options::digits, 1, kMaxDigits>, kEveryMode},
    {"--order", "N", "order of the Taylor polynomial, 0 to 500 (default 50)",
     set_integer<&Options::order, 0, kMaxOrder>, Uses{Y, Y, P, N, Y}},
    {"--terms", "M",
     "last term m of the series of the normal density, 0 to 500\n"
     "(default 80 up to order 50, 160 up to 100, 200 above)",
     set_integer<&Options::terms, 0, kMaxTerms>, Uses{Y, Y, P, N, Y}},
    {"--max-bits", "B",
     "the most bits of working precision to try, 128 to 1048576\n"
     "(default 8192); a run that needs more stops with status 1.\n"
     "With --equation the cap of its proof's precision (status 7\n"
     "beyond it) and of the truncated system that --plot draws",
     set_integer<&Options::max_bits, kMaxBitsLow, kMaxBitsHigh>, kEveryMode},
    {"--max-seconds", "S",
     "stop once the run has taken S seconds of wall time (a\n"
     "decimal, 0 to 1e9; default: no limit), with status 8 and\n"
     "a line that says where it was; nothing unproven is written.\n"
     "With --sweep each set has the limit (its row not_certified)",
     set_seconds, kEveryMode},
    {"--model", "single|decimal",
     "the model's numbers: single (default), the program's\n"
     "built-in single-precision values of the parameters, of K2's\n"
     "numerator 0.022400001 and square root of 12 3.4641016, and\n"
     "of pi, exactly as cc_model has them; decimal, the model as\n"
     "written: bet 0.99, G 1.001575, gam 2, S_bar 0.057, sig\n"
     "0.004330127, K2 = 0.0224 / (sqrt(12) sig) and the true pi,\n"
     "each exactly. Parameters and --pi given replace the model's",
     set_model, kEveryMode},
};

// The lines of the basic parameters' options, --bet X to --sig X, one per
// parameter of the model, after the options above; each is used everywhere.
constexpr const char* kParameterHelp =
    "the basic parameters (default: those of --model). X is a\n"
    "decimal such as 0.99 or 4.33e-3, taken as the exact rational\n"
    "number it writes (0.99 is 99/100, not a binary\n"
    "approximation).";

// Then these.
constexpr OptionRow kOptionsAfter[] = {
    {"--pi", "single|exact",
     "pi of the normal density: single is the single-precision\n"
     "value 3.1415927410125732421875 that cc_model uses (the\n"
     "default of --model single), exact the true pi (of --model\n"
     "decimal)",
     set_pi, kEveryMode},
    {"--csv", "FILE",
     "also write the table as CSV: order,uN_coefficient,radius,\n"
     "printed,printed_digits and on every line the model's\n"
     "bet,G,gam,S_bar,sig,pi,model (FILE - : on standard output,\n"
     "instead of the report)",
     set_path<&Options::csv_path>, kEveryMode},
    {"--check", "FILE",
     "write the residual of the functional equation at K points\n"
     "as CSV: x,u,residual,residual_bound,u_printed,\n"
     "residual_printed,residual_printed_bound, then the model's\n"
     "columns (FILE - : on standard output, instead of the report)",
     set_path<&Options::check_path>, Uses{M, Y, N, N, N}},
    {"--plot", "FILE",
     "draw u(x) and |residual| of the check, as SVG, PDF or PNG\n"
     "by the extension of FILE (.svg, .pdf, .png; needs a build\n"
     "with PLplot and, for PDF and PNG, its cairo driver; FILE - :\n"
     "SVG on standard output, instead of the report)",
     set_plot_path, Uses{M, Y, Y, Y, Y}},
    {"--size", "WxH",
     "the figure's page in inches, 1 to 40 each (default 6.5x4.5,\n"
     "a journal column): a PDF page and an SVG of 72 W x 72 H\n"
     "points, a PNG of 200 W x 200 H pixels",
     [](const char*, const std::string& text, Options* out) {
       // The lambda adapts the call to the table's signature by dropping the option's name, which
       // parse_figure_size does not take.
       return parse_figure_size(text, &out->figure);
     },
     kFigureOnly},
    {"--font-scale", "F",
     "a factor on every text size of the figure, 0.25 to 4\n"
     "(default 1: 7.5 to 10 points at any --size; a page too\n"
     "small for its panels at that size gets smaller text, down\n"
     "to 0.7 of it)",
     [](const char*, const std::string& text, Options* out) {
       // Works on the same figure record as --size, so both settings reach the drawing together.
       return parse_font_scale(text, &out->figure);
     },
     kFigureOnly},
    {"--points", "K",
     "points of --check and --plot, 2 to 100000 (default 21),\n"
     "evenly spaced in [-0.24, 0.24]; with --equation those of\n"
     "its table, --csv and --json too",
     set_points, Uses{N, Y, Y, N, N}},
    {"--sweep", "NAME=FROM:TO:COUNT",
     "solve the model for COUNT values of the parameter NAME (bet,\n"
     "G, gam, S_bar or sig) evenly spaced from FROM to TO, ends\n"
     "included; twice for a grid of two parameters (the second\n"
     "varies fastest). Each set is u* of the equation, or the\n"
     "truncated system where --quantity is one of its own (uN0,\n"
     "U1 to U(N+1)). Writes one CSV row per set on standard\n"
     "output: the set's model (bet, G, gam, S_bar, sig, pi,\n"
     "model), quantity, value, radius, prec, degree\n"
     "(truncated: order, terms), seconds, status (ok,\n"
     "outside_domain, not_contraction, not_certified, error) and\n"
     "reason. --csv FILE writes the same table, --plot FILE its\n"
     "curve or heat map",
     set_sweep, Uses{M, M, M, Y, Y}},
    {"--quantity", "Q",
     "what a sweep reports: ustar0, u*(0) of the equation (the\n"
     "default); sup_bound, the proof's bound on sup |v - u*|; uN0,\n"
     "u_N(0) of the truncated system's polynomial u_N of order N,\n"
     "or U1 to U(N+1), its coefficients (these two solve the\n"
     "truncated system instead of the equation); phi, c, K0, K1,\n"
     "K2 or K3 (of the equation's sets). The old name u0 is\n"
     "refused: it meant u*(0) or u_N(0) by the route",
     set_quantity, Uses{N, N, N, Y, Y}},
    {"--jobs", "J",
     "parameter sets solved side by side, 1 to 1024 (default:\n"
     "the processors this process may run on)",
     set_jobs, Uses{N, N, N, Y, Y}},
    {"--json", "FILE",
     "also write the run as one JSON document: the program's\n"
     "version, the mode, the command line (argv), the model, the\n"
     "parameters as given and as used, the derived scalars, order,\n"
     "terms, pi, digits and precision, then every coefficient as\n"
     "value and radius strings (and the printed one); with\n"
     "--equation u*: the bounds, degree, pieces, the table and\n"
     "u*'s Taylor coefficients; with --sweep the sweep, each row\n"
     "with its model (FILE - : on standard output, instead of the\n"
     "report or the rows)",
     set_path<&Options::json_path>, kEveryMode},
    {"--equation", nullptr,
     "compute the solution u* of the functional equation itself\n"
     "to D proven digits on [-0.25, 0.25] (see below), instead of\n"
     "the truncated system; --csv FILE then writes x,value,radius\n"
     "at the K points (and the model's columns), --plot FILE u*\n"
     "beside the truncated system's and the printed polynomial.\n"
     "A sweep solves u* anyway: there --equation only refuses\n"
     "the truncated system's quantities",
     set_flag<&Options::equation>, Uses{M, M, Y, Y, N}},
    {"--max-degree", "N",
     "the largest degree that --equation may use, 1 to 2000\n"
     "(default 400), for v and the finer v2 of its bound",
     set_integer<&Options::max_degree, 1, kMaxEquationDegree>, Uses{N, N, Y, Y, N}},
    {"--degree", "N",
     "--equation with v of degree N, 1 to 2000, instead of the\n"
     "least degree that gives D digits: proves what that v gives\n"
     "and shows the digits that hold (fewer than D is then not a\n"
     "failure); not with --sweep",
     set_integer<&Options::degree, 1, kMaxEquationDegree>, Uses{N, N, Y, N, N}},
    {"--derivative", "NAME",
     "with --equation, also du*/dNAME, the derivative of u* in the\n"
     "basic parameter NAME, proven to D digits as u* is (its own\n"
     "contraction; see below): in the report, --csv (columns\n"
     "dustar_dNAME, dustar_dNAME_radius, last) and --json. A sweep\n"
     "reports du*(0)/dNAME as --quantity dustar0_dNAME",
     set_derivative, Uses{N, N, Y, N, N}},
    {"--intervals", nullptr,
     "a sweep of u*(0) over one parameter as COUNT boxes that tile\n"
     "[FROM, TO]: each row proves lo <= u*(0) <= hi for every value\n"
     "in its box (the CSV's columns NAME_lo, NAME_hi, lo, hi)",
     set_flag<&Options::intervals>, Uses{N, N, N, Y, N}},
    {"--help", nullptr, "this text (also -h)", set_flag<&Options::help>, kEveryMode},
    {"--version", nullptr, "the version", set_flag<&Options::version>, kEveryMode},
};

// Joins the fixed rows and the generated parameter rows into one table, in the order of --help. It
// is built on the first call and then kept, so pointers to its rows stay valid for the rest of the
// run.
const std::vector<OptionRow>& all_options() {
  static const std::vector<OptionRow> rows = [] {
    // Static because the rows hold c_str() pointers into these strings. All names are added before
    // the first pointer is taken: a vector that grows moves its strings, and a short string may
    // keep its characters inside the object, so earlier pointers would dangle.
    static std::vector<std::string> names;  // "--bet", ...: the rows point into it
    for (const ParameterField& f : kParameterFields)
      names.push_back(std::string("--") + f.name);
    std::vector<OptionRow> out(std::begin(kOptionsBefore), std::end(kOptionsBefore));
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Only the last parameter carries the help text. The null of the others makes options_help
      // and uses_help gather their names and print them together with the last one.
      const bool last = i + 1 == names.size();
      out.push_back(
          {names[i].c_str(), "X", last ? kParameterHelp : nullptr, set_parameter, kEveryMode});
    }
    out.insert(out.end(), std::begin(kOptionsAfter), std::end(kOptionsAfter));
    return out;
  }();
  return rows;
}

// The match is exact, so shortened option names are unknown. The result is null for an unknown
// name, and otherwise a pointer into the static table.
const OptionRow* find_option(const std::string& name) {
  for (const OptionRow& row : all_options()) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// The options' part of --help: the names and values in a column of 17
// characters (a longer one gets a line of its own), then the lines.
std::string options_help(std::span<const OptionRow> options) {
  // The help lines start at this column: two blanks of margin and then the 17 characters for the
  // names.
  constexpr std::size_t kColumn = 19;
  std::string out;
  std::string names;
  for (const OptionRow& row : options) {
    if (!names.empty()) names += ", ";
    names += row.name;
    if (row.value != nullptr) names += std::string(" ") + row.value;
    // The names collected so far stay for the next row, which is how the parameters end up in one
    // comma-separated heading. The last row of the list must therefore have help lines, or its
    // heading would not be printed.
    if (row.help == nullptr) continue;
    out += "  " + names;
    // Names of up to 15 characters share the line with their help and keep at least two blanks
    // before it: "--max-seconds S" has 15 and gets 19 - 2 - 15 = 2. "--model single|decimal" has
    // 22, so its help starts on the next line. The test also keeps the subtraction below from
    // wrapping, as it is unsigned.
    if (names.size() + 2 < kColumn - 1) {
      out.append(kColumn - 2 - names.size(), ' ');
    } else {
      out += "\n" + std::string(kColumn, ' ');
    }
    // Copied character by character so that each line after the first is indented to the help
    // column.
    for (const char* p = row.help; *p != '\0'; ++p) {
      out += *p;
      if (*p == '\n') out.append(kColumn, ' ');
    }
    out += "\n";
    names.clear();
  }
  return out;
}

// The mode of a command line whose sweep quantity, if any, is parsed.
Mode mode_of(const Options& opt) {
  // The order of the tests is the order of precedence: a sweep outranks --equation, which outranks
  // --check and --plot. So --equation with --plot is still the equation's mode. For a sweep,
  // parsed_quantity must already be filled.
  if (!opt.sweep.empty()) {
    return opt.parsed_quantity.equation ? kSweepUStarMode : kSweepTruncatedMode;
  }
  if (opt.equation) return kEquationMode;
  if (!opt.check_path.empty() || !opt.plot_path.empty()) return kCheckMode;
  return kTruncatedMode;
}

// The modes of `uses` that use the option, as the refusal lists them.
//   --points: "--check, --plot or --equation"
std::string used_by(const Uses& uses, slong order) {
  // Use::mode does not count as use here: such an option leads to another mode, and that mode's
  // own column says yes.
  const auto in = [&uses](Mode m) { return uses[m] == Use::yes || uses[m] == Use::plot; };
  std::vector<std::string> names;
  // "the truncated system" covers the run with and without a check. It is also the wording where
  // the check uses the option and --equation does not. For --points, used by both, the more exact
  // "--check, --plot" is chosen.
  if (in(kTruncatedMode) || (in(kCheckMode) && !in(kEquationMode))) {
    names.push_back("the truncated system");
  } else if (in(kCheckMode)) {
    names.push_back("--check, --plot");
  }
  if (in(kEquationMode)) {
    names.push_back(uses[kEquationMode] == Use::plot ? "--equation with --plot" : "--equation");
  }
  if (in(kSweepUStarMode) && in(kSweepTruncatedMode)) {
    names.push_back("--sweep");
  } else if (in(kSweepUStarMode)) {
    names.push_back("a sweep of u*");
  } else if (in(kSweepTruncatedMode)) {
    // The last coefficient of order N is U(N+1), so at order 50 the text reads "U1 to U51". This
    // is the one use of the order argument.
    names.push_back("a sweep of the truncated system (--quantity uN0 or U1 to U" +
                    std::to_string(order + 1) + ")");
  }
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name is joined with " or ", the ones before it with commas: three names give "a, b
    // or c".
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

// What the options need of each other: each one used by the mode of the
// command line (kOptionsBefore, kOptionsAfter), a swept parameter not also
// given, a quantity of the sweep's route and a sweep of at most
// kMaxSweepSets sets. An empty string or one line.
//   --points without --check: "--points: not used by the truncated system
//   without --check or --plot; only with --check, --plot or --equation"
std::string combination_error(const std::vector<std::string>& given, Options& opt) {
  // The quantity is parsed first because mode_of needs to know which route it belongs to. With
  // --equation the route is fixed, so a quantity of the truncated system is refused; otherwise the
  // quantity's name picks the route. The result is stored in the options, which is why they are
  // not const here.
  if (!opt.sweep.empty()) {
    if (std::string error =
            parse_quantity(opt.quantity, opt.order, opt.equation ? Route::equation : Route::by_name,
                           opt.parsed_quantity);
        !error.empty()) {
      return error;
    }
  }
  const Mode mode = mode_of(opt);
  // The names are taken in the order of the command line, so the first option that does not fit is
  // the one reported. find_option cannot return null for them, as parse_options recorded each name
  // only after finding its row.
  for (const std::string& name : given) {
    const OptionRow& row = *find_option(name);
    const Use use = row.uses[mode];
    // (Use::mode never meets its own column: the option chose another mode.)
    if (use == Use::yes || use == Use::mode || (use == Use::plot && !opt.plot_path.empty())) {
      continue;
    }
    std::string context = kModeNames[mode];
    // For a sweep the quantity is named in the message, since it is what made this a sweep of u*
    // or of the truncated system.
    if (mode == kSweepUStarMode || mode == kSweepTruncatedMode) {
      context += " (--quantity " + opt.parsed_quantity.name + ")";
    } else if (use == Use::plot) {
      context += " without --plot";
    }
    // With "--equation --order 10" the mode is --equation and the use is plot, but no plot is
    // asked for. The line is then "--order: not used by --equation without --plot; only with the
    // truncated system, --equation with --plot or a sweep of the truncated system (--quantity uN0
    // or U1 to U11)".
    return name + ": not used by " + context + "; only with " + used_by(row.uses, opt.order);
  }
  // A parameter that is both swept and given would have two sources for its value, so the pair is
  // refused instead of letting one win. Axis names have no dashes, which are added for the
  // comparison.
  for (const SweepAxis& axis : opt.sweep) {
    for (const std::string& g : given) {
      if (g == "--" + axis.name) return "--" + axis.name + ": swept by --sweep";
    }
  }
  if (opt.box != nullptr) {
    const std::string name = std::string("--") + opt.box->name;
    // The usage table cannot express this rule: the parameters are allowed in every mode, and only
    // the LO:HI form of their value is restricted.
    if (mode != kEquationMode) {
      return name +
             ": an interval of values LO:HI is used only by --equation (a sweep: "
             "--sweep with --intervals)";
    }
    for (const char* other : {"--derivative", "--plot", "--degree"}) {
      if (std::find(given.begin(), given.end(), other) != given.end())
        return std::string(other) + ": not with an interval of values (" + name + " LO:HI)";
    }
  }
  // The table has already refused --intervals outside a sweep of u*, so here there is at least one
  // axis, and what remains to be checked is that there is no second one and that the quantity is
  // u*(0).
  if (opt.intervals) {
    if (opt.sweep.size() != 1) return "--intervals: a sweep of one parameter only";
    if (opt.parsed_quantity.name != "ustar0")
      return "--intervals: the quantity must be ustar0, not " + opt.parsed_quantity.name;
  }
  // The counts of the axes multiply: 20 values by 30 make 600 sets. Without a sweep the product
  // stays 1 and passes.
  slong sets = 1;
  for (const SweepAxis& axis : opt.sweep)
    sets *= axis.count;
  if (sets > kMaxSweepSets) {
    return "--sweep: at most " + std::to_string(kMaxSweepSets) + " parameter sets, not " +
           std::to_string(sets);
  }
  return "";
}

// With --model, its preset in place of the built-in one, and the
// parameters and the pi given put back over it.
void finish_model(const std::vector<std::string>& given, Options& opt) {
  // Without --model nothing needs to be done, since set_parameter and set_pi have already written
  // into the model that the options hold.
  if (std::find(given.begin(), given.end(), "--model") == given.end()) return;
  // The preset is loaded into a separate model, because loading it over opt.model would destroy
  // the values given on the command line before they could be copied. With "--bet 0.9 --model
  // decimal", bet stays 0.9 and the other parameters take the decimal preset's values.
  Model m;
  set_preset(m, opt.model.params.preset);
  for (const auto& [name, text] : opt.given_params) {
    // The value already parsed is copied, not the text read again. For a parameter given as an
    // interval it is the centre.
    Rational Parameters::*field = parameter_field(name)->field;
    fmpq_set(m.params.*field, opt.model.params.*field);
  }
  if (std::find(given.begin(), given.end(), "--pi") != given.end()) m.pi = opt.model.pi;
  copy_model(opt.model, m);
}

// The table of --help: where each option is used, one row per option (the
// parameters in one), one column per mode. --help and --version end the run
// before any mode.
//   "  --order N, --terms M  yes   yes   plot  -   yes"
std::string uses_help() {
  // The widths are measured in characters. A head or cell longer than kColumn would make the
  // unsigned padding length wrap, so a new head must have at most 10 characters.
  constexpr std::size_t kFirst = 24, kColumn = 10;
  std::string out = std::string(kFirst, ' ');
  for (const char* head : kModeHeads) {
    out += head;
    out.append(kColumn - std::string(head).size(), ' ');
  }
  while (out.back() == ' ')
    out.pop_back();
  out += "\n";
  std::string names;
  const std::vector<OptionRow>& rows = all_options();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const OptionRow& row = rows[i];
    if (std::string(row.name) == "--help" || std::string(row.name) == "--version") continue;
    // The parameters, which share their lines in --help, share a row.
    if (names.empty()) names = row.name;
    // A row without help lines is merged with the next one only if both have the same uses, since
    // the merged row shows a single set of cells. names keeps the first option of the group, and
    // the last one is added after " to ", as in "--bet to --sig".
    if (row.help == nullptr && i + 1 < rows.size() && rows[i + 1].uses == row.uses) continue;
    if (names != row.name) names += std::string(" to ") + row.name;
    std::string line = "  " + names;
    names.clear();
    // A name that would not leave a blank before the first cell gets a line of its own, and the
    // cells follow on the next, indented line. Clearing the line also keeps the padding below from
    // wrapping.
    if (line.size() + 1 > kFirst) {
      out += line + "\n";
      line.clear();
    }
    line.append(kFirst - line.size(), ' ');
    for (const Use use : row.uses) {
      const std::string cell = use == Use::yes    ? "yes"
                               : use == Use::plot ? "plot"
                               : use == Use::mode ? "mode"
                                                  : "-";
      line += cell;
      line.append(kColumn - cell.size(), ' ');
    }
    // Removes the padding after the last cell. The loop is sure to stop, as the cells themselves
    // are never blank.
    while (line.back() == ' ')
      line.pop_back();
    out += line + "\n";
  }
  return out;
}

}  // namespace

// Fills the options over the defaults they already hold and returns an empty string or the first
// error. After an error the options are partly filled and not meant to be used.
std::string parse_options(int argc, const char* const* argv, Options* out) {
  std::vector<std::string> given;  // the options on the command line
  for (int k = 1; k < argc; ++k) {
    std::string arg = argv[k];
    std::string value;
    bool has_value = false;
    // The text is split at the first "=" only, so "--sweep=bet=0.9:0.99:10" gives the name
    // "--sweep" and the value "bet=0.9:0.99:10".
    if (arg.rfind("--", 0) == 0) {
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        // Kept apart from the value itself so that "--csv=" (an empty value, refused by set_path)
        // differs from "--csv", which takes the next argument.
        has_value = true;
      }
    }
    // The short form is renamed before the lookup, so the table and the list of given options know
    // one name only.
    if (arg == "-h") arg = "--help";
    const OptionRow* row = find_option(arg);
    if (row == nullptr) return "unknown option: " + arg;
    given.push_back(arg);
    if (row->value == nullptr) {
      if (has_value) return arg + ": takes no value";
    } else if (!has_value) {
      if (k + 1 >= argc) return arg + ": missing value";
      // The next argument is taken as it stands, even if it begins with a dash; negative numbers
      // and "-" for standard output depend on this.
      value = argv[++k];
    }
    const std::string error = row->apply(row->name, value, out);
    if (!error.empty()) return error;
  }
  // The default depends on the order, and --order may come anywhere on the command line, so it is
  // chosen after the loop. A --terms that was given is left alone, whatever its value.
  if (std::find(given.begin(), given.end(), "--terms") == given.end()) {
    out->terms = default_terms(out->order);
  }
  finish_model(given, *out);
  // Comes last because parsing the quantity and wording a refusal both use the final order.
  return combination_error(given, *out);
}

// A negative max_seconds stands for no limit. Zero is a limit that set_seconds accepts, so the
// test must not become <= 0.
Deadline deadline_of(const Options& opt) {
  return opt.max_seconds < 0 ? Deadline() : Deadline(opt.max_seconds);
}

// The progress pointer is handed on as it is, so the object behind it has to outlive the work done
// with the request.
TruncatedRequest truncated_request(const Options& opt, Progress* progress) {
  TruncatedRequest r;
  r.order = opt.order;
  r.terms = opt.terms;
  r.digits = opt.digits;
  r.max_bits = opt.max_bits;
  r.deadline = deadline_of(opt);
  r.progress = progress;
  return r;
}

EquationRequest equation_request(const Options& opt) {
  EquationRequest r;
  r.digits = opt.digits;
  r.max_degree = opt.max_degree;
  // --max-bits caps the precision of both routes; the truncated system gets the same number as
  // max_bits.
  r.max_prec = opt.max_bits;
  r.deadline = deadline_of(opt);
  r.degree = opt.degree;
  return r;
}

// Fills a request from options that parse_options has accepted, and returns an empty string or an
// error line. The axes are cleared first, so a request that is used again does not keep old ones.
std::string sweep_request(const Options& opt, SweepRequest& out) {
  copy_model(out.model, opt.model);
  out.axes.clear();
  for (const SweepAxis& a : opt.sweep) {
    SweepAxis& axis = out.axes.emplace_back();
    axis.name = a.name;
    // The ends are copied as exact rationals into the request's own axis, so every point of the
    // sweep can be formed without a rounded start or end.
    fmpq_set(axis.from, a.from);
    fmpq_set(axis.to, a.to);
    axis.count = a.count;
  }
  out.quantity = opt.parsed_quantity;
  // The kind is null as long as no quantity has been parsed, which is the case when the options
  // contain no sweep.
  if (out.quantity.kind == nullptr) return "--sweep: no quantity";
  out.equation = out.quantity.equation;
  out.intervals = opt.intervals;
  out.truncated = truncated_request(opt);
  // truncated_request has just set a deadline for the whole run. In a sweep the limit holds for
  // each set, so this one and the equation's are replaced by empty deadlines, and the limit
  // travels as a plain number in max_seconds. If they were kept, all sets would share one limit.
  out.truncated.deadline = Deadline();
  out.equation_request = equation_request(opt);
  out.equation_request.deadline = Deadline();
  out.max_seconds = opt.max_seconds;
  return "";
}

// The prose is in raw string literals, with the two generated tables inserted between them, so a
// new option row shows up in both without an edit here. The numbers in the prose are typed by hand
// and must follow changes of defaults and limits. In a raw literal a backslash stays as written,
// and a closing parenthesis directly followed by a double quote ends it.
std::string help_text() {
  return R"(Usage: cc_model_exact [options]

Computes the Taylor coefficients U(1)..U(N+1) of the solution of the model's
functional equation, for the same truncated system as cc_model (order N, series
terms m = 0..M, r = 0.25), in ball arithmetic: every number carries a certified
error bound. The precision starts at the bits of D + 1 digits plus 64 + N
(room for what the system loses: about 42 + 0.83 N bits), rounded up to a
multiple of 64 (at least 128; 192 for D = 20 at order 50). Should that not
give every coefficient D correct significant digits, the next attempt adds
what the worst coefficient lacked and 32 bits more, up to --max-bits. Runs
longer than two seconds tell on standard error, when it is a terminal, which
attempt, precision and part they are at.

Costs (one core, measured): the default run 0.5 s and 12 MB; --digits 1000
17 s; --digits 2000 41 s and 42 MB; --order 100 8 s; --order 200 --terms 200
--check 122 s and 54 MB; --order 160 --terms 500 about 4 minutes; --order 500
(200 terms, --digits 5) more than 50 minutes and 320 MB. The time grows about
as N^2 M and with the precision; --max-bits caps the latter. --equation: 0.05 s
for 20 digits, 0.18 s for 50, 0.7 s for 100; hard models take longer (--S_bar
0.5: 2.2 s at degree 312; --S_bar 0.707: more than 5 minutes).
--max-seconds S caps any run: it stops within about a second of S. A single
step that does not read the clock (the solve of the linear system, the
collocation of --equation) is ended one second after S, with status 8. In a
sweep each set stops at S between its steps, but its single steps run to
their end (the solve at order 500 and 640 bits takes about 11 s).

Options:
)" + options_help(all_options()) +
         R"(
Where each option is used (-: refused with status 2, since it would do
nothing; plot: only with --plot; mode: the option makes the run another
mode). The mode: --sweep makes a sweep, of u* (the default) or, where
--quantity is uN0 or U1 to U(N+1), of the truncated system; else
--equation; else --check or --plot, a check of the truncated system; else
the truncated system alone. --help and --version end the run at once in
any mode.
)" + uses_help() +
         R"(
Output: the model (parameters, derived scalars, order, terms, pi and the
precision that was needed), then one row per order k:
  value    U(k+1) rounded to D significant digits; every value in its ball
           lies within 0.6 units of the last digit (the radius is at most
           1e-(D+1) of the magnitude)
  radius   a bound such that [value - radius, value + radius] contains the
           exact U(k+1): it covers the rounding of value to the digits shown
           and the radius of the ball (two digits, rounded up)
  printed  for the built-in model (default parameters, order and terms):
           the coefficient that cc_model prints
  digits   how many significant digits of the printed value are correct:
           the largest d <= 10 with |printed - U| <= 0.5 * 10^(E-d+1),
           E = floor(log10 |U|), that is, the printed value is within half a
           unit of the d-th significant digit of U; 0 when there is no such d
           or the signs differ.
In the CSV, value holds all certified digits (the most digits d for which
the ball's radius is at most 1e-(d+1) of the magnitude), radius the bound
of the same kind for that value, and printed and printed_digits are empty
where there is no printed value.
The check (--check) writes x, u and for each polynomial its relative
residual (u(x) - exp(-gam x) - K3 W(x)) / |u(x)| to the digits known (at
least two) and, in residual_bound, a proven upper bound on its absolute
value. Where only the bound is known (the residual is below what the
coefficients' balls resolve; more --digits narrow them) the residual is
empty; the short table then shows <=bound and the figure an open triangle.
It is evaluated at the exact midpoints of the coefficients, raising the
precision as needed, with the radii's effect added as a separate bound.
A certified polynomial that misses the equation by more than 1e-6 relative
at x = -0.24 or 0.24 is said in a warning line on standard error.
Output files (--csv, --check, --plot, --json) go by what stands at the name:
  nothing, or a regular file with one link
           written in full beside the name, synced and renamed over it: the
           name shows the old file or the complete new one, never a part;
           a replaced file keeps its mode, and its owner where allowed
  a character device, a FIFO or a pipe (also through a symbolic link, such
  as /dev/null or /dev/stdout), or the file standard output writes to
           written in place, once the output is complete
  -        standard output, which then carries that output alone
  anything else is refused with status 3: a directory, a socket, a block
  device, a file with other hard links, a symbolic link to a regular file
  or to nothing (name the file itself). Two outputs naming the same file,
  or both -, are refused with status 2. A run ended by a signal whose
  default ends it (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1,
  SIGUSR2, SIGXCPU, ...; SIGKILL aside) leaves no temporary file behind,
  also where the directory has been renamed meanwhile.

With --equation: the polynomial v (a Chebyshev series on [-0.25, 0.25] whose
degree the program raises until the proof holds, or --degree N) with a proven
bound on |v(x) - u*(x)| over the whole interval, the smaller of two: the
residual of v in the equation bounded on a cover of the interval and divided
by 1 - |K3| (W is an average, so the equation contracts by |K3|), and
|v2 - v| + |v2 - u*| for a finer collocant v2 whose own residual, divided by
1 - |K3|, is a tenth of |v2 - v|. Then u*(0), and x, u*(x) to D digits and
a radius at the K points; last u*'s Taylor coefficients at 0, orders 0 to 50,
with the digits proven for them and a radius, beside those of v (all of v's
digits, which are not u*'s). Refused with status 2 where the proof does not
hold (|K3| not below 1, lambda not positive on the interval); status 7 when D
digits need a degree above --max-degree or more bits than --max-bits (default
8192), 8 at --max-seconds.
--order and --terms then only choose the truncated system drawn by --plot.

Exit status:
  0  done
  1  the digits could not be certified within --max-bits bits (default
     8192); the line says how many digits the last attempt had
  2  a bad request: an unknown option, a missing or malformed value, a value
     out of range (such as K < 2) or beyond its limits (a decimal of more
     than 10000 digits or an exponent beyond +-10000), an output option
     given twice, parameters outside the model's domain (S_bar or sig zero,
     gam or G not positive, lambda(x) = c sqrt(1-2x) - sig not positive on
     [-0.25, 0.25], a derived scalar, exp(gam/4) or a coefficient beyond
     10^-5050445 to 10^5050445, such as K3 for gam = 1e7), two outputs
     naming the same file, or --plot in a build without PLplot
  3  an output of --csv, --check, --plot or --json could not be written or
     is refused for what stands at its name
  4  a sweep in which some parameter set failed (its row says why; the
     sweep goes on with the others)
  5  standard output could not be written (a full disk, > /dev/full, a
     closed standard output >&-); also when its reader has gone (a broken
     pipe, | head -1), which ends the run at once and quietly, with no line
  6  out of memory
  7  --equation: D digits need a degree above --max-degree or more bits
     than --max-bits (default 8192); the line gives the residual bound
     needed and the one reached
  8  the time limit of --max-seconds was reached; the line says where (the
     attempt and precision, the point of the check, or the degree and
     precision of --equation), and nothing unproven has been written (the
     report of the truncated system, proven, is written before its check)
Errors are one line on standard error, "cc_model_exact: ...", with control
characters shown as \n, \t, \r or \xHH. Requests and file names are checked
before the computation.
)";
}

// The two library versions are macros, so they name the headers this program was compiled with.
// The first operand must be a std::string, or the + would be applied to bare character pointers.
std::string version_text() {
  return std::string("cc_model_exact ") + ccm::kVersion + " (Arb " + ARB_VERSION + ", FLINT " +
         FLINT_VERSION + ")\n";
}

}  // namespace ccm_exact

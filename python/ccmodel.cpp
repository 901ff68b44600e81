// The Python module ccmodel: the computations of cc_model and cc_model_exact
// as functions. The requests go through the command line's own reader, so
// that they take the same values and fail with the same messages.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/run_driver.h"
#include "driver/steps.h"
#include "exact/api/exact.h"
#include "exact/output/check.h"
#include "exact/output/decimal_text.h"
#include "exact/output/sweep_text.h"
#include "exact/proof/decimal.h"
#include "linsys/system.h"

namespace py = pybind11;
using namespace ccm_exact;

namespace {

struct DomainError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct NotCertifiedError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct NotContractionError : DomainError {
  using DomainError::DomainError;
};

// A failed proof as the exception of its kind.
[[noreturn]] void raise(Status st, const std::string& why) {
  if (st == Status::invalid) throw DomainError(why);
  if (st == Status::refused) throw NotContractionError(why);
  throw NotCertifiedError(why);
}

void check_request(const std::string& error) {
  if (!error.empty()) throw py::value_error(error);
}

// The model of the keywords bet, G, gam, S_bar, sig and pi: a str is the
// decimal it writes, any other number (int, float, Fraction) the exact
// rational it is.
void read_model(Model& model, const std::string& pi, const py::dict& params) {
  if (pi == "single") {
    model.pi = Pi::single;
  } else if (pi == "exact") {
    model.pi = Pi::exact;
  } else {
    throw py::value_error("--pi: must be single or exact: " + pi);
  }
  const py::object fraction = py::module_::import("fractions").attr("Fraction");
  for (auto [key, value] : params) {
    const std::string name = py::cast<std::string>(key);
    const ParameterField* f = parameter_field(name);
    if (f == nullptr) throw py::value_error("unknown option: --" + name);
    if (py::isinstance<py::str>(value)) {
      const std::string error = set_parameter(model, name, py::cast<std::string>(value));
      if (!error.empty()) throw py::value_error("--" + error);
      continue;
    }
    const py::object q = fraction(value);
    const std::string num = py::str(q.attr("numerator")), den = py::str(q.attr("denominator"));
    Rational& p = model.params.*f->field;
    fmpz_set_str(fmpq_numref(p.get()), num.c_str(), 10);
    fmpz_set_str(fmpq_denref(p.get()), den.c_str(), 10);
    fmpq_canonicalise(p);
  }
}

double mid_double(arb_srcptr x) {
  return arf_get_d(arb_midref(x), ARF_RND_NEAR);
}

// Balls as the sweep writes them, all certified digits, with float arrays.
py::dict balls(arb_srcptr v, slong n) {
  py::list values, radii;
  py::array_t<double> mid(n), rad(n);
  auto m = mid.mutable_unchecked<1>();
  auto r = rad.mutable_unchecked<1>();
  for (slong k = 0; k < n; ++k) {
    const Enclosure e = format_enclosure(v + k, certified_digits(v + k));
    values.append(e.value);
    radii.append(e.radius);
    m(k) = mid_double(v + k);
    r(k) = mag_get_d(arb_radref(v + k));
  }
  py::dict out;
  out["values"] = values;
  out["radii"] = radii;
  out["mid"] = mid;
  out["rad"] = rad;
  return out;
}

// The strings as mpmath numbers, made at enough bits to hold every digit.
py::list as_mpmath(const py::list& strings) {
  py::module_ mpmath = py::module_::import("mpmath");
  py::object mp = mpmath.attr("mp");
  const py::object saved = mp.attr("prec");
  py::list out;
  std::size_t longest = 0;
  for (py::handle s : strings)
    longest = std::max(longest, py::cast<std::string>(s).size());
  mp.attr("prec") = py::int_(static_cast<long>(4 * longest + 64));
  try {
    for (py::handle s : strings)
      out.append(mpmath.attr("mpf")(s));
  } catch (...) {
    mp.attr("prec") = saved;
    throw;
  }
  mp.attr("prec") = saved;
  return out;
}

void put_mpmath(py::dict& d) {
  d["values"] = as_mpmath(d["values"]);
  d["radii"] = as_mpmath(d["radii"]);
}

// phi, c, K0..K3 as (value, radius) pairs of strings.
py::dict scalars_of(const Scalars& sc) {
  py::dict out;
  for (auto [name, x] :
       {std::pair{"phi", sc.phi.get()}, std::pair{"c", sc.c.get()}, std::pair{"K0", sc.K0.get()},
        std::pair{"K1", sc.K1.get()}, std::pair{"K2", sc.K2.get()}, std::pair{"K3", sc.K3.get()}}) {
    const Enclosure e = format_enclosure(x, certified_digits(x));
    out[name] = py::make_tuple(e.value, e.radius);
  }
  return out;
}

std::mutex faithful_lock;  // cc_model's tables are one set per process

py::array_t<double> faithful() {
  std::lock_guard<std::mutex> guard(faithful_lock);
  if (!ccm::compute_coefficients(ccm::fast_steps())) throw std::bad_alloc();
  py::array_t<double> out(ccm::kUnknowns);
  std::memcpy(out.mutable_data(), ccm::U.v.data(), sizeof(double) * ccm::kUnknowns);
  return out;
}

py::dict truncated(long order, long terms, long digits, const std::string& pi, bool mpmath,
                   const py::kwargs& params) {
  TruncatedRequest request;
  request.order = order;
  request.terms = terms;
  request.digits = digits;
  check_request(request_error(request));
  Model model;
  read_model(model, pi, params);
  Solution sol;
  std::string why;
  Status st = Status::ok;
  {
    py::gil_scoped_release unlocked;
    st = solve_model(sol, model, request, &why);
  }
  if (st != Status::ok) raise(st, why);
  py::dict out = balls(sol.U.data(), sol.U.size());
  if (mpmath) put_mpmath(out);
  out["scalars"] = scalars_of(sol.sc);
  out["prec"] = sol.prec;
  out["order"] = order;
  out["terms"] = sol.terms;
  out["digits"] = sol.digits;
  return out;
}

py::dict residual(const py::object& coefficients, const py::array_t<double>& x, long digits,
                  const std::string& pi, const py::kwargs& params) {
  TruncatedRequest digits_only;
  digits_only.digits = digits;
  check_request(request_error(digits_only));
  Model model;
  read_model(model, pi, params);

  std::vector<Rational> u;
  for (py::handle c : coefficients) {
    Rational& q = u.emplace_back();
    if (py::isinstance<py::str>(c)) {
      const std::string text = py::cast<std::string>(c);
      if (!parse_decimal(text, q)) throw py::value_error("not a decimal number: " + text);
    } else {
      Float a;
      arf_set_d(a, py::cast<double>(c));
      if (!arf_is_finite(a)) throw py::value_error("a coefficient is not finite");
      arf_get_fmpq(q, a);
    }
  }
  if (u.empty()) throw py::value_error("no coefficients to check");
  const auto xs = x.unchecked<1>();
  std::vector<Rational> points(static_cast<std::size_t>(xs.shape(0)));
  for (py::ssize_t i = 0; i < xs.shape(0); ++i) {
    if (!(xs(i) > -0.25 && xs(i) < 0.25)) {
      throw py::value_error("x must lie in (-0.25, 0.25): " + std::to_string(xs(i)));
    }
    Float xf;
    arf_set_d(xf, xs(i));
    arf_get_fmpq(points[static_cast<std::size_t>(i)], xf);
  }

  const slong n = static_cast<slong>(u.size()), count = xs.shape(0);
  CheckRequest request;
  request.prec = first_precision(digits, 0);
  BallVec poly(n);
  for (slong k = 0; k < n; ++k)
    arb_set_fmpq(poly[k], u[static_cast<std::size_t>(k)], request.prec);
  std::vector<std::vector<Residual>> residuals;
  std::string why;
  Status st = Status::ok;
  {
    py::gil_scoped_release unlocked;
    st = check_polynomials(residuals, model, {&poly}, points, request, &why);
  }
  if (st != Status::ok) raise(st, why);
  py::list rtext, utext;
  py::array_t<double> rbound(count), umid(count);
  py::array_t<bool> known(count);
  auto rb = rbound.mutable_unchecked<1>();
  auto um = umid.mutable_unchecked<1>();
  auto kn = known.mutable_unchecked<1>();
  slong last_prec = request.prec;
  for (slong i = 0; i < count; ++i) {
    const Residual& r = residuals[0][static_cast<std::size_t>(i)];
    if (r.known) {
      rtext.append(residual_text(r, kCheckDigitsResidual));
    } else {
      rtext.append(py::none());
    }
    utext.append(check_text(r.u, kCheckDigitsU));
    rb(i) = abs_bound(r.value);
    um(i) = mid_double(r.u);
    kn(i) = r.known;
    last_prec = std::max(last_prec, r.prec);
  }
  py::dict out;
  out["x"] = x;
  out["residual"] = rtext;
  out["u"] = utext;
  out["residual_bound"] = rbound;
  out["u_mid"] = umid;
  out["known"] = known;
  out["prec"] = last_prec;
  return out;
}

py::dict equation(long digits, const py::array_t<double>& x, long max_degree, const std::string& pi,
                  bool mpmath, const py::kwargs& params) {
  EquationRequest request;
  request.digits = digits;
  request.max_degree = max_degree;
  check_request(request_error(request));
  Model model;
  read_model(model, pi, params);
  const auto xs = x.unchecked<1>();
  for (py::ssize_t i = 0; i < xs.shape(0); ++i) {
    if (!(xs(i) >= -0.25 && xs(i) <= 0.25)) {
      throw py::value_error("x must lie in [-0.25, 0.25]: " + std::to_string(xs(i)));
    }
  }
  const slong points = xs.shape(0);
  UStar ustar;
  BallVec u(points);
  std::string why;
  Status st = Status::ok;
  {
    py::gil_scoped_release unlocked;
    st = solve_ustar(ustar, model, request, &why);
    if (st == Status::ok) {
      Ball xb;
      for (slong i = 0; i < points; ++i) {
        arb_set_d(xb, xs(i));
        ustar.enclose(u[i], xb);
      }
    }
  }
  if (st != Status::ok) raise(st, why);
  const EquationSolution& sol = ustar.proof();
  py::dict out = balls(u.data(), points);
  if (mpmath) put_mpmath(out);
  out["x"] = x;
  out["scalars"] = scalars_of(sol.sc);
  out["sup_bound"] = upper_bound_text(sol.bound);
  out["residual_bound"] = upper_bound_text(sol.residual);
  out["degree"] = sol.degree;
  out["prec"] = sol.prec;
  out["digits"] = sol.digits;
  return out;
}

py::list sweep_values(const std::string& axis_text) {
  SweepAxis axis;
  const std::string error = parse_sweep_axis(axis_text, axis);
  if (!error.empty()) throw py::value_error(error);
  const py::object fraction = py::module_::import("fractions").attr("Fraction");
  py::list out;
  Rational v;
  for (slong k = 0; k < axis.count; ++k) {
    axis_value(v, axis, k);
    char* num = fmpz_get_str(nullptr, 10, fmpq_numref(v.get()));
    char* den = fmpz_get_str(nullptr, 10, fmpq_denref(v.get()));
    const py::object exact = fraction(py::int_(py::str(num)), py::int_(py::str(den)));
    flint_free(num);
    flint_free(den);
    out.append(py::make_tuple(exact_decimal(v), exact));
  }
  return out;
}

// A sweep as cc_model_exact --sweep takes it: the axes, the quantity, the
// route and its request, the fixed parameters as keywords.
void read_sweep(SweepRequest& out, const std::vector<std::string>& axes,
                const std::string& quantity, bool equation, long order, long terms, long digits,
                long max_degree, const std::string& pi, const py::dict& params) {
  read_model(out.model, pi, params);
  for (const std::string& a : axes)
    check_request(add_sweep_axis(out.axes, a));
  if (out.axes.empty()) throw py::value_error("--sweep: at least one axis");
  for (const SweepAxis& a : out.axes) {
    if (params.contains(a.name)) throw py::value_error("--" + a.name + ": swept by --sweep");
  }
  if (sweep_size(out) > kMaxSweepSets) {
    throw py::value_error("--sweep: at most " + std::to_string(kMaxSweepSets) +
                          " parameter sets, not " + std::to_string(sweep_size(out)));
  }
  out.equation = equation;
  out.truncated.order = order;
  out.truncated.terms = terms;
  out.truncated.digits = digits;
  out.equation_request.digits = digits;
  out.equation_request.max_degree = max_degree;
  check_request(equation ? request_error(out.equation_request) : request_error(out.truncated));
  check_request(parse_quantity(quantity, order, equation, out.quantity));
}

py::dict sweep_plan(const std::vector<std::string>& axes, const std::string& quantity,
                    bool equation, long order, long terms, long digits, long max_degree,
                    const std::string& pi, const py::kwargs& params) {
  SweepRequest request;
  read_sweep(request, axes, quantity, equation, order, terms, digits, max_degree, pi, params);
  py::dict out;
  out["size"] = sweep_size(request);
  out["csv_header"] = sweep_csv_header(request);
  return out;
}

py::dict sweep_row(slong index, const std::vector<std::string>& axes, const std::string& quantity,
                   bool equation, long order, long terms, long digits, long max_degree,
                   const std::string& pi, const py::kwargs& params) {
  SweepRequest request;
  read_sweep(request, axes, quantity, equation, order, terms, digits, max_degree, pi, params);
  if (index < 0 || index >= sweep_size(request)) {
    throw py::index_error("no set " + std::to_string(index) + " in a sweep of " +
                          std::to_string(sweep_size(request)));
  }
  SweepRow row;
  {
    py::gil_scoped_release unlocked;
    row = solve_set(request, index);
  }
  const SweepCells cells = sweep_cells(request, row);
  py::dict out;
  out["params"] = cells.params;
  out["status"] = cells.status;
  out["reason"] = cells.reason;
  out["value"] = cells.value;
  out["radius"] = cells.radius;
  out["prec"] = row.prec;
  out["degree"] = row.degree;
  out["seconds"] = row.seconds;
  out["csv"] = sweep_csv_row(request, row);
  return out;
}

}  // namespace

PYBIND11_MODULE(ccmodel, m) {
  m.doc() = R"(The model's Taylor coefficients, certified, and the printed ones.

    >>> import ccmodel
    >>> ccmodel.truncated(digits=10)["values"][0]
    '8.500700405153627922477857577761667418e+01'
)";
  py::register_exception<DomainError>(m, "DomainError", PyExc_ValueError);
  py::register_exception<NotCertifiedError>(m, "NotCertifiedError", PyExc_ArithmeticError);
  py::register_exception<NotContractionError>(m, "NotContractionError",
                                              m.attr("DomainError").ptr());

  m.def("faithful", &faithful, R"(The 51 coefficients U(1)..U(51) that cc_model prints, as doubles.

The same computation as cc_model, bit for bit (the built-in model, order 50,
series terms m = 0..80, double precision in a fixed order of operations).

    >>> ccmodel.faithful()[:2]
    array([ 84.88223934, -22.59527146])
)");

  m.def("truncated", &truncated, py::arg("order") = 50, py::arg("terms") = -1,
        py::arg("digits") = 20, py::arg("pi") = "single", py::arg("mpmath") = false,
        R"(The truncated model of cc_model_exact, certified in ball arithmetic.

order, terms: the order N of the polynomial and the last series term M (-1:
the program's default for the order, 80 up to order 50);
digits: the significant digits certified of every coefficient; pi: "single"
(cc_model's value) or "exact"; the parameters bet, G, gam, S_bar, sig as
keywords: a str is a decimal as on the command line ("0.99" is 99/100), any
other number (int, float, Fraction) the exact rational it is.

Returns a dict: values (all certified digits, as str; mpmath numbers with
mpmath=True), radii (upper bounds), mid and rad (numpy float arrays), scalars
(phi, c, K0..K3, each a (value, radius) pair of str), prec (bits that certified them), order, terms, digits.
Raises ValueError for a bad request, DomainError (a ValueError) for
parameters outside the model's domain, NotCertifiedError when the digits are
not certified within 8192 bits, each with the program's message.

    >>> r = ccmodel.truncated(order=6, terms=6, digits=10, gam="2.5")
    >>> r["values"][0], r["radii"][0], r["prec"]
    ('7.717335135634734405697905650609e+01', '4.8e-30', 128)
)");

  m.def("residual", &residual, py::arg("coefficients"), py::arg("x"), py::arg("digits") = 20,
        py::arg("pi") = "single",
        R"(The relative residual of the model's functional equation for any polynomial.

coefficients: u[0], u[1], ... of u(y) = u[0] + u[1] y + ..., floats (their
exact binary values) or decimal strings; x: points in (-0.25, 0.25) (floats,
exact); the parameters and pi as for truncated(). The residual is
(u(x) - exp(-gam x) - K3 W(x)) / |u(x)| with W from the equation itself, as
cc_model_exact --check computes it, certified at a precision raised as needed.

Returns a dict: residual (as str, its known digits, 6 at most, like the
--check table; None where only a bound on it is known), u (certified digits
only, as str, 20 at most), residual_bound (a proven upper bound on
|residual|, numpy float array), known (numpy bool array: the residual's
digits are known), u_mid (numpy float array), x, prec (the most bits used).

    >>> ccmodel.residual(ccmodel.faithful(), [0.0])["residual"]
    ['2.54788e-12']
    >>> v = ccmodel.truncated()["values"]
    >>> r = ccmodel.residual(v, [0.0, 0.24])
    >>> r["residual"], r["known"].tolist()
    (['-2.93196e-39', '-7.76091e-9'], [True, True])
    >>> r = ccmodel.residual(v, [0.0], digits=1)  # fewer bits: only a bound
    >>> r["residual"], r["known"].tolist(), r["residual_bound"][0] < 1e-37
    ([None], [False], True)
)");

  m.def("equation", &equation, py::arg("digits") = 20, py::arg("x") = std::vector<double>{0.0},
        py::arg("max_degree") = 400, py::arg("pi") = "single", py::arg("mpmath") = false,
        R"(The solution u* of the model's functional equation itself, with a proof.

u*(x) = exp(-gam x) + K3 W[u*](x) on [-0.25, 0.25], solved by a polynomial v
with a proven bound on sup |v - u*|, so that u*(x) has `digits` certified
significant digits everywhere. x: the points where u* is wanted (floats,
exact, in [-0.25, 0.25]); max_degree: the cap on the degree of v, as
--max-degree; pi and the parameters as for truncated().

Returns a dict: values (u*(x), all certified digits, as str; mpmath numbers
with mpmath=True), radii, mid and rad (numpy float arrays), x, sup_bound (an
upper bound on sup |v - u*|), residual_bound (on sup |rho| of v), degree (of
v), scalars, prec, digits. Raises DomainError when the model is outside the
domain, NotContractionError (a DomainError) when it is not a contraction,
NotCertifiedError when the digits need more than the
caps allow, ValueError for a bad request.

    >>> r = ccmodel.equation(digits=12)
    >>> r["values"][0], r["sup_bound"], r["degree"]
    ('8.500705924784e+01', '1.7e-13', 36)
)");

  m.def("sweep_plan", &sweep_plan, py::arg("sweep"), py::arg("quantity") = "u0",
        py::arg("equation") = false, py::arg("order") = 50, py::arg("terms") = -1,
        py::arg("digits") = 20, py::arg("max_degree") = 400, py::arg("pi") = "single",
        R"(The sets of a sweep, as cc_model_exact --sweep takes it.

sweep: the axes, each NAME=FROM:TO:COUNT (one or two); quantity, equation,
order, terms (-1: the default of the order), digits, max_degree and pi as the
program's options; the fixed parameters as keywords, as for truncated().
Returns a dict: size (the number of sets) and csv_header (the first line of
the sweep's CSV). Raises ValueError with the program's message.

    >>> ccmodel.sweep_plan(["gam=1:2:3"], order=4)["size"]
    3
)");

  m.def("sweep_row", &sweep_row, py::arg("index"), py::arg("sweep"), py::arg("quantity") = "u0",
        py::arg("equation") = false, py::arg("order") = 50, py::arg("terms") = -1,
        py::arg("digits") = 20, py::arg("max_degree") = 400, py::arg("pi") = "single",
        R"(Set `index` (0-based, the last axis fastest) of a sweep, solved.

The arguments as for sweep_plan(). Returns a dict: params (the axes' values
as exact decimals), status ("ok", "outside_domain", "not_contraction",
"not_certified", "error"), reason, value and radius (str, empty unless ok),
prec, degree, seconds, and csv (the row as the sweep's CSV writes it).

    >>> ccmodel.sweep_row(1, ["gam=1:2:3"], order=4, terms=4, digits=5)["status"]
    'ok'
)");

  m.def("sweep_values", &sweep_values, py::arg("axis"),
        R"(The values of one axis of cc_model_exact --sweep NAME=FROM:TO:COUNT.

Returns a list of (label, value) pairs: the value as the exact
fractions.Fraction the sweep solves for, the label as the sweep's CSV writes
it (the exact decimal where there is one, else 30 significant digits).
Raises ValueError with the program's message for a malformed axis.

    >>> ccmodel.sweep_values("G=0:1:4")[:2]
    [('0', Fraction(0, 1)), ('3.33333333333333333333333333333e-01', Fraction(1, 3))]
)");
}

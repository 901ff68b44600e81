// The extension module ccmodel._core: models, the solution u* held, the
// truncated system, sweeps as numpy arrays, the check of any polynomial and
// cc_model's own coefficients, over the library's API (exact/api/exact.h)
// and its text (exact/output). It converts Python values to the library's
// types and back; each computation runs without the interpreter's lock, on
// a thread of its own, so that a signal (Ctrl-C) ends the call at once.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/run_driver.h"
#include "driver/steps.h"
#include "exact/api/exact.h"
#include "exact/output/check.h"
#include "exact/output/decimal_text.h"
#include "exact/output/sweep_text.h"
#include "exact/proof/decimal.h"
#include "linsys/system.h"
#include "version/version.h"

namespace py = pybind11;
using namespace ccm_exact;

namespace {

// ---------------------------------------------------------------- errors

struct DomainError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Derives from std::runtime_error directly rather than from DomainError, so a handler for a bad
// model does not also catch a proof that ran out of digits, degree or time. In Python its base is
// ArithmeticError, while DomainError's is ValueError.
struct NotCertifiedError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A kind of DomainError on both sides: the C++ base here and the Python base given at registration
// agree, so `except DomainError` also takes an equation that does not contract.
struct NotContractionError : DomainError {
  using DomainError::DomainError;
};

// A failed proof as the exception of its kind.
[[noreturn]] void raise(Status st, const std::string& why) {
  // Callers come here only with a status other than ok. Whatever is neither invalid nor refused
  // falls through to NotCertifiedError, so a status added to the library later would be reported
  // that way until it gets a line of its own.
  if (st == Status::invalid) throw DomainError(why);
  if (st == Status::refused) throw NotContractionError(why);
  throw NotCertifiedError(why);
}

// A request's fault as the library names it, after the command line's
// option ("--max-degree: must be from 1 to 2000: 0"), with the Python
// argument's name instead ("max_degree: must be from 1 to 2000: 0").
std::string argument_message(const std::string& e) {
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test. A
  // message that does not start with an option is passed on unchanged.
  if (e.rfind("--", 0) != 0) return e;
  const std::size_t colon = e.find(':');
  // The count drops the two leading dashes. In "--max-degree: must be ..." the colon is at index
  // 12, so substr(2, 10) gives "max-degree". Without a colon the whole rest of the string is the
  // name.
  std::string name = e.substr(2, colon == std::string::npos ? colon : colon - 2);
  // Only the name is rewritten. The text from the colon on is taken from the original message, so
  // the minus sign of a value such as -5 survives.
  std::replace(name.begin(), name.end(), '-', '_');
  return colon == std::string::npos ? name : name + e.substr(colon);
}

// The library's checks return an empty string for success, which lets a call be wrapped directly,
// as in check_request(request_error(...)). A non-empty string becomes a Python ValueError, so this
// needs the interpreter's lock and is called before work moves to another thread.
void check_request(const std::string& error) {
  if (!error.empty()) throw py::value_error(argument_message(error));
}

// The bare class name without its module: a numpy double reads "float64", not "numpy.float64".
std::string type_name(py::handle v) {
  return py::str(py::type::of(v).attr("__name__"));
}

// Runs the object's own __repr__, which is Python code: the interpreter's lock must be held, no
// Python error may be pending, and an exception raised there propagates from here.
std::string repr_of(py::handle v) {
  return py::repr(v);
}

// ---------------------------------------------------------------- values in

// A str as UTF-8; one that has none (a lone surrogate) is refused.
std::string utf8(py::handle s, const std::string& what) {
  // The buffer belongs to the str object, so it is copied into a std::string before returning. The
  // explicit size keeps a NUL character inside the text from cutting it short.
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(s.ptr(), &size);
  if (data == nullptr) {
    // The failed conversion leaves a UnicodeEncodeError pending. It has to go before repr_of()
    // runs more Python code, and the ValueError thrown next replaces it.
    PyErr_Clear();
    throw py::value_error(what + ": not a valid str (it has no UTF-8 form): " + repr_of(s));
  }
  return std::string(data, static_cast<std::size_t>(size));
}

// Python's bool is a subclass of int and would pass as the number 0 or 1; numpy's bool is a
// separate type, so it is tested on its own. The number readers call this to refuse True and False
// with a TypeError.
bool is_bool(py::handle v) {
  return py::isinstance<py::bool_>(v) ||
         py::isinstance(v, py::module_::import("numpy").attr("bool_"));
}

// An integer argument: a Python or numpy int, not a bool, not a float.
long to_long(py::handle v, const std::string& what) {
  // numbers.Integral is the abstract class that both Python's int and numpy's integer types are
  // registered with. bool belongs to it too, hence the is_bool() test ahead of it. A float such as
  // 3.0 is not Integral and is refused rather than truncated.
  const py::object numbers = py::module_::import("numbers");
  if (is_bool(v) || !py::isinstance(v, numbers.attr("Integral"))) {
    throw py::type_error(what + ": must be an int, not " + type_name(v));
  }
  // operator.index turns a numpy integer into a true Python int, which the C call below requires.
  const py::int_ i = py::module_::import("operator").attr("index")(v);
  int overflow = 0;
  // On overflow this call returns -1 and sets the flag without raising, so the flag decides, not
  // the result: a genuine -1 (the default of `terms`) comes back with overflow 0. The range is
  // that of the platform's C long.
  const long out = PyLong_AsLongAndOverflow(i.ptr(), &overflow);
  if (overflow != 0) throw py::value_error(what + ": out of range: " + repr_of(v));
  return out;
}

// An integer as FLINT's, through its hexadecimal digits (not limited in
// length, unlike the decimal ones).
void set_integer(fmpz* out, py::handle i) {
  // A negative integer formats with a leading minus, which fmpz_set_str reads: 255 gives "ff" and
  // -255 gives "-ff". The argument must already be a Python int, which is why the callers pass it
  // through operator.index first.
  const std::string hex = py::str(py::module_::import("builtins").attr("format")(i, "x"));
  fmpz_set_str(out, hex.c_str(), 16);
}

py::object to_int(const fmpz* x) {
  // With a null buffer FLINT allocates the string itself, so it is released with flint_free. That
  // happens before the result is tested, so the string is also freed when Python could not make
  // the int.
  char* s = fmpz_get_str(nullptr, 16, x);
  // PyLong_FromString returns a new reference, which reinterpret_steal takes over without counting
  // it again; null means that a Python error is pending, which error_already_set picks up.
  py::object out = py::reinterpret_steal<py::object>(PyLong_FromString(s, nullptr, 16));
  flint_free(s);
  if (!out) throw py::error_already_set();
  return out;
}

py::object to_fraction(const fmpq* q) {
  return py::module_::import("fractions")
      .attr("Fraction")(to_int(fmpq_numref(q)), to_int(fmpq_denref(q)));
}

// A number as the exact rational it is: a str the decimal it writes (as the
// command line takes it), an int or a Fraction itself, a float (Python's or
// numpy's) or a Decimal its exact value.
void to_rational(Rational& out, py::handle v, const std::string& what) {
  // Text is handled first and goes through the decimal reader, so "0.1" is 1/10 here while the
  // float 0.1 below is 3602879701896397/36028797018963968.
  if (py::isinstance<py::str>(v)) {
    check_request(read_decimal(out, what, utf8(v, what)));
    return;
  }
  if (is_bool(v)) throw py::type_error(what + ": must be a number, not " + type_name(v));
  py::object num, den;
  // numbers.Rational covers int, numpy's integers and Fraction, as Integral is a subclass of it.
  // For an integer the numerator is the number and the denominator 1.
  if (py::isinstance(v, py::module_::import("numbers").attr("Rational"))) {
    // The parts of a numpy integer may be numpy integers themselves. index makes them Python ints,
    // so that set_integer() can format them in hexadecimal.
    const py::object index = py::module_::import("operator").attr("index");
    num = index(v.attr("numerator"));
    den = index(v.attr("denominator"));
  } else if (py::hasattr(v, "as_integer_ratio")) {
    py::tuple ratio;
    // Infinity raises OverflowError and NaN raises ValueError in as_integer_ratio; both become a
    // ValueError that names the argument.
    try {
      ratio = v.attr("as_integer_ratio")();
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_OverflowError) && !e.matches(PyExc_ValueError) &&
          !e.matches(PyExc_ArithmeticError)) {
        // Errors of another kind come from the object's own code and are passed on as they are.
        throw;
      }
      throw py::value_error(what + ": not a finite number: " + repr_of(v));
    }
    num = ratio[0];
    den = ratio[1];
  } else {
    throw py::type_error(what + ": must be a str, int, float or Fraction, not " + type_name(v));
  }
  // The numerator and the denominator are written straight into the fraction's two halves, so the
  // value may not be in lowest terms until fmpq_canonicalise has run. FLINT's rational functions,
  // the comparisons used here among them, require that form.
  set_integer(fmpq_numref(out.get()), num);
  set_integer(fmpq_denref(out.get()), den);
  fmpq_canonicalise(out);
}

// The points of x, a number or any array-like of real numbers, as doubles
// (each taken exactly), with x's shape.
struct Points {
  // The values flat, in row-major order, whatever the input's shape; shaped() puts the shape back
  // on the results.
  std::vector<double> x;
  // One length per dimension, empty for a number or a 0-d array.
  std::vector<py::ssize_t> shape;
  // True when the caller passed a plain number, so that the answer is a plain number too and not
  // an array.
  bool scalar = false;
};

Points points_of(py::handle x, const std::string& what) {
  const py::module_ np = py::module_::import("numpy");
  py::object a;
  try {
    // asarray fails on input such as nested lists of unequal lengths. That error is replaced with
    // a TypeError naming the argument.
    a = np.attr("asarray")(x);
  } catch (py::error_already_set&) {
    throw py::type_error(what + ": must be a real number or an array of them, not " + type_name(x));
  }
  // The kind is tested before the conversion because forcecast would otherwise turn booleans, or
  // text that reads as numbers, into doubles without complaint. Only floats and signed or unsigned
  // integers pass; an object array, such as a list of Fractions, is refused.
  const std::string kind = py::str(a.attr("dtype").attr("kind"));
  if (kind != "f" && kind != "i" && kind != "u") {
    throw py::type_error(what + ": must be real numbers, not " +
                         std::string(py::str(a.attr("dtype"))) + " (" + type_name(x) + ")");
  }
  // c_style asks for a contiguous row-major copy where the input is not one already, such as a
  // transposed or strided view. The flat read of d.size() values from d.data() below depends on
  // it.
  const auto d = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
  if (!d) throw py::type_error(what + ": not convertible to doubles: " + type_name(x));
  Points out;
  out.scalar = d.ndim() == 0 && !py::isinstance<py::array>(x);  // a 0-d array gives 0-d arrays
  for (py::ssize_t k = 0; k < d.ndim(); ++k)
    out.shape.push_back(d.shape(k));
  // A 0-d array has size 1, so a scalar gives exactly one value; an empty array gives none, and
  // the loops over the points then do nothing.
  out.x.assign(d.data(), d.data() + d.size());
  return out;
}

// The doubles v in x's shape: a float for a scalar, else an array.
py::object shaped(const std::vector<double>& v, const Points& p) {
  // A scalar has exactly one point, so v[0] exists. Otherwise the new array is row-major like the
  // vector, and a straight copy puts each result at its point's place.
  if (p.scalar) return py::float_(v[0]);
  py::array_t<double> out(p.shape);
  std::copy(v.begin(), v.end(), out.mutable_data());
  return out;
}

// A time limit: None (none) or a number of seconds from 0 to kMaxSeconds.
double seconds_of(py::handle v, const std::string& what) {
  // A negative number stands for "no limit". It cannot be mistaken for a limit the caller gave, as
  // the range test below refuses values under 0, and deadline_of() reads it back.
  if (v.is_none()) return -1;
  // Real admits int, float, Fraction and numpy's real numbers. decimal.Decimal is not registered
  // as Real and is refused here, although to_rational() takes one for a parameter.
  if (is_bool(v) || !py::isinstance(v, py::module_::import("numbers").attr("Real"))) {
    throw py::type_error(what + ": must be a number of seconds or None, not " + type_name(v));
  }
  const double s = py::cast<double>(py::float_(py::reinterpret_borrow<py::object>(v)));
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well.
  if (!(s >= 0 && s <= kMaxSeconds)) {
    throw py::value_error(what + ": must be from 0 to 1e9 seconds: " + repr_of(v));
  }
  return s;
}

// Turns the -1 of seconds_of() into a default-made Deadline. A limit of 0 seconds is not that
// case: it gives a Deadline of zero seconds.
Deadline deadline_of(double seconds) {
  return seconds < 0 ? Deadline() : Deadline(seconds);
}

// ---------------------------------------------------------------- the work

// Runs work(stop) on a thread of its own while this thread, the
// interpreter's lock released, waits for it and looks for signals every
// 20 ms. A signal's exception (KeyboardInterrupt) sets the flag that the
// work's deadline watches and is raised after at most a second more: the
// work holds only what it owns (captured by value), so that, stopped, it
// ends and frees it on its own. The work's own exception is raised here.
void run_interruptible(std::function<void(const std::atomic<bool>*)> work) {
  // The state that both threads touch. It lives behind a shared_ptr that the worker's closure also
  // holds, because after an interruption this function may return while the worker still runs and
  // later writes to it.
  struct Shared {
    // Atomic because the work polls it without taking the mutex.
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable cv;
    // Guarded by `lock`; the condition variable's predicate reads it.
    bool finished = false;
    // Written by the worker before `finished` is set under the mutex, so a waiter that has seen
    // `finished` may read it without a race. Before that it must not be read.
    std::exception_ptr failure;
  };
  auto shared = std::make_shared<Shared>();
  // The closure is copied into the thread rather than moved, as the fallback below still needs it
  // if no thread can be made. Since the last copy may be destroyed on the worker, without the
  // interpreter's lock, `work` must not capture Python objects; the callers capture shared
  // pointers to C++ data and plain numbers.
  auto body = [shared, work = std::move(work)] {
    // An exception that left a thread's function would end the process through std::terminate. It
    // is stored here and thrown again on the calling thread.
    try {
      work(&shared->stop);
    } catch (...) {
      shared->failure = std::current_exception();
    }
    {
      // Set under the mutex, so that the change cannot fall between the waiter's test of the
      // predicate and its going to sleep, where the notification would be missed.
      std::lock_guard<std::mutex> guard(shared->lock);
      shared->finished = true;
    }
    shared->cv.notify_all();
  };
  std::thread thread;
  try {
    thread = std::thread([body] {
      body();
      flint_cleanup();  // Arb's caches of this thread go with it
    });
  } catch (const std::system_error&) {
    // No thread to be had: the work runs here, and a signal waits for it.
    {
      // The inner block ends before the rethrow, so the interpreter's lock is held again when the
      // exception reaches the Python binding.
      py::gil_scoped_release unlocked;
      body();
    }
    if (shared->failure) std::rethrow_exception(shared->failure);
    return;
  }
  bool interrupted = false, finished = false;
  {
    // Declared before the mutex guard, so the guard is released first when the block ends. The
    // interpreter's lock is thus not waited for while this function's mutex is held.
    py::gil_scoped_release unlocked;
    std::unique_lock<std::mutex> guard(shared->lock);
    for (;;) {
      // Returns the predicate's value: true as soon as the work has finished, false after 20 ms
      // without that. Short work therefore returns at once and does not wait for the next tick.
      if (shared->cv.wait_for(guard, std::chrono::milliseconds(20),
                              [&] { return shared->finished; })) {
        break;
      }
      // The mutex is released before Python is entered: a signal handler can run for any length of
      // time, and the worker needs the mutex to report that it has finished.
      guard.unlock();
      {
        py::gil_scoped_acquire locked;
        // Nonzero means that a signal handler raised. The exception stays pending in this thread's
        // Python state until error_already_set collects it at the end. Python runs signal handlers
        // on its main thread only, so a call made from another Python thread sees 0 here.
        interrupted = PyErr_CheckSignals() != 0;
      }
      guard.lock();
      if (interrupted) {
        // The flag is set first, then the work gets up to a second to notice it. If it finishes in
        // that time the thread can be joined; otherwise it is left to itself.
        shared->stop = true;
        shared->cv.wait_for(guard, std::chrono::seconds(1), [&] { return shared->finished; });
        break;
      }
    }
    // Copied while the mutex is held, so that the choice between join and detach rests on one
    // consistent reading.
    finished = shared->finished;
  }
  if (finished) {
    // The work is done, but the thread may still be notifying or freeing FLINT's caches; join
    // waits for that last part. A std::thread must be joined or detached before it is destroyed,
    // or the process ends.
    thread.join();
  } else {
    thread.detach();  // stopped; it ends at its deadline's next look
  }
  // This has to come before the look at `failure`. After a detach the worker may still be writing
  // that field, and when it did finish after the stop, the user's interruption is what the caller
  // should see. Callers rely on the throw too: they read results only after a normal return.
  if (interrupted) throw py::error_already_set();
  if (shared->failure) std::rethrow_exception(shared->failure);
}

// Short work (a few points) runs here, without the interpreter's lock.
constexpr std::size_t kShortWork = 64;
void run_work(std::size_t size, const std::function<void(const std::atomic<bool>*)>& work) {
  // Up to 64 points are computed on the calling thread, which saves making one. The null flag
  // means that such a call cannot be cut short: a signal is handled after it returns.
  if (size <= kShortWork) {
    py::gil_scoped_release unlocked;
    work(nullptr);
    return;
  }
  // The std::function is copied, and with it the shared pointers it captured, so a worker left
  // behind keeps its input and output alive after the caller's frame is gone.
  run_interruptible(work);
}

// Null is the case of short work that nobody can stop. Relaxed order is enough because the flag
// publishes no other data; the loops only need to see it at some point.
bool stopped(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------- the model

struct PyModel {
  // The one model that gets solved when there is no interval. With an interval, the field named by
  // `box` holds (lo + hi) / 2.
  Model model;  // with a box: the box's centre for its parameter
  // One parameter given as an interval (lo, hi): its field and ends.
  const ParameterField* box = nullptr;
  // Meaningful only while `box` is not null. `box` points into kParameterFields, and the code
  // tells which field is the interval by comparing addresses, so it must not point to a copy of an
  // entry.
  Rational box_lo, box_hi;
};
using ModelPtr = std::shared_ptr<PyModel>;

Pi pi_of(py::handle v) {
  if (!py::isinstance<py::str>(v)) {
    throw py::type_error("pi: must be 'single' or 'exact', not " + type_name(v));
  }
  // A value of the wrong type has raised TypeError by now; from here on a wrong spelling is a
  // ValueError. The comparison is exact, so "Single" is refused.
  const std::string text = utf8(v, "pi");
  if (text == "single") return Pi::single;
  if (text == "exact") return Pi::exact;
  throw py::value_error("pi: must be 'single' or 'exact': " + repr_of(v));
}

Preset preset_of_name(py::handle v) {
  if (!py::isinstance<py::str>(v)) {
    throw py::type_error("model: must be 'single' or 'decimal', not " + type_name(v));
  }
  // Overwritten by preset_of() when the name is known; when it is not, the exception leaves before
  // this starting value is used.
  Preset preset = Preset::single;
  if (!preset_of(utf8(v, "model"), &preset)) {
    throw py::value_error("model: must be 'single' or 'decimal': " + repr_of(v));
  }
  return preset;
}

// The preset first (cc_model_exact --model), then the parameters and the pi
// given over it.
ModelPtr make_model(const py::object& bet, const py::object& G, const py::object& gam,
                    const py::object& S_bar, const py::object& sig, const py::object& pi,
                    const py::object& model) {
  auto out = std::make_shared<PyModel>();
  // The preset comes first because what follows writes over it: first `pi`, then each parameter
  // that is not None. Set later, it could undo the caller's own values.
  set_preset(out->model, preset_of_name(model));
  if (!pi.is_none()) out->model.pi = pi_of(pi);
  // The order must be that of kParameterFields, as the loop uses the same index k for both.
  // Swapped entries would store a value under another parameter without any error.
  const py::object given[5] = {bet, G, gam, S_bar, sig};
  const auto read = [](Rational& q, py::handle v, const char* name) {
    if (py::isinstance<py::str>(v)) {
      check_request(read_decimal(q, name, utf8(v, name)));
    } else {
      to_rational(q, v, name);
    }
  };
  for (std::size_t k = 0; k < 5; ++k) {
    if (given[k].is_none()) continue;  // the built-in value
    const ParameterField& f = kParameterFields[k];
    Rational& value = out->model.params.*f.field;
    // Only a tuple means an interval. A list goes on to to_rational(), which refuses it with a
    // TypeError.
    if (py::isinstance<py::tuple>(given[k])) {
      // an interval (lo, hi): u* over the box, by solve_box()
      const py::tuple ends = py::reinterpret_borrow<py::tuple>(given[k]);
      if (ends.size() != 2) {
        throw py::value_error(std::string(f.name) + ": an interval is (lo, hi), two values, not " +
                              std::to_string(ends.size()));
      }
      // Tested before the ends are read, as there is a single pair box_lo, box_hi and a second
      // interval would overwrite the first.
      if (out->box != nullptr) {
        throw py::value_error(std::string(f.name) + ": only one parameter may be an interval (" +
                              out->box->name + " is one)");
      }
      read(out->box_lo, ends[0], f.name);
      read(out->box_hi, ends[1], f.name);
      // Equal ends are refused along with reversed ones, so a box has a positive width. The
      // comparison is between exact rationals, with no rounding.
      if (fmpq_cmp(out->box_lo, out->box_hi) >= 0) {
        throw py::value_error(std::string(f.name) + ": an interval (lo, hi) needs lo < hi");
      }
      out->box = &f;
      // The parameter itself becomes the exact midpoint, (lo + hi) / 2: for ("2.99", "3.01") the
      // sum is 6 and the value 3.
      fmpq_add(value, out->box_lo, out->box_hi);
      fmpq_div_2exp(value, value, 1);
    } else {
      read(value, given[k], f.name);
    }
  }
  return out;
}

// The model argument; one with an interval only where box_allowed (solve).
ModelPtr model_or_builtin(const py::object& model, bool box_allowed = false) {
  // None gives a fresh, default-made PyModel with no interval. It is a new object for each call,
  // so two solutions made with None hold separate but equal models.
  if (model.is_none()) return std::make_shared<PyModel>();
  if (!py::isinstance<PyModel>(model)) {
    throw py::type_error("model: must be a ccmodel.Model or None, not " + type_name(model));
  }
  // The cast shares the Python object's own PyModel and makes no copy, so the `model` attribute of
  // a result is the object the caller passed in.
  ModelPtr m = model.cast<ModelPtr>();
  // With an interval the parameter field holds the centre of the box. Without this test a caller
  // that ignores `box` would solve for the centre alone and say nothing about the interval.
  if (m->box != nullptr && !box_allowed) {
    throw py::value_error(std::string("model: a Model with an interval (") + m->box->name +
                          ") is solved by solve_box() only");
  }
  return m;
}

const char* pi_name(Pi pi) {
  return pi == Pi::single ? "single" : "exact";
}

// q as Python source that gives it back: its exact decimal in quotes where
// it has one, else Fraction(p, q).
std::string exact_source(const Rational& q) {
  // The text is parsed back and compared with q, because a number such as 1/3 has no finite
  // decimal and its text is then only an approximation. 99/100 comes back equal and is quoted; 1/3
  // does not and is written as Fraction(1, 3).
  const std::string decimal = exact_decimal(q);
  Rational back;
  if (parse_decimal(decimal, back) && fmpq_equal(back, q)) return "'" + decimal + "'";
  return repr_of(to_fraction(q));
}

// The preset is shown where it is not the default one.
std::string model_repr(const PyModel& m) {
  std::string out = "ccmodel.Model(";
  // Leaving the default preset out does not lose it, as make_model() takes "single" when `model`
  // is omitted.
  if (m.model.params.preset != Preset::single)
    out += std::string("model='") + model_name(m.model) + "', ";
  for (const ParameterField& f : kParameterFields) {
    out += std::string(f.name) + "=";
    // Here the interval's ends are written, not the centre stored in the parameter, so that the
    // text gives the same box again when it is evaluated.
    out += m.box == &f ? "(" + exact_source(m.box_lo) + ", " + exact_source(m.box_hi) + ")"
                       : exact_source(m.model.params.*f.field);
    out += ", ";
  }
  return out + "pi='" + pi_name(m.model.pi) + "')";
}

// A parameter as the model holds it: its Fraction, or (lo, hi) for the box.
py::object parameter_value(const PyModel& m, const ParameterField& f) {
  // Both forms are ones that make_model() accepts: a Fraction is read exactly and a pair becomes
  // an interval again. Pickling depends on that.
  if (m.box == &f) return py::make_tuple(to_fraction(m.box_lo), to_fraction(m.box_hi));
  return to_fraction(m.model.params.*f.field);
}

// The identity of a Model as one tuple: the five parameters in the order of kParameterFields, then
// pi, then the preset. Equality, hash and pickling all use it, so equal models have equal hashes.
// The order must match the positions t[0] to t[6] that the unpickling code passes to make_model().
py::tuple model_state(const PyModel& m) {
  py::list out;
  for (const ParameterField& f : kParameterFields)
    out.append(parameter_value(m, f));
  out.append(pi_name(m.model.pi));
  out.append(model_name(m.model));
  return py::tuple(out);
}

// ---------------------------------------------------------------- results out

// Balls as (value, radius) text: the value to all its certified digits, the
// radius such that [value - radius, value + radius] holds the whole ball.
py::tuple enclosure_text(arb_srcptr x) {
  // Value and radius come from the same formatting call and belong together: the radius also
  // covers what was lost in rounding the printed value, so it does not fit a value printed to
  // other digits.
  const Enclosure e = format_enclosure(x, certified_digits(x));
  return py::make_tuple(e.value, e.radius);
}

py::dict scalars_of(const Scalars& sc) {
  py::dict out;
  for (auto [name, x] :
       {std::pair{"phi", sc.phi.get()}, std::pair{"c", sc.c.get()}, std::pair{"K0", sc.K0.get()},
        std::pair{"K1", sc.K1.get()}, std::pair{"K2", sc.K2.get()}, std::pair{"K3", sc.K3.get()}}) {
    out[name] = enclosure_text(x);
  }
  return out;
}

// The exact value of a ball of radius 0 (a bound, a coefficient of v).
std::string exact_text(arb_srcptr x) {
  Rational q;
  // Only the midpoint is read, so a ball with a positive radius would lose it here. The midpoint
  // is a binary fraction, so a finite decimal exists for it: 1/8 is 0.125.
  arf_get_fmpq(q, arb_midref(x));
  return exact_decimal(q);
}

py::tuple outward_arrays(const BallVec& v) {
  // Makes numpy arrays, so it needs the interpreter's lock and is called after the work has
  // returned. Each ball gives a pair of doubles that contains it, which is usually a little wider
  // than the ball.
  py::array_t<double> lo(v.size()), hi(v.size());
  for (slong k = 0; k < v.size(); ++k)
    outward_doubles(lo.mutable_data() + k, hi.mutable_data() + k, v[k]);
  return py::make_tuple(lo, hi);
}

// ---------------------------------------------------------------- u*

struct PySolution {
  // Points at the UStar inside the job that computed it and shares that job's ownership, so
  // copying this pointer into a worker is enough to keep the solution usable after the Python
  // object is gone.
  std::shared_ptr<const UStar> ustar;
  ModelPtr model;
};

// Held like PySolution, with the UStarBox in place of the UStar. `model` still has its interval,
// which box_repr() prints.
struct PyBox {
  std::shared_ptr<const UStarBox> box;
  ModelPtr model;
};

// u* of a point model (solve) or over the box of a Model with an interval
// (solve_box): the proof on another thread, Ctrl-C ending it.
template <bool kBox>
py::object solve_any(const py::object& model, const py::object& digits,
                     const py::object& max_seconds, const py::object& max_degree) {
  // Everything the worker reads or writes: its own copy of the model, the request, both possible
  // results, the status and the reason. It refers to neither this frame nor a Python object, as an
  // interrupted worker can outlive both.
  struct Job {
    Model model;
    EquationRequest request;
    UStar ustar;
    UStarBox box;
    // Decides on the worker which solver runs: null means a point model, otherwise the box of that
    // parameter from lo to hi.
    const ParameterField* field = nullptr;
    Rational lo, hi;
    Status st = Status::ok;
    std::string why;
  };
  auto job = std::make_shared<Job>();
  // For solve() the second argument is false, so a Model with an interval is refused here; for
  // solve_box() it is true and the next test demands an interval.
  const ModelPtr m = model_or_builtin(model, kBox);
  if (kBox && m->box == nullptr) {
    throw py::value_error("model: solve_box() needs a Model with one parameter as (lo, hi)");
  }
  // Copied instead of shared, because the worker reads the model without the interpreter's lock
  // and possibly after this call has ended.
  copy_model(job->model, m->model);
  job->field = m->box;
  fmpq_set(job->lo, m->box_lo);
  fmpq_set(job->hi, m->box_hi);
  // The arguments are converted and checked here, while the lock is held, so that a bad one raises
  // its ValueError or TypeError before a thread is started.
  job->request.digits = to_long(digits, "digits");
  job->request.max_degree = to_long(max_degree, "max_degree");
  check_request(request_error(job->request));
  const double seconds = seconds_of(max_seconds, "max_seconds");
  run_interruptible([job, seconds](const std::atomic<bool>* stop) {
    job->request.deadline = deadline_of(seconds);
    // Ties the proof to the flag that run_interruptible() sets. Without this line Ctrl-C would
    // still end the call, but the worker would go on until its proof or its time limit ended.
    job->request.deadline.watch(stop);
    job->st = job->field != nullptr ? solve_ustar_box(job->box, job->model, *job->field, job->lo,
                                                      job->hi, job->request, &job->why)
                                    : solve_ustar(job->ustar, job->model, job->request, &job->why);
  });
  // Reached only when the work has finished, as an interruption throws inside run_interruptible().
  // The worker is therefore no longer writing to st and why.
  if (job->st != Status::ok) raise(job->st, job->why);
  // The solution keeps the job alive, which holds u*.
  if (kBox) return py::cast(PyBox{std::shared_ptr<const UStarBox>(job, &job->box), m});
  return py::cast(PySolution{std::shared_ptr<const UStar>(job, &job->ustar), m});
}

// The points of x inside [-r, r], or a ValueError naming the first outside.
template <class Held>
Points covered_points(const Held& u, py::handle x) {
  // Checks every point before any work starts, so a bad value late in an array costs no
  // computation and no partial result is made.
  Points p = points_of(x, "x");
  Ball b;
  for (double v : p.x) {
    // arb_set_d is exact, so the test is made on the very double the caller gave.
    arb_set_d(b, v);
    if (!u.covers(b)) {
      // The range in the message is fixed text while the test asks covers(); the two have to be
      // changed together.
      throw py::value_error("x: must lie in [-0.25, 0.25]: " + repr_of(py::float_(v)));
    }
  }
  return p;
}

py::tuple solution_bounds(const PySolution& s, py::handle x) {
  const Points p = covered_points(*s.ustar, x);
  // The outputs are shared with the worker and not placed on this frame: if the call is
  // interrupted, the worker may still write to them after it has returned.
  auto lo = std::make_shared<std::vector<double>>(p.x.size());
  auto hi = std::make_shared<std::vector<double>>(p.x.size());
  auto xs = std::make_shared<const std::vector<double>>(p.x);
  run_work(p.x.size(), [u = s.ustar, xs, lo, hi](const std::atomic<bool>* stop) {
    Ball b, y;
    // The flag is looked at once per point. Points skipped after a stop keep the value 0, but they
    // are not returned, because run_interruptible() throws in that case.
    for (std::size_t i = 0; i < xs->size() && !stopped(stop); ++i) {
      arb_set_d(b, (*xs)[i]);
      u->enclose(y, b);
      // Each entry is written by its index and rounded outward, the lower end down and the upper
      // end up, so the pair of doubles still encloses the ball.
      outward_doubles(&(*lo)[i], &(*hi)[i], y);
    }
  });
  return py::make_tuple(shaped(*lo, p), shaped(*hi, p));
}

py::object solution_value(const PySolution& s, py::handle x) {
  const Points p = covered_points(*s.ustar, x);
  auto v = std::make_shared<std::vector<double>>(p.x.size());
  auto xs = std::make_shared<const std::vector<double>>(p.x);
  run_work(p.x.size(), [u = s.ustar, xs, v](const std::atomic<bool>* stop) {
    Ball b, y;
    for (std::size_t i = 0; i < xs->size() && !stopped(stop); ++i) {
      arb_set_d(b, (*xs)[i]);
      // Evaluates the polynomial only, without widening it by the proven bound as enclose() does
      // in solution_bounds(). The midpoint of the resulting ball is then rounded to the nearest
      // double.
      u->value(y, b);
      (*v)[i] = arf_get_d(arb_midref(y.get()), ARF_RND_NEAR);
    }
  });
  return shaped(*v, p);
}

py::object solution_decimal(const PySolution& s, py::handle x) {
  const Points p = covered_points(*s.ustar, x);
  auto text = std::make_shared<std::vector<std::string>>(p.x.size());
  auto xs = std::make_shared<const std::vector<double>>(p.x);
  run_work(p.x.size(), [u = s.ustar, xs, text](const std::atomic<bool>* stop) {
    Ball b, y;
    for (std::size_t i = 0; i < xs->size() && !stopped(stop); ++i) {
      arb_set_d(b, (*xs)[i]);
      // Uses the enclosure of u*, not the polynomial's value, so that certified_digits() counts
      // digits of the solution itself.
      u->enclose(y, b);
      (*text)[i] = format_enclosure(y, certified_digits(y)).value;
    }
  });
  if (p.scalar) return py::str((*text)[0]);
  // The strings go into a flat list in row-major order; numpy picks a width that fits the longest,
  // and reshape restores the shape of x.
  py::list items;
  for (const std::string& t : *text)
    items.append(t);
  return py::module_::import("numpy").attr("array")(items, "str").attr("reshape")(p.shape);
}

py::tuple solution_taylor(const PySolution& s, const py::object& n) {
  const long len = to_long(n, "n");
  // Checked before the vector is made, so an absurd n cannot ask for a huge allocation.
  if (len < 1 || len > kMaxTaylorLength) {
    throw py::value_error("n: must be from 1 to " + std::to_string(kMaxTaylorLength) + ": " +
                          std::to_string(len));
  }
  auto out = std::make_shared<BallVec>(len);
  // The stop flag goes unused here. After Ctrl-C the call still raises following the wait of at
  // most a second, while the thread carries the expansion to its end, its captured pointers
  // keeping u and out alive.
  run_interruptible([u = s.ustar, out, len](const std::atomic<bool>*) { u->taylor(*out, len); });
  return outward_arrays(*out);
}

py::tuple solution_chebyshev(const PySolution& s) {
  const BallVec& a = s.ustar->chebyshev();
  py::list out;
  for (slong k = 0; k < a.size(); ++k)
    out.append(exact_text(a[k]));
  return py::tuple(out);
}

double upper_double(arb_srcptr x) {
  // The lower end is computed but not needed. Taking the upper end of the outward rounding means
  // that the float is not below the bound it reports, which rounding to nearest would not ensure.
  double lo = 0, hi = 0;
  outward_doubles(&lo, &hi, x);
  return hi;
}

std::string solution_repr(const PySolution& s) {
  char bound[32];
  // For display only: three digits rounded to nearest. The proven figure is in sup_bound and
  // sup_bound_text. The buffer has ample room, as a text like 1.23e-308 takes nine characters.
  std::snprintf(bound, sizeof bound, "%.3g", upper_double(s.ustar->bound()));
  return "ccmodel.Solution(digits=" + std::to_string(s.ustar->digits()) +
         ", degree=" + std::to_string(s.ustar->degree()) +
         ", precision=" + std::to_string(s.ustar->prec()) + ", sup_bound=" + bound +
         ", model=" + model_repr(*s.model) + ")";
}

// lo <= f(x) <= hi, proven, for each x: the enclosures of `held` (u* over a
// box, du*/dp) rounded outward.
template <class Held>
py::tuple enclosure_bounds(const std::shared_ptr<const Held>& held, py::handle x) {
  // Serves both UStarBox and Sensitivity, as only covers() and enclose() are needed. The steps are
  // those of solution_bounds(): check the points, compute into shared vectors, then give the
  // results the shape of x.
  const Points p = covered_points(*held, x);
  auto lo = std::make_shared<std::vector<double>>(p.x.size());
  auto hi = std::make_shared<std::vector<double>>(p.x.size());
  auto xs = std::make_shared<const std::vector<double>>(p.x);
  run_work(p.x.size(), [held, xs, lo, hi](const std::atomic<bool>* stop) {
    Ball b, y;
    for (std::size_t i = 0; i < xs->size() && !stopped(stop); ++i) {
      arb_set_d(b, (*xs)[i]);
      held->enclose(y, b);
      outward_doubles(&(*lo)[i], &(*hi)[i], y);
    }
  });
  return py::make_tuple(shaped(*lo, p), shaped(*hi, p));
}

std::string box_repr(const PyBox& b) {
  return std::string("ccmodel.BoxSolution(parameter='") + b.box->parameter() +
         "', pieces=" + std::to_string(b.box->pieces().size()) + ", model=" + model_repr(*b.model) +
         ")";
}

// du*/dp, proven, for the parameter p of a Solution's model.
struct PyDerivative {
  // Shares ownership of the job that computed it, and that job also holds the UStar it was derived
  // from. A Derivative thus stays valid after its Solution has been dropped.
  std::shared_ptr<const Sensitivity> w;
  ModelPtr model;
};

PyDerivative solution_derivative(const PySolution& s, const py::object& name,
                                 const py::object& max_seconds) {
  if (!py::isinstance<py::str>(name)) {
    throw py::type_error("parameter: must be a str, not " + type_name(name));
  }
  struct Job {
    // A shared owner and not a reference, because the Solution may be freed by Python while an
    // interrupted worker is still reading u*.
    std::shared_ptr<const UStar> ustar;
    Model model;
    std::string name;
    EquationRequest request;
    Sensitivity w;
    Status st = Status::ok;
    std::string why;
  };
  auto job = std::make_shared<Job>();
  job->ustar = s.ustar;
  copy_model(job->model, s.model->model);
  job->name = utf8(name, "parameter");
  // The name is checked before the thread starts, so a misspelt parameter is a ValueError at once
  // and not a failed proof.
  if (parameter_field(job->name) == nullptr) {
    throw py::value_error("parameter: not a parameter (bet, G, gam, S_bar or sig): " +
                          repr_of(name));
  }
  // Takes the digits that were asked of the solution, not the number it reached. The degree cap is
  // not carried over from solve(): it stays at EquationRequest's own default, as PySolution does
  // not record it.
  job->request.digits = s.ustar->proof().digits_asked;
  const double seconds = seconds_of(max_seconds, "max_seconds");
  run_interruptible([job, seconds](const std::atomic<bool>* stop) {
    job->request.deadline = deadline_of(seconds);
    job->request.deadline.watch(stop);
    job->st =
        solve_sensitivity(job->w, *job->ustar, job->model, job->name, job->request, &job->why);
  });
  if (job->st != Status::ok) raise(job->st, job->why);
  return {std::shared_ptr<const Sensitivity>(job, &job->w), s.model};
}

std::string derivative_repr(const PyDerivative& d) {
  char bound[32];
  std::snprintf(bound, sizeof bound, "%.3g", upper_double(d.w->bound()));
  return std::string("ccmodel.Derivative(parameter='") + d.w->parameter() +
         "', digits=" + std::to_string(d.w->digits()) +
         ", degree=" + std::to_string(d.w->degree()) + ", sup_bound=" + bound +
         ", model=" + model_repr(*d.model) + ")";
}

// ---------------------------------------------------------------- the truncated system

struct PyTruncated {
  std::shared_ptr<const Solution> sol;
  ModelPtr model;
  // The order from the request, kept for the `order` property and the repr; the solution holds
  // order + 1 coefficients.
  long order = 0;
};

PyTruncated truncated(const py::object& model, const py::object& order, const py::object& terms,
                      const py::object& digits, const py::object& max_seconds) {
  struct Job {
    Model model;
    TruncatedRequest request;
    Solution sol;
    Status st = Status::ok;
    std::string why;
  };
  auto job = std::make_shared<Job>();
  job->request.order = to_long(order, "order");
  job->request.terms = to_long(terms, "terms");
  job->request.digits = to_long(digits, "digits");
  // The three numbers are checked together by the library's own rules, after each has been
  // converted to a long. A `terms` of -1 reaches the library as it is.
  check_request(request_error(job->request));
  const ModelPtr m = model_or_builtin(model);
  copy_model(job->model, m->model);
  const double seconds = seconds_of(max_seconds, "max_seconds");
  run_interruptible([job, seconds](const std::atomic<bool>* stop) {
    job->request.deadline = deadline_of(seconds);
    job->request.deadline.watch(stop);
    // The result and its status go into the job. The status is read after the wait has ended
    // normally, the same hand-over as in solve_any().
    job->st = solve_model(job->sol, job->model, job->request, &job->why);
  });
  if (job->st != Status::ok) raise(job->st, job->why);
  return {std::shared_ptr<const Solution>(job, &job->sol), m, job->request.order};
}

py::tuple truncated_text(const PyTruncated& t, bool radius) {
  py::list out;
  for (slong k = 0; k < t.sol->U.size(); ++k) {
    // Formatted anew for each of the two properties with the same digit count, so entry k of
    // `radii` belongs to entry k of `values`.
    const Enclosure e = format_enclosure(t.sol->U[k], certified_digits(t.sol->U[k]));
    out.append(radius ? e.radius : e.value);
  }
  return py::tuple(out);
}

py::array_t<double> truncated_coefficients(const PyTruncated& t) {
  py::array_t<double> out(t.sol->U.size());
  for (slong k = 0; k < t.sol->U.size(); ++k)
    out.mutable_data()[k] = arf_get_d(arb_midref(t.sol->U[k]), ARF_RND_NEAR);
  return out;
}

// ---------------------------------------------------------------- the check

py::dict residual(const py::object& coefficients, const py::object& x, const py::object& model,
                  const py::object& digits, const py::object& max_seconds) {
  struct Job {
    Model model;
    CheckRequest request;
    BallVec poly;
    std::vector<Rational> points;
    std::vector<std::vector<Residual>> residuals;
    Status st = Status::ok;
    std::string why;
  };
  auto job = std::make_shared<Job>();
  // Made only so that `digits` is checked by the same rule, and refused in the same words, as in
  // truncated(). Its other fields keep their defaults and are not used.
  TruncatedRequest digits_only;
  digits_only.digits = to_long(digits, "digits");
  check_request(request_error(digits_only));
  const ModelPtr m = model_or_builtin(model);
  copy_model(job->model, m->model);
  const double seconds = seconds_of(max_seconds, "max_seconds");

  // A str can be iterated too and would be taken apart into characters: "123" would become the
  // coefficients 1, 2 and 3. It is refused before the loop.
  if (py::isinstance<py::str>(coefficients) || !py::hasattr(coefficients, "__iter__")) {
    throw py::type_error("coefficients: must be a sequence of numbers, not " +
                         type_name(coefficients));
  }
  std::vector<Rational> u;
  for (py::handle c : coefficients) {
    // The index first: the order in which a call's arguments are evaluated
    // is the compiler's.
    const std::string what = "coefficients[" + std::to_string(u.size()) + "]";
    to_rational(u.emplace_back(), c, what);
  }
  // With no coefficient there is no polynomial to evaluate, so an empty sequence is an error and
  // not the zero polynomial, which is written [0].
  if (u.empty()) throw py::value_error("coefficients: none to check");
  // A single number has an empty shape and passes the test below; the arrays in the result then
  // have length 1, not the form of a scalar.
  const Points p = points_of(x, "x");
  if (p.shape.size() > 1) {
    throw py::value_error("x: must be a number or one-dimensional");
  }
  job->points.resize(p.x.size());
  for (std::size_t i = 0; i < p.x.size(); ++i) {
    // Here the ends are excluded, while covered_points() leaves the question to covers(). The
    // negated form refuses NaN as well.
    if (!(p.x[i] > -0.25 && p.x[i] < 0.25)) {
      throw py::value_error("x: must lie in (-0.25, 0.25): " + repr_of(py::float_(p.x[i])));
    }
    // From double to Arb's float to rational, each step exact, so the residual is computed at
    // precisely the point the caller gave. For 0.125 the rational is 1/8.
    Float xf;
    arf_set_d(xf, p.x[i]);
    arf_get_fmpq(job->points[i], xf);
  }
  job->request.prec = first_precision(digits_only.digits, 0);
  const slong n = static_cast<slong>(u.size());
  // The coefficients become balls once, at the starting precision. 1/3 has no finite binary form,
  // so its ball has a positive radius, and a precision raised later in the check cannot shrink it.
  // That is why a small `digits` can leave only a bound on the residual.
  job->poly = BallVec(n);
  for (slong k = 0; k < n; ++k)
    arb_set_fmpq(job->poly[k], u[static_cast<std::size_t>(k)], job->request.prec);

  run_interruptible([job, seconds](const std::atomic<bool>* stop) {
    job->request.deadline = deadline_of(seconds);
    job->request.deadline.watch(stop);
    // The check takes a list of polynomials; there is one here, so its results are residuals[0]
    // below, one per point in the order of `points`.
    job->st = check_polynomials(job->residuals, job->model, {&job->poly}, job->points, job->request,
                                &job->why);
  });
  if (job->st != Status::ok) raise(job->st, job->why);

  const auto count = static_cast<py::ssize_t>(p.x.size());
  py::list rtext, utext;
  py::array_t<double> rbound(count), umid(count), xs(count);
  py::array_t<bool> known(count);
  // Starts at the first precision, so that it has a meaningful value when x is empty, and ends as
  // the largest precision that any point needed.
  slong last_prec = job->request.prec;
  for (py::ssize_t i = 0; i < count; ++i) {
    const Residual& r = job->residuals[0][static_cast<std::size_t>(i)];
    // None marks a residual whose digits are not settled. residual_bound is filled in either case,
    // so the caller still learns how large it can be.
    if (r.known) {
      rtext.append(residual_text(r, kCheckDigitsResidual));
    } else {
      rtext.append(py::none());
    }
    utext.append(check_text(r.u, kCheckDigitsU));
    rbound.mutable_data()[i] = abs_bound(r.value);
    umid.mutable_data()[i] = arf_get_d(arb_midref(r.u.get()), ARF_RND_NEAR);
    known.mutable_data()[i] = r.known;
    xs.mutable_data()[i] = p.x[static_cast<std::size_t>(i)];
    last_prec = std::max(last_prec, r.prec);
  }
  py::dict out;
  out["x"] = xs;
  out["residual"] = rtext;
  out["u"] = utext;
  out["residual_bound"] = rbound;
  out["u_mid"] = umid;
  out["known"] = known;
  out["prec"] = last_prec;
  return out;
}

// ---------------------------------------------------------------- cc_model

std::mutex faithful_lock;  // cc_model's tables are one set per process

// Releases the interpreter's lock, then takes the mutex. In the other order a caller waiting for
// the tables would hold up all Python threads. The guard is declared second and so destroyed
// first: no thread waits for the interpreter while holding faithful_lock.
py::array_t<double> faithful() {
  std::vector<double> u(ccm::kUnknowns);
  bool ok = false;
  {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> guard(faithful_lock);
    ok = ccm::compute_coefficients(ccm::fast_steps());
    // Copied while the mutex is still held, because the next caller's run overwrites the global U.
    if (ok) std::memcpy(u.data(), ccm::U.v.data(), sizeof(double) * ccm::kUnknowns);
  }
  // Thrown after the block, with the interpreter's lock held again; pybind11 turns std::bad_alloc
  // into MemoryError.
  if (!ok) throw std::bad_alloc();
  py::array_t<double> out(ccm::kUnknowns);
  std::copy(u.begin(), u.end(), out.mutable_data());
  return out;
}

// ---------------------------------------------------------------- sweeps

// The axes of a sweep: a mapping {name: values} (an array-like of numbers
// or decimal str, or a str FROM:TO:COUNT), or a sequence of the command
// line's NAME=FROM:TO:COUNT.
std::vector<ListedAxis> axes_of(const py::object& axes) {
  std::vector<ListedAxis> out;
  // The mapping is tested first, as it can be iterated too and would otherwise be read as a
  // sequence of its keys.
  if (py::isinstance(axes, py::module_::import("collections.abc").attr("Mapping"))) {
    // The mapping's own order becomes the order of the axes, and with it the order of the sets, as
    // the last axis runs fastest.
    for (py::handle item : axes.attr("items")()) {
      const py::handle key = item.cast<py::tuple>()[0];
      const py::handle values = item.cast<py::tuple>()[1];
      if (!py::isinstance<py::str>(key)) {
        throw py::type_error("axes: a parameter's name must be a str, not " + type_name(key));
      }
      const std::string name = utf8(key, "axes");
      const std::string what = "axes[" + repr_of(key) + "]";
      if (parameter_field(name) == nullptr) {
        throw py::value_error("axes: not a parameter (bet, G, gam, S_bar or sig): " + repr_of(key));
      }
      std::vector<Rational> listed;
      if (py::isinstance<py::str>(values)) {
        SweepAxis axis;
        // The name is put in front so that the command line's parser can be used as it is: for
        // "gam" the text "1:4:31" becomes "gam=1:4:31".
        const std::string error = parse_sweep_axis(name + "=" + utf8(values, what), axis);
        if (!error.empty()) {
          throw py::value_error(what + ": expected FROM:TO:COUNT or an array of values: " +
                                repr_of(values) + " (" + error + ")");
        }
        listed = std::move(listed_axis(axis).values);
      } else {
        py::object a;
        try {
          a = py::module_::import("numpy").attr("asarray")(values);
        } catch (py::error_already_set&) {
          throw py::type_error(what + ": must be an array of values, not " + type_name(values));
        }
        // Anything with two or more dimensions is refused instead of flattened. A single number
        // has none and passes; reshape(-1) below makes it an axis of one value.
        if (py::cast<long>(a.attr("ndim")) > 1) {
          throw py::value_error(what + ": must be one-dimensional");
        }
        a = a.attr("reshape")(-1);
        const long n = py::cast<long>(a.attr("size"));
        // Checked before the vector is sized and the values are converted one by one, so an
        // oversized array costs nothing more.
        if (n > kMaxSweepCount) {
          throw py::value_error(what + ": at most " + std::to_string(kMaxSweepCount) +
                                " values, not " + std::to_string(n));
        }
        // Each element then goes through to_rational() on its own, under a name such as
        // axes['gam'][3] for its messages. An element of a numpy text array is still a str and is
        // read as a decimal; one of a float array is taken as its exact binary value.
        listed.resize(static_cast<std::size_t>(n));
        for (long k = 0; k < n; ++k)
          to_rational(listed[static_cast<std::size_t>(k)], a[py::int_(k)],
                      what + "[" + std::to_string(k) + "]");
      }
      const std::string error = add_listed_axis(out, name, std::move(listed));
      if (!error.empty()) throw py::value_error("axes: " + error);
    }
  } else if (!py::isinstance<py::str>(axes) && py::hasattr(axes, "__iter__")) {
    // Every text is parsed before any axis is expanded into its values. add_sweep_axis() is given
    // the axes read so far, so it can judge the new one against them.
    std::vector<SweepAxis> parsed;
    for (py::handle text : axes) {
      if (!py::isinstance<py::str>(text)) {
        throw py::type_error(
            "axes: must be a mapping {name: values} or NAME=FROM:TO:COUNT "
            "str, not a sequence of " +
            type_name(text));
      }
      // The command line's messages, about its --sweep: here the axes.
      std::string error = add_sweep_axis(parsed, utf8(text, "axes"));
      // "--sweep: " is nine characters long, the count that is replaced. Another message is left
      // as it stands.
      if (error.rfind("--sweep: ", 0) == 0) error.replace(0, 9, "axes: ");
      if (!error.empty()) throw py::value_error(error);
    }
    for (const SweepAxis& axis : parsed)
      out.push_back(listed_axis(axis));
  } else {
    throw py::type_error(
        "axes: must be a mapping {name: values} or a sequence of "
        "NAME=FROM:TO:COUNT, not " +
        type_name(axes));
  }
  if (out.empty()) throw py::value_error("axes: at least one parameter to sweep");
  // Each axis may be within its own limit while the grid, the product of their lengths, is not:
  // two axes of 31 and 9 values make 279 sets.
  const std::string error = listed_size_error(out);
  if (!error.empty()) throw py::value_error("axes: " + error);
  return out;
}

// Goes through the full check and conversion of the axes, so a request that sweep() would refuse
// for its axes is refused here with the same message.
long sweep_size_of(const py::object& axes) {
  return listed_size(axes_of(axes));
}

// The route asked: None, the one the quantity's name says (u* unless it is
// the truncated system's), or "equation" or "truncated".
Route route_of(const py::object& route) {
  if (route.is_none()) return Route::by_name;
  if (py::isinstance<py::str>(route)) {
    const std::string r = utf8(route, "route");
    if (r == "equation") return Route::equation;
    if (r == "truncated") return Route::truncated;
    throw py::value_error("route: must be 'equation', 'truncated' or None: " + repr_of(route));
  }
  throw py::type_error("route: must be 'equation', 'truncated' or None, not " + type_name(route));
}

// The fields of a sweep's array, in order, and the rows that fill them.
py::object sweep_array(const SweepRequest& request, const std::vector<ListedAxis>& axes,
                       const std::vector<SweepRow>& rows) {
  const py::module_ np = py::module_::import("numpy");
  const std::size_t n = rows.size();
  // One column per parameter, first filled with the model's fixed value. The swept parameters are
  // then overwritten row by row, so a parameter that is not an axis shows the value used for it in
  // every row.
  std::vector<std::vector<double>> params(5, std::vector<double>(n));
  // NaN is the starting value for lo, hi and the box ends, so a row whose set failed keeps it and
  // cannot be taken for a proven interval.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> lo(n, nan), hi(n, nan);
  std::vector<std::string> value(n), radius(n), status(n), reason(n);
  std::vector<long> prec(n), degree(n);
  std::vector<double> box_lo(n, nan), box_hi(n, nan);
  // The widest text seen in each of the four string fields, at least 1 so that a column of empty
  // strings still has a valid width.
  std::size_t widths[4] = {1, 1, 1, 1};
  // The density's pi and the model's preset of every row, as the program's
  // rows write them.
  const std::string pi = request.model.pi == Pi::single ? "single" : "exact";
  const std::string preset = model_name(request.model);
  for (std::size_t k = 0; k < 5; ++k) {
    const double fixed = nearest_double(request.model.params.*kParameterFields[k].field);
    std::fill(params[k].begin(), params[k].end(), fixed);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const SweepRow& row = rows[i];
    for (std::size_t a = 0; a < axes.size() && a < row.params.size(); ++a) {
      // parameter_field() returns a pointer into kParameterFields, so the difference from the
      // array's start is the parameter's column. The axes may therefore come in any order.
      const std::size_t k =
          static_cast<std::size_t>(parameter_field(axes[a].name) - kParameterFields);
      params[k][i] = nearest_double(row.params[a]);
    }
    const SweepCells cells = sweep_cells(request, row);
    if (!row.error && row.status == Status::ok) outward_doubles(&lo[i], &hi[i], row.value);
    // In an interval sweep the set's single parameter value is the lower end of its box. The
    // axis's own column holds it as well, set in the loop above.
    if (row.box) {
      box_lo[i] = nearest_double(row.params[0]);
      box_hi[i] = nearest_double(row.box_hi);
    }
    value[i] = cells.value;
    radius[i] = cells.radius;
    status[i] = cells.status;
    reason[i] = cells.reason;
    prec[i] = row.prec;
    degree[i] = row.degree;
    const std::string* texts[4] = {&value[i], &radius[i], &status[i], &reason[i]};
    // size() counts bytes while numpy's U width counts characters. A UTF-8 text has at least as
    // many bytes as characters, so the width may be generous but does not cut a text off.
    for (std::size_t t = 0; t < 4; ++t)
      widths[t] = std::max(widths[t], texts[t]->size());
  }
  py::list dtype;
  for (const ParameterField& f : kParameterFields)
    dtype.append(py::make_tuple(f.name, "f8"));
  // Six characters hold the longer of the two names, "single".
  dtype.append(py::make_tuple("pi", "U6"));
  dtype.append(py::make_tuple("model", "U" + std::to_string(preset.size())));
  dtype.append(py::make_tuple("lo", "f8"));
  dtype.append(py::make_tuple("hi", "f8"));
  const char* text_fields[4] = {"value", "radius", "status", "reason"};
  for (std::size_t t = 0; t < 4; ++t)
    dtype.append(py::make_tuple(text_fields[t], "U" + std::to_string(widths[t])));
  dtype.append(py::make_tuple("prec", "i8"));
  dtype.append(py::make_tuple("degree", "i8"));
  if (request.intervals) {
    dtype.append(py::make_tuple("box_lo", "f8"));
    dtype.append(py::make_tuple("box_hi", "f8"));
  }
  // Allocated in full and then filled field by field. The names used in the assignments below must
  // be the ones in dtype, and the two box fields exist only for an interval sweep.
  py::object out = np.attr("zeros")(n, dtype);
  if (request.intervals) {
    out["box_lo"] = py::cast(box_lo);
    out["box_hi"] = py::cast(box_hi);
  }
  for (std::size_t k = 0; k < 5; ++k)
    out[kParameterFields[k].name] = py::cast(params[k]);
  // Assigning one string to a field sets it in every row.
  out["pi"] = py::str(pi);
  out["model"] = py::str(preset);
  out["lo"] = py::cast(lo);
  out["hi"] = py::cast(hi);
  const std::vector<std::string>* texts[4] = {&value, &radius, &status, &reason};
  for (std::size_t t = 0; t < 4; ++t) {
    py::list items;
    for (const std::string& s : *texts[t])
      items.append(py::str(s));
    out[text_fields[t]] = items;
  }
  out["prec"] = py::cast(prec);
  out["degree"] = py::cast(degree);
  return out;
}

py::object sweep(const py::object& model, const py::object& axes, const py::object& quantity,
                 const py::object& route, const py::object& digits, const py::object& order,
                 const py::object& terms, const py::object& max_degree,
                 const py::object& max_seconds, const py::object& jobs, const py::object& sets,
                 bool intervals) {
  // Owned jointly with the worker, like the other jobs, and extended by the rows that the sweep
  // delivers. An interrupted sweep raises, so its partial rows are not returned.
  struct Job {
    SweepRequest request;
    std::vector<ListedAxis> axes;
    std::vector<slong> sets;
    int jobs = 1;
    std::vector<SweepRow> rows;
  };
  auto job = std::make_shared<Job>();
  SweepRequest& request = job->request;
  const ModelPtr m = model_or_builtin(model);
  copy_model(request.model, m->model);
  // The quantity first: its name says the route where none is given (the
  // truncated system's coefficients need its order).
  const Route asked = route_of(route);
  if (!py::isinstance<py::str>(quantity)) {
    throw py::type_error("quantity: must be a str, not " + type_name(quantity));
  }
  // Read before the quantity, whose parser needs the order to judge names that depend on it. Where
  // none is given, the request's default order is used.
  if (!order.is_none()) request.truncated.order = to_long(order, "order");
  check_request(
      parse_quantity(utf8(quantity, "quantity"), request.truncated.order, asked, request.quantity));
  // From here on the parsed quantity, not the `route` argument, decides which solver's options
  // apply.
  request.equation = request.quantity.equation;
  const long d = to_long(digits, "digits");
  if (request.equation) {
    // Options of the other route are refused instead of ignored. This is why their defaults in the
    // binding are None: a number there could not be told apart from one the caller gave.
    for (auto [name, v] : {std::pair{"order", &order}, std::pair{"terms", &terms}}) {
      if (!v->is_none()) throw py::value_error(std::string(name) + ": only with route='truncated'");
    }
    request.equation_request.digits = d;
    if (!max_degree.is_none())
      request.equation_request.max_degree = to_long(max_degree, "max_degree");
    check_request(request_error(request.equation_request));
  } else {
    if (!max_degree.is_none()) throw py::value_error("max_degree: only with route='equation'");
    request.truncated.digits = d;
    if (!terms.is_none()) request.truncated.terms = to_long(terms, "terms");
    check_request(request_error(request.truncated));
  }
  request.max_seconds = seconds_of(max_seconds, "max_seconds");
  job->jobs = available_cores();
  if (!jobs.is_none()) {
    const long j = to_long(jobs, "jobs");
    // Compared as a long, before the narrowing to int below, so a large value is refused and does
    // not wrap around.
    if (j < 1 || j > kMaxJobs) {
      throw py::value_error("jobs: must be from 1 to " + std::to_string(kMaxJobs) + ": " +
                            std::to_string(j));
    }
    job->jobs = static_cast<int>(j);
  }
  job->axes = axes_of(axes);
  // The number of sets, which is also the upper limit for the indices in `sets`.
  slong size = listed_size(job->axes);
  if (intervals) {
    check_request(listed_boxes_error(job->axes));
    if (request.quantity.name != "ustar0") {
      throw py::value_error("intervals: the quantity must be ustar0, not " + request.quantity.name);
    }
    request.intervals = true;
    // Neighbouring values form the boxes, so n values give n - 1 of them: for 2.9, 3.0 and 3.1 the
    // sets are 0 for [2.9, 3.0] and 1 for [3.0, 3.1].
    size -= 1;
  }
  if (sets.is_none()) {
    job->sets.resize(static_cast<std::size_t>(size));
    for (slong i = 0; i < size; ++i)
      job->sets[static_cast<std::size_t>(i)] = i;
  } else {
    // Only a range is taken, so a plain list of indices is a TypeError. A range with a step works,
    // and its order is kept in job->sets.
    if (!py::isinstance(sets, py::module_::import("builtins").attr("range"))) {
      throw py::type_error("sets: must be a range of set indices or None, not " + type_name(sets));
    }
    for (py::handle i : sets) {
      const long k = py::cast<long>(i);
      // Each index is checked against the final size, after the correction for boxes. An empty
      // range has nothing to check and gives an array without rows, once the rest of the request
      // has passed.
      if (k < 0 || k >= size) {
        throw py::value_error("sets: " + repr_of(sets) + " is not within range(0, " +
                              std::to_string(size) + ")");
      }
      job->sets.push_back(k);
    }
  }
  // Room for every row is made before the worker starts, so adding rows does not move the ones
  // already there.
  job->rows.reserve(job->sets.size());
  run_interruptible([job](const std::atomic<bool>* stop) {
    job->request.stop = stop;  // the sets being solved end early too
    // The callback appends without a lock and ignores the index it is given, so it needs the rows
    // delivered one at a time and in the order of `sets`. Its capture by reference is sound
    // because the enclosing closure owns the job for the whole sweep.
    run_listed_sweep(job->request, job->axes, job->sets, job->jobs, stop,
                     [&](slong, SweepRow& row) { job->rows.push_back(std::move(row)); });
  });
  // The rows become numpy data here, back on the calling thread with the interpreter's lock held.
  return sweep_array(job->request, job->axes, job->rows);
}

py::list sweep_values(const py::object& text) {
  if (!py::isinstance<py::str>(text)) {
    throw py::type_error("axis: must be a str NAME=FROM:TO:COUNT, not " + type_name(text));
  }
  SweepAxis axis;
  const std::string error = parse_sweep_axis(utf8(text, "axis"), axis);
  // The parser's message goes out as it is, without the renaming that axes_of() does, since the
  // text here is a single axis and not the `axes` argument.
  if (!error.empty()) throw py::value_error(error);
  py::list out;
  for (const Rational& v : listed_axis(axis).values)
    out.append(py::make_tuple(exact_decimal(v), to_fraction(v)));
  return out;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The extension of the package ccmodel; import ccmodel instead.";
  // numpy's C interface is found once, here, under the import's lock: made
  // on a first call instead, it deadlocked calls from several threads.
  py::module_::import("numpy");
  py::array_t<double> numpy_ready(1);
  py::array_t<bool> numpy_bool_ready(1);

  m.attr("__version__") = ccm::kVersion;
  // The classes, functions and exceptions are the package's, made while
  // the module is named so: ccmodel.Model in reprs, messages and pickles.
  const py::object own_name = m.attr("__name__");
  m.attr("__name__") = "ccmodel";

  // The order of these three matters. pybind11 tries the translator registered last first, so
  // NotContractionError must come after DomainError: the other way round, the handler for the base
  // class would catch it and Python would see a plain DomainError. It also needs the Python class
  // DomainError to exist already, as its base.
  py::register_exception<DomainError>(m, "DomainError", PyExc_ValueError);
  py::register_exception<NotCertifiedError>(m, "NotCertifiedError", PyExc_ArithmeticError);
  py::register_exception<NotContractionError>(m, "NotContractionError",
                                              m.attr("DomainError").ptr());

  py::class_<PyModel, ModelPtr>(
      m, "Model", R"(A model to solve: the five parameters, exactly, and the pi of the density.

model is the preset, as cc_model_exact --model: "single" (the default), the
program's built-in single-precision numbers, or "decimal", the model as
written (bet 0.99, G 1.001575, gam 2, S_bar 0.057, sig 0.004330127,
K2 = 0.0224 / (sqrt(12) sig) and the true pi, each exactly). Each parameter
omitted is the preset's (for "single", bet is the float 0.99,
0.9900000095367431640625 exactly); a str is the decimal it writes, as on the
command line ("0.99" is 99/100); an int, a fractions.Fraction or a
decimal.Decimal is itself; a float, Python's or numpy's, is the exact binary
number it is (0.1 is 0.1000000000000000055511151231257827...). pi is
"single" (the program's single-precision value), "exact" or None (the
preset's). The model's domain (sig and S_bar not zero, gam and G positive,
lambda positive) is checked when it is solved.

    >>> ccmodel.Model(gam=3, sig="0.01")
    ccmodel.Model(bet='0.9900000095367431640625', G='1.001574993133544921875', gam='3', S_bar='0.0570000000298023223876953125', sig='0.01', pi='single')
    >>> ccmodel.Model(gam=0.1).gam
    Fraction(3602879701896397, 36028797018963968)
)")
      .def(py::init(&make_model), py::kw_only(), py::arg("bet") = py::none(),
           py::arg("G") = py::none(), py::arg("gam") = py::none(), py::arg("S_bar") = py::none(),
           py::arg("sig") = py::none(), py::arg("pi") = py::none(), py::arg("model") = "single")
      .def_property_readonly(
          "bet", [](const PyModel& s) { return parameter_value(s, *parameter_field("bet")); })
      .def_property_readonly(
          "G", [](const PyModel& s) { return parameter_value(s, *parameter_field("G")); })
      .def_property_readonly(
          "gam", [](const PyModel& s) { return parameter_value(s, *parameter_field("gam")); })
      .def_property_readonly(
          "S_bar", [](const PyModel& s) { return parameter_value(s, *parameter_field("S_bar")); })
      .def_property_readonly(
          "sig", [](const PyModel& s) { return parameter_value(s, *parameter_field("sig")); })
      .def_property_readonly("pi", [](const PyModel& s) { return pi_name(s.model.pi); })
      .def_property_readonly("model", [](const PyModel& s) { return model_name(s.model); })
      .def("__repr__", &model_repr)
      .def("__eq__",
           [](const PyModel& a, const py::object& b) -> py::object {
             // NotImplemented lets Python ask the other operand and then fall back to identity, so
             // comparing a Model with an unrelated object gives False and not an error.
             if (!py::isinstance<PyModel>(b))
               return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             // Compares exact values, not how they were written: gam="0.5" and gam=0.5 are equal,
             // while bet="0.99" and bet=0.99 are not. The preset's name counts too, so equal
             // numbers under different presets still differ.
             return py::bool_(model_state(a).equal(model_state(b.cast<const PyModel&>())));
           })
      .def("__hash__", [](const PyModel& a) { return py::hash(model_state(a)); })
      .def(py::pickle([](const PyModel& a) { return model_state(a); },
                      [](const py::tuple& t) {
                        // 6: a state from before the presets, of the single one.
                        if (t.size() != 6 && t.size() != 7)
                          throw py::value_error("not the state of a Model");
                        // A state is loaded through the same constructor function that Python
                        // calls, so its values are checked again and an interval is rebuilt with
                        // its centre. All five parameters are given, so they replace those of the
                        // preset.
                        return make_model(t[0], t[1], t[2], t[3], t[4], t[5],
                                          t.size() == 7 ? t[6] : py::str("single"));
                      }));

  // No constructor is bound, so Python code gets a Solution only from solve(), after its proof has
  // succeeded. The same holds for Derivative, BoxSolution and Truncated below.
  py::class_<PySolution>(m, "Solution",
                         R"(u*, the solution of the model's functional equation, proven and held.

A polynomial v (degree, its exact chebyshev coefficients in x / 0.25) with
a proven bound sup_bound on sup |v - u*| over [-0.25, 0.25], so that every
point of the interval is enclosed without a new proof. Made by solve().
)")
      .def("bounds", &solution_bounds, py::arg("x"), R"(Doubles lo <= u*(x) <= hi, proven.

x: a number or any array-like of real numbers in [-0.25, 0.25], each taken as
the exact double it is; a scalar gives two floats, an array two arrays of its
shape. Each enclosure is v(x) widened by the proven bound, rounded outward.

    >>> lo, hi = ccmodel.solve().bounds(0.0)
    >>> lo <= 85.00705924784435402 <= hi, hi - lo <= 2e-14
    (True, True)
)")
      .def("__call__", &solution_value, py::arg("x"),
           R"(v(x), the polynomial's value as the nearest double: a point value, not an interval.

u*(x) lies within sup_bound of it; bounds(x) encloses u*(x) itself. x as
for bounds().

    >>> float(ccmodel.solve()(0.0))
    85.00705924784435
)")
      .def(
          "decimal", &solution_decimal, py::arg("x"),
          R"(u*(x) to all its proven digits, as str: its digits rounded, within 0.6 units of the last one.

x as for bounds(); a scalar gives a str, an array a numpy array of str.

    >>> ccmodel.solve().decimal(0.0)
    '8.50070592478443540...e+01'
)")
      .def(
          "taylor", &solution_taylor, py::arg("n"),
          R"(Doubles lo, hi that enclose u*'s first n Taylor coefficients at 0, proven (wide from some order on).

    >>> lo, hi = ccmodel.solve().taylor(2)
    >>> round(float(lo[1]), 3), bool(hi[1] - lo[1] < 1e-12)
    (-27.867, True)
)")
      .def_property_readonly(
          "sup_bound", [](const PySolution& s) { return upper_double(s.ustar->bound()); },
          "The proven bound on sup |v - u*| over [-0.25, 0.25], a float rounded up.")
      .def_property_readonly(
          "sup_bound_text", [](const PySolution& s) { return exact_text(s.ustar->bound()); },
          "The proven bound on sup |v - u*| exactly, as its decimal str.")
      .def_property_readonly(
          "residual_bound",
          [](const PySolution& s) { return upper_double(s.ustar->proof().residual); },
          "The proven bound on sup |rho| of v, a float rounded up.")
      .def_property_readonly(
          "degree", [](const PySolution& s) { return s.ustar->degree(); }, "The degree of v.")
      .def_property_readonly(
          "precision", [](const PySolution& s) { return s.ustar->prec(); },
          "The working precision of the proof, in bits.")
      .def_property_readonly(
          "digits", [](const PySolution& s) { return s.ustar->digits(); },
          "The significant digits of u* proven everywhere on the interval.")
      .def_property_readonly(
          "chebyshev", &solution_chebyshev,
          "v's Chebyshev coefficients a[k] of T_k(x / 0.25), exactly, as decimal str "
          "(mpmath.mpf or fractions.Fraction of each is exact).")
      .def_property_readonly(
          "scalars", [](const PySolution& s) { return scalars_of(s.ustar->proof().sc); },
          "phi, c, K0..K3 as (value, radius) str that enclose them.")
      .def_property_readonly(
          "model", [](const PySolution& s) { return s.model; }, "The model solved.")
      .def(
          "derivative", &solution_derivative, py::arg("parameter"),
          py::arg("max_seconds") = py::none(),
          R"(du*/dp for the basic parameter p named, proven to the solution's digits (a Derivative).

The derivative of u* in p solves the differentiated equation, a contraction
of the same kind as u*'s (see docs/exact.md); its bound takes u*'s own into
account. Raises NotCertifiedError when the digits need more than the caps or
the time allow.

    >>> w = ccmodel.solve(digits=10).derivative("gam")
    >>> lo, hi = w.bounds(0.0)
    >>> lo <= -9.0936164681 <= hi
    True
)")
      .def("__repr__", &solution_repr);

  py::class_<PyDerivative>(m, "Derivative",
                           R"(du*/dp, the derivative of u* in one basic parameter, proven and held.

A polynomial v1 with a proven bound sup_bound on sup |v1 - du*/dp| over
[-0.25, 0.25]. Made by Solution.derivative().
)")
      .def(
          "bounds", [](const PyDerivative& d, py::handle x) { return enclosure_bounds(d.w, x); },
          py::arg("x"), "Doubles lo <= du*/dp(x) <= hi, proven; x as for Solution.bounds().")
      .def_property_readonly(
          "parameter", [](const PyDerivative& d) { return std::string(d.w->parameter()); },
          "The parameter p.")
      .def_property_readonly(
          "digits", [](const PyDerivative& d) { return d.w->digits(); },
          "The significant digits of du*/dp proven everywhere on the interval.")
      .def_property_readonly(
          "degree", [](const PyDerivative& d) { return d.w->degree(); }, "The degree of v1.")
      .def_property_readonly(
          "sup_bound", [](const PyDerivative& d) { return upper_double(d.w->bound()); },
          "The proven bound on sup |v1 - du*/dp| over [-0.25, 0.25], a float rounded up.")
      .def_property_readonly(
          "model", [](const PyDerivative& d) { return d.model; }, "The model.")
      .def("__repr__", &derivative_repr);

  py::class_<PyBox>(m, "BoxSolution",
                    R"(u* proven for every value of one parameter in an interval, held.

Made by solve_box() of a Model with one parameter given as (lo, hi): the box is
covered by pieces, on each u* at its centre, du*/dp there and a bound of the
second order over it (see docs/exact.md).

    >>> b = ccmodel.solve_box(ccmodel.Model(gam=("2.99", "3.01"), sig="0.01"), digits=6)
    >>> b.parameter, b.pieces >= 1
    ('gam', True)
)")
      .def(
          "bounds", [](const PyBox& b, py::handle x) { return enclosure_bounds(b.box, x); },
          py::arg("x"),
          "Doubles lo <= u*(x; p) <= hi for every p in the box, proven; x as for "
          "Solution.bounds().")
      .def_property_readonly(
          "parameter", [](const PyBox& b) { return std::string(b.box->parameter()); },
          "The parameter given as an interval.")
      .def_property_readonly(
          "interval",
          [](const PyBox& b) {
            Rational lo, hi;
            fmpq_set(lo, b.box->lo());
            fmpq_set(hi, b.box->hi());
            return py::make_tuple(to_fraction(lo), to_fraction(hi));
          },
          "The box (lo, hi), exactly, as Fractions.")
      .def_property_readonly(
          "pieces", [](const PyBox& b) { return b.box->pieces().size(); },
          "The pieces that cover the box.")
      .def_property_readonly(
          "model", [](const PyBox& b) { return b.model; }, "The model with its interval.")
      .def("__repr__", &box_repr);

  py::class_<PyTruncated>(
      m, "Truncated",
      R"(The truncated model's Taylor coefficients U(1)..U(order+1), certified. Made by truncated().
)")
      .def_property_readonly(
          "values", [](const PyTruncated& t) { return truncated_text(t, false); },
          "Each coefficient to all its certified digits, as str (the --csv's value column).")
      .def_property_readonly(
          "radii", [](const PyTruncated& t) { return truncated_text(t, true); },
          "Radii as str, such that value +- radius holds the coefficient (the --csv's "
          "radius column).")
      .def(
          "bounds", [](const PyTruncated& t) { return outward_arrays(t.sol->U); },
          R"(Doubles lo <= U(k+1) <= hi, the balls rounded outward, as two numpy arrays.

    >>> lo, hi = ccmodel.truncated(order=4, terms=4, digits=10).bounds()
    >>> len(lo), bool((lo <= hi).all())
    (5, True)
)")
      .def_property_readonly("coefficients", &truncated_coefficients,
                             "The coefficients as the nearest doubles: point values, for numpy's "
                             "polynomials; bounds() encloses them.")
      .def_property_readonly(
          "scalars", [](const PyTruncated& t) { return scalars_of(t.sol->sc); },
          "phi, c, K0..K3 as (value, radius) str that enclose them.")
      .def_property_readonly(
          "precision", [](const PyTruncated& t) { return t.sol->prec; },
          "The working precision that certified them, in bits.")
      .def_property_readonly("order", [](const PyTruncated& t) { return t.order; })
      .def_property_readonly(
          "terms", [](const PyTruncated& t) { return t.sol->terms; },
          "The last series term m of the system.")
      .def_property_readonly("digits", [](const PyTruncated& t) { return t.sol->digits; })
      .def_property_readonly("model", [](const PyTruncated& t) { return t.model; })
      .def("__repr__", [](const PyTruncated& t) {
        return "ccmodel.Truncated(order=" + std::to_string(t.order) +
               ", terms=" + std::to_string(t.sol->terms) +
               ", digits=" + std::to_string(t.sol->digits) +
               ", precision=" + std::to_string(t.sol->prec) + ", model=" + model_repr(*t.model) +
               ")";
      });

  // The py::arg entries are matched to the C++ parameters by position, so they must stay in the
  // order of solve_any(): model, digits, max_seconds, max_degree. kw_only() makes the last one
  // usable by name only.
  m.def(
      "solve", &solve_any<false>, py::arg("model") = py::none(), py::arg("digits") = 20,
      py::arg("max_seconds") = py::none(), py::kw_only(), py::arg("max_degree") = 400,
      R"(u* of the model's functional equation, proven to `digits` significant digits everywhere on [-0.25, 0.25].

model: a Model (None: the built-in one); max_seconds: a time limit (None:
none); max_degree: the cap on the degree of v. Ctrl-C ends it. Raises
DomainError when the model is outside its domain, NotContractionError (a
DomainError) when its equation does not contract, NotCertifiedError when the
digits need more than the caps or the time allow, ValueError or TypeError
for a bad argument, naming it.

    >>> sol = ccmodel.solve(digits=12)
    >>> sol.digits, sol.sup_bound < 1e-11, sol.degree < ccmodel.solve(digits=20).degree
    (12, True, True)
)");

  // `model` has no default here, unlike in solve(): the built-in model has no interval, so a call
  // without one could only fail.
  m.def(
      "solve_box", &solve_any<true>, py::arg("model"), py::arg("digits") = 20,
      py::arg("max_seconds") = py::none(), py::kw_only(), py::arg("max_degree") = 400,
      R"(u* proven for every value of the one parameter that model gives as (lo, hi) (a BoxSolution).

At each piece's centre u* to `digits` digits and du*/dp; over the piece a
bound of the second order in p (see docs/exact.md). The premises (|K3| < 1,
lambda > 0) are proven on the whole box: NotContractionError where they
fail somewhere in it, DomainError where the box leaves the domain; other
arguments as for solve().

    >>> b = ccmodel.solve_box(ccmodel.Model(gam=("2.99", "3.01"), sig="0.01"), digits=6)
    >>> lo, hi = b.bounds(0.0)   # lo <= u*(0; gam) <= hi for every gam in the box
    >>> 83.38 < lo < hi < 83.42
    True
)");

  m.def(
      "truncated", &truncated, py::arg("model") = py::none(), py::arg("order") = 50,
      py::arg("terms") = -1, py::arg("digits") = 20, py::arg("max_seconds") = py::none(),
      R"(The truncated model of order `order` (its Taylor polynomial), certified in ball arithmetic.

terms: the last series term M (-1: the program's default for the order, 80
up to order 50); digits: the significant digits certified of every
coefficient; model and max_seconds as for solve().

    >>> t = ccmodel.truncated(ccmodel.Model(gam="2.5"), order=6, terms=6, digits=10)
    >>> t.values[0], t.radii[0], t.precision
    ('7.717335135634734405697905650609e+01', '4.8e-30', 128)
)");

  m.def("residual", &residual, py::arg("coefficients"), py::arg("x"), py::arg("model") = py::none(),
        py::arg("digits") = 20, py::arg("max_seconds") = py::none(),
        R"(The relative residual of the model's functional equation for any polynomial.

coefficients: u[0], u[1], ... of u(y) = u[0] + u[1] y + ..., numbers (a float
its exact binary value) or decimal str; x: a point or points in
(-0.25, 0.25) (floats, exact); model and max_seconds as for solve(). The
residual is (u(x) - exp(-gam x) - K3 W(x)) / |u(x)| with W from the
equation itself, as cc_model_exact --check computes it, certified at a
precision raised as needed.

Returns a dict: residual (as str, its known digits, 6 at most, like the
--check table; None where only a bound on it is known), u (certified digits
only, as str, 20 at most), residual_bound (a proven upper bound on
|residual|, numpy float array), known (numpy bool array: the residual's
digits are known), u_mid (u(x) as the nearest doubles, a point value), x,
prec (the most bits used).

    >>> ccmodel.residual(ccmodel.faithful(), [0.0])["residual"]
    ['2.54788e-12']
    >>> v = ccmodel.truncated().values
    >>> r = ccmodel.residual(v, [0.0, 0.24])
    >>> r["residual"], r["known"].tolist()
    (['-2.93196e-39', '-7.76091e-9'], [True, True])
    >>> r = ccmodel.residual(v, [0.0], digits=1)  # fewer bits: only a bound
    >>> r["residual"], r["known"].tolist(), bool(r["residual_bound"][0] < 1e-37)
    ([None], [False], True)
)");

  m.def("faithful", &faithful, R"(The 51 coefficients U(1)..U(51) that cc_model prints, as doubles.

The same computation as cc_model, bit for bit (the built-in model, order 50,
series terms m = 0..80, double precision in a fixed order of operations).

    >>> ccmodel.faithful()[:2]
    array([ 84.88223934, -22.59527146])
)");

  // The None defaults carry meaning: sweep() uses them to tell an option that was left out from
  // one given for the wrong route. All arguments after `quantity` are by name only, so options can
  // be added without changing existing calls.
  m.def(
      "sweep", &sweep, py::arg("model"), py::arg("axes"), py::arg("quantity") = "ustar0",
      py::kw_only(), py::arg("route") = py::none(), py::arg("digits") = 20,
      py::arg("order") = py::none(), py::arg("terms") = py::none(),
      py::arg("max_degree") = py::none(), py::arg("max_seconds") = py::none(),
      py::arg("jobs") = py::none(), py::arg("sets") = py::none(), py::arg("intervals") = false,
      R"(The model solved for every set of a line or grid of parameter values, as a numpy structured array.

axes: {name: values} for one or two parameters, values an array-like of
numbers or decimal str (each exact, as for Model) or a str "FROM:TO:COUNT"
(COUNT values evenly spaced, exactly); or a sequence of the command line's
"NAME=FROM:TO:COUNT". The sets: the grid of the axes, the last one fastest;
the other parameters are the model's. quantity: as cc_model_exact
--quantity names it: ustar0 (u*(0) of the equation, the default), sup_bound
(the equation's bound), uN0 (u_N(0) of the truncated system's polynomial of
order N) or U1.. (its coefficients), phi, c, K0..K3; u0 is refused, as it
meant either u*(0) or u_N(0). route: None (the quantity's: the truncated
system for uN0 and U1.., else the equation), "equation" (u* itself, with
digits and max_degree) or "truncated" (the truncated system, with digits,
order and terms; also for a scalar). max_seconds: each set's time limit;
jobs: threads (None: one per
core); sets: a range of set indices to solve (None: all; range(0) checks
the request and solves none). intervals: True for one axis of increasing
values v0 < v1 < ...: each set is the box [v_k, v_(k+1)], its lo and hi
proven for every value in it (quantity ustar0), its ends in the fields
box_lo and box_hi (the axis's own field holds box_lo).

Returns one row per set, in set order, the same for any jobs: the five
parameters (float64, the nearest doubles of the set's exact values), lo and
hi (float64, lo <= quantity <= hi proven; NaN where the set failed), value
and radius (str, as the sweep's CSV writes them), status ("ok",
"outside_domain", "not_contraction", "not_certified", "error"), reason (why
it failed), prec (bits) and degree (of v). A set that fails is a row, not an
exception; a bad request raises ValueError or TypeError, naming the argument.

    >>> r = ccmodel.sweep(ccmodel.Model(), {"gam": [0, 2]}, digits=8)
    >>> r["gam"].tolist(), r["status"].tolist()
    ([0.0, 2.0], ['outside_domain', 'ok'])
    >>> ccmodel.solve(digits=8).bounds(0.0) == (r["lo"][1], r["hi"][1])
    True
)");

  m.def(
      "sweep_size", &sweep_size_of, py::arg("axes"),
      R"(The number of sets of a sweep's axes (as sweep() takes them), checked as sweep() checks them.

    >>> ccmodel.sweep_size(["gam=1:4:31", "sig=0.002:0.01:9"])
    279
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

  // Gives the module its real name back, which the import system knows it by. This must stay the
  // last step: each class, function and exception takes its __module__ from the name in force when
  // it is defined.
  m.attr("__name__") = own_name;
}

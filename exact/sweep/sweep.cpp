/*
 * Solves the model at each point of a parameter grid, or over each box of a single axis, and hands
 * the rows to the caller's function in set order. The parsers turn texts into axes and into a
 * Quantity that points to an entry of kQuantityKinds, and that entry later decides which value is
 * read. solve_set maps a set number to parameters and takes the box, equation or truncated route.
 * run_sets spreads the sets over threads, passes rows through slots under one mutex, and ends
 * early when the stop flag is raised. Rows hold balls and status codes; row_status supplies the
 * words.
 */
#include "exact/sweep/sweep.h"

#include <flint/flint.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "exact/proof/box.h"
#include "exact/proof/decimal.h"
#include "exact/proof/sensitivity.h"

namespace ccm_exact {
namespace {

// Copies the ball, so the row keeps its value after the solution it came from is gone.
void set_value(SweepRow& row, arb_srcptr x) {
  row.status = Status::ok;
  arb_set(row.value, x);
}

// A set's own deadline: the whole time limit from now, and the sweep's stop.
Deadline set_deadline(const SweepRequest& req) {
  // A negative max_seconds stands for no time limit, while 0 counts as a limit. The stop is
  // watched in both cases.
  Deadline d = req.max_seconds >= 0 ? Deadline(req.max_seconds) : Deadline();
  d.watch(req.stop);
  return d;
}

// The solution of the equation for p.
void solve_equation_set(SweepRow& row, const SweepRequest& req, const Model& model) {
  EquationSolution sol;
  // A copy, because each set needs its own deadline while req is shared by all workers.
  EquationRequest request = req.equation_request;
  request.deadline = set_deadline(req);
  const Status st = solve_equation(sol, model, request, &row.reason);
  if (st != Status::ok) {
    row.status = st;
    return;
  }
  // An ok row has an empty reason, whatever the solver left in it on the way.
  row.reason.clear();
  row.prec = sol.prec;
  row.degree = sol.degree;
  switch (req.quantity.kind->source) {
    case QuantityKind::Source::sup_bound:
      set_value(row, sol.bound);
      return;
    case QuantityKind::Source::scalar:
      // kind->scalar is a pointer to a member of Scalars, so this line serves every scalar from
      // phi to K3. It is null for the other kinds and may be followed only in this case.
      set_value(row, sol.sc.*req.quantity.kind->scalar);
      return;
    case QuantityKind::Source::derivative: {
      // A second proof that builds on the solution just found. It gets the same request, so the
      // deadline set before the first solve covers both.
      DerivativeSolution d;
      const Status dst = prove_derivative(d, model, *parameter_field(req.quantity.kind->parameter),
                                          request, &sol, &row.reason);
      if (dst != Status::ok) {
        row.status = dst;
        return;
      }
      // Replaces the figures of the first solve, since the reported value rests on the
      // derivative's proof.
      row.prec = d.prec;
      row.degree = d.degree;
      Ball x, w;
      derivative_value(w, d, sol.model.r, x, d.prec);  // x = 0
      set_value(row, w);
      return;
    }
    case QuantityKind::Source::ustar0:
    case QuantityKind::Source::coefficient: {  // not of this route: parse_quantity refuses it
      Ball x, u;
      equation_value(u, sol, x, sol.prec);  // x = 0
      set_value(row, u);
      return;
    }
  }
}

// Box k of the axis, [FROM + k (TO - FROM) / COUNT, FROM + (k + 1) (TO - FROM) / COUNT]:
// u*(0) for every value in it.
void solve_box_set(SweepRow& row, const SweepRequest& req, const Model& model, slong k) {
  // Only the first axis is read; solve_set comes here only when there is exactly one.
  const SweepAxis& axis = req.axes[0];
  const ParameterField& field = *parameter_field(axis.name);
  Rational lo, hi, step;
  // COUNT boxes share the range, so the step divides by COUNT, where axis_value divides by COUNT -
  // 1. With 1:4:3 the boxes are [1, 2], [2, 3] and [3, 4], while the points would be 1, 5/2 and 4.
  fmpq_sub(step, axis.to, axis.from);
  // An fmpz_t is not released by itself, unlike the Rational objects here, so it is cleared right
  // after its one use.
  fmpz_t count;
  fmpz_init_set_si(count, axis.count);
  fmpq_div_fmpz(step, step, count);
  fmpz_clear(count);
  fmpq_mul_si(lo, step, k);
  fmpq_add(lo, lo, axis.from);
  fmpq_add(hi, lo, step);
  if (k + 1 == axis.count) fmpq_set(hi, axis.to);
  // Overwrites the grid point solve_set stored with the lower end of the box; box_hi holds the
  // upper end.
  fmpq_set(row.params[0], lo);
  fmpq_set(row.box_hi, hi);
  row.box = true;
  std::vector<BoxPiece> pieces;
  EquationRequest request = req.equation_request;
  request.deadline = set_deadline(req);
  const Status st = box_cover(pieces, model, field, lo, hi, request, kMaxBoxPieces, &row.reason);
  if (st != Status::ok) {
    row.status = st;
    return;
  }
  row.reason.clear();
  // The row reports the most demanding piece, the largest precision and degree among them, and
  // that precision is also used to evaluate the cover below.
  for (const BoxPiece& p : pieces) {
    row.prec = std::max(row.prec, p.centre.prec);
    row.degree = std::max(row.degree, p.centre.degree);
  }
  Ball x, u;
  cover_value(u, pieces, x, row.prec);  // x = 0
  set_value(row, u);
}

}  // namespace

using Source = QuantityKind::Source;
// The order of the entries is the order of the choices in parse_quantity's message. Scalar entries
// carry the member to read, and derivative entries end with the name of their parameter. A
// Quantity keeps a pointer to its entry, so the table has to live as long as the program.
const QuantityKind kQuantityKinds[15] = {
    {"ustar0", "u*(0)", false, true, false, false, Source::ustar0, nullptr},
    {"sup_bound", "sup |v - u*|, the proven bound", false, true, true, true, Source::sup_bound,
     nullptr},
    {"uN0", "u_N(0), the truncated system's order-N polynomial at 0", true, false, false, false,
     Source::coefficient, nullptr},
    {"U", "U(k), the coefficient of x^(k-1) of the truncated system's order-N polynomial", true,
     false, false, false, Source::coefficient, nullptr},
    {"phi", "phi = 1 - gam sig^2 / S_bar^2", true, true, false, false, Source::scalar,
     &Scalars::phi},
    {"c", "c = sqrt((1 - phi) / gam)", true, true, false, false, Source::scalar, &Scalars::c},
    {"K0", "K0 = bet G^(1 - gam)", true, true, false, false, Source::scalar, &Scalars::K0},
    {"K1", "K1 = (gam sig / S_bar)^2", true, true, false, false, Source::scalar, &Scalars::K1},
    {"K2", "K2 = numerator / (sqrt(12) sig)", true, true, false, false, Source::scalar,
     &Scalars::K2},
    {"K3", "K3 = K0 exp(a^2 / 2)", true, true, false, false, Source::scalar, &Scalars::K3},
    {"dustar0_dbet", "du*(0)/dbet", false, true, false, false, Source::derivative, nullptr, "bet"},
    {"dustar0_dG", "du*(0)/dG", false, true, false, false, Source::derivative, nullptr, "G"},
    {"dustar0_dgam", "du*(0)/dgam", false, true, false, false, Source::derivative, nullptr, "gam"},
    {"dustar0_dS_bar", "du*(0)/dS_bar", false, true, false, false, Source::derivative, nullptr,
     "S_bar"},
    {"dustar0_dsig", "du*(0)/dsig", false, true, false, false, Source::derivative, nullptr, "sig"},
};

std::string parse_sweep_axis(const std::string& text, SweepAxis& out) {
  const std::string form = "--sweep: expected NAME=FROM:TO:COUNT: " + text;
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) return form;
  const std::size_t c1 = text.find(':', eq + 1);
  // The missing first colon is carried over into c2, so a single test covers both. In
  // bet=0.9:0.99:10 the '=' is at 3 and the colons at 7 and 12, which gives "0.9", "0.99" and
  // "10".
  const std::size_t c2 = c1 == std::string::npos ? c1 : text.find(':', c1 + 1);
  if (c2 == std::string::npos || text.find(':', c2 + 1) != std::string::npos) return form;
  out.name = text.substr(0, eq);
  // solve_set follows the result of the same lookup, so an axis must have a known name before it
  // gets there.
  if (parameter_field(out.name) == nullptr) {
    return "--sweep: not a parameter (bet, G, gam, S_bar or sig): " + out.name;
  }
  const std::string from = text.substr(eq + 1, c1 - eq - 1);
  const std::string to = text.substr(c1 + 1, c2 - c1 - 1);
  const std::string count = text.substr(c2 + 1);
  // One call does both jobs: it stores the number in out and returns the message when the text is
  // no decimal.
  if (std::string error = decimal_error(out.from, "--sweep", from); !error.empty()) return error;
  if (std::string error = decimal_error(out.to, "--sweep", to); !error.empty()) return error;
  slong n = 0;
  for (char ch : count) {
    // Tested before n grows, so n stays within ten times the limit plus 9, however many digits
    // follow.
    if (ch < '0' || ch > '9' || n > kMaxSweepCount) {
      n = -1;
      break;
    }
    n = 10 * n + (ch - '0');
  }
  if (count.empty() || n < 1 || n > kMaxSweepCount) {
    return "--sweep: COUNT must be from 1 to " + std::to_string(kMaxSweepCount) + ": " + count;
  }
  out.count = n;
  return "";
}

// Parses into a local axis, so axes is unchanged after any error.
std::string add_sweep_axis(std::vector<SweepAxis>& axes, const std::string& text) {
  SweepAxis axis;
  if (std::string error = parse_sweep_axis(text, axis); !error.empty()) return error;
  for (const SweepAxis& a : axes) {
    // Two axes of one parameter would write the same field in solve_set, and the later one would
    // win.
    if (a.name == axis.name) return "--sweep: " + a.name + " twice";
  }
  if (axes.size() == 2) return "--sweep: at most two parameters";
  axes.push_back(std::move(axis));
  return "";
}

void axis_value(Rational& out, const SweepAxis& axis, slong k) {
  // Avoids a zero denominator below; the one value is FROM.
  if (axis.count <= 1) {
    fmpq_set(out, axis.from);
    return;
  }
  Rational step, steps;
  fmpq_sub(step, axis.to, axis.from);
  // Exact, so the last value is TO itself. An axis may also fall: for 2:1:5 and k = 1 the step is
  // -1 * 1/4, which gives 7/4.
  fmpq_set_si(steps, k, static_cast<ulong>(axis.count - 1));
  fmpq_mul(step, step, steps);
  fmpq_add(out, axis.from, step);
}

namespace {

// The kind's label with the order N and the index k of U(k) written in.
//   "U(k), the coefficient of x^(k-1) of ... order-N ...", k = 3, N = 50
//     -> "U3, the coefficient of x^2 of ... order-50 ..."
std::string quantity_label(const QuantityKind& kind, slong order, slong k) {
  const std::string label = kind.label;
  const auto text = [](const char* head, slong n) {
    std::string out = head;
    out += std::to_string(n);
    return out;
  };
  const std::pair<std::string, std::string> fills[] = {
      {"U(k)", text("U", k)},
      {"x^(k-1)", text("x^", k - 1)},
      {"order-N", text("order-", order)},
  };
  std::string out;
  // One pass from left to right: text that was filled in is not searched again. The header has no
  // increment because i advances either past a whole placeholder or by one character. A label
  // without placeholders comes out unchanged.
  for (std::size_t i = 0; i < label.size();) {
    bool filled = false;
    for (const auto& [from, to] : fills) {
      if (label.compare(i, from.size(), from) != 0) continue;
      out += to;
      i += from.size();
      filled = true;
      break;
    }
    if (!filled) out += label[i++];
  }
  return out;
}

}  // namespace

std::string parse_quantity(const std::string& text, slong order, Route route, Quantity& out) {
  // Tested before the table, so that this name gets an explanation of the two meanings and not the
  // list of choices.
  if (text == kAmbiguousQuantity) {
    return std::string("--quantity: ") + kAmbiguousQuantity +
           " is ambiguous: ustar0 is u*(0), the solution of the equation at 0 (the default), "
           "uN0 is u_N(0), the truncated system's polynomial of order N at 0";
  }
  // Route::by_name leaves the switch and admits every kind.
  const auto offered = [route](const QuantityKind& kind) {
    switch (route) {
      case Route::equation:
        return kind.equation;
      case Route::truncated:
        return kind.truncated;
      case Route::by_name:
        break;
    }
    return true;
  };
  // The route of a kind that both have: the equation's, unless asked.
  const auto on_equation = [route](const QuantityKind& kind) {
    // By name, phi goes to the equation, while uN0, which the equation does not have, goes to the
    // truncated system.
    return route == Route::truncated ? false : kind.equation;
  };
  // The choices of the route, for the message: the coefficients U1 to
  // U(N+1) stand for the kind "U".
  std::string choices;
  const QuantityKind* coefficients = nullptr;  // the kind "U", where the route has it
  for (const QuantityKind& kind : kQuantityKinds) {
    if (!offered(kind)) continue;
    if (!choices.empty()) choices += ", ";
    const bool family = std::string(kind.name) == "U";
    choices += family ? "U1 to U" + std::to_string(order + 1) : kind.name;
    // The entry U is only remembered here and never matched by name, so a bare "U" ends in the
    // error below.
    if (family) {
      coefficients = &kind;
    } else if (text == kind.name) {
      out = {text, quantity_label(kind, order, 1), &kind, on_equation(kind), 0};
      return "";
    }
  }
  const std::size_t last = choices.rfind(", ");
  // Turns "a, b, c" into "a, b or c". Each route has several kinds in the table, so a comma is
  // there to be found; without one, replace would throw.
  choices.replace(last, 2, " or ");
  const char* with = route == Route::equation    ? "with --equation "
                     : route == Route::truncated ? "with the truncated system "
                                                 : "";
  const std::string error = std::string("--quantity: ") + with + "must be " + choices + ": " + text;
  // Without the kind U on this route no coefficient can be meant. Otherwise up to four digits are
  // allowed, with no leading zero.
  if (coefficients == nullptr || text.size() < 2 || text.size() > 5 || text[0] != 'U' ||
      text[1] == '0') {
    return error;
  }
  slong k = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return error;
    k = 10 * k + (text[i] - '0');
  }
  if (k < 1 || k > order + 1) return error;
  // With order 50, U3 has index 2, and U51 is the last one accepted. Coefficients exist only in
  // the truncated system, hence the false.
  out = {text, quantity_label(*coefficients, order, k), coefficients, false, k - 1};
  return "";
}

std::string row_status(const SweepRow& row) {
  // Looked at first, because a row made from an exception has no meaningful status.
  if (row.error) return "error";
  switch (row.status) {
    case Status::ok:
      return "ok";
    case Status::invalid:
      return "outside_domain";
    case Status::refused:
      return "not_contraction";
    // Takes in every status without a case above, whatever kept the proof from being completed.
    default:
      return "not_certified";
  }
}

// With intervals this is the number of boxes, as an axis has as many boxes as points.
slong sweep_size(const SweepRequest& request) {
  slong n = 1;
  for (const SweepAxis& axis : request.axes)
    n *= axis.count;
  return n;
}

int available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this process is allowed to use, which can be fewer than the machine has.
  // The fallback may answer 0 when it does not know.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

SweepRow solve_set(const SweepRequest& req, slong i) {
  SweepRow row;
  Model model;
  // The axis values are written into this copy; the request stays as it is for the other threads.
  copy_model(model, req.model);
  // The last axis varies fastest.
  slong rest = i;
  std::vector<slong> index(req.axes.size());
  // With counts 5 and 2, i = 7 gives 7 % 2 = 1 for the last axis, leaves 3, and gives 3 % 5 = 3
  // for the first.
  for (std::size_t a = req.axes.size(); a-- > 0;) {
    index[a] = rest % req.axes[a].count;
    rest /= req.axes[a].count;
  }
  for (std::size_t a = 0; a < req.axes.size(); ++a) {
    Rational& value = model.params.*parameter_field(req.axes[a].name)->field;
    axis_value(value, req.axes[a], index[a]);
    // Stored before the solve, so a row that reports a failure still names its point.
    fmpq_set(row.params.emplace_back(), value);
  }

  const auto start = std::chrono::steady_clock::now();
  // Comes before the test for the equation, so boxes take precedence. With two axes the request is
  // solved at points.
  if (req.intervals && req.axes.size() == 1) {
    solve_box_set(row, req, model, index[0]);
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return row;
  }
  if (req.equation) {
    solve_equation_set(row, req, model);
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return row;
  }
  Solution sol;
  TruncatedRequest request = req.truncated;
  request.deadline = set_deadline(req);
  // Sets may run side by side, so none of them reports progress of its own.
  request.progress = nullptr;
  const Status st = solve_model(sol, model, request, &row.reason);
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (st != Status::ok) {
    row.status = st;
    return row;
  }
  row.reason.clear();
  const QuantityKind& kind = *req.quantity.kind;
  // Either operand lies inside sol, and set_value copies it. For uN0 the coefficient is 0, the
  // polynomial's value at 0.
  set_value(row,
            kind.source == Source::scalar ? sol.sc.*kind.scalar : sol.U[req.quantity.coefficient]);
  row.prec = sol.prec;
  return row;
}

// Returns true when all n rows were emitted. After a stop it returns false, and the rows emitted
// are then the first ones, without a gap.
bool run_sets(slong n, int jobs, const std::atomic<bool>* stop,
              const std::function<SweepRow(slong)>& solve,
              const std::function<void(slong, SweepRow&)>& emit) {
  if (jobs < 1) jobs = 1;
  if (jobs > n) jobs = static_cast<int>(n);
  // The flag carries no other data with it, so relaxed order is enough.
  auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };

  // Each worker takes the next set not yet taken, none once the sweep is
  // closed (by a stop, or when emit throws); the rows wait in their slots
  // until every row before them has been handed on.
  std::vector<std::optional<SweepRow>> slots(static_cast<std::size_t>(n));
  // Guards the slots, taken and closed.
  std::mutex lock;
  std::condition_variable done;
  slong taken = 0;
  bool closed = false;
  // An allocation that failed in a set fails the sweep, as it does
  // run_sweep: it is thrown again on the calling thread.
  std::atomic<bool> out_of_memory{false};
  auto work = [&] {
    for (;;) {
      slong k = 0;
      {
        std::lock_guard<std::mutex> guard(lock);
        // Once closed is set, taken no longer grows. The calling thread relies on this when it
        // decides that a slot will stay empty.
        if (stopped()) closed = true;
        if (closed || taken >= n) break;
        k = taken++;
      }
      SweepRow row;
      try {
        row = solve(k);
      } catch (const std::bad_alloc&) {
        // Raised before the slot is filled, so the calling thread sees it no later than this row.
        // bad_alloc needs its own handler ahead of the general one, which would catch it too.
        out_of_memory = true;
        row.error = true;
        row.reason = "out of memory";
      } catch (const std::exception& e) {
        row.error = true;
        row.reason = e.what();
      }
      {
        std::lock_guard<std::mutex> guard(lock);
        // Filled after a failure as well: each set taken must deliver a row, or the wait for it
        // would not end.
        slots[static_cast<std::size_t>(k)] = std::move(row);
      }
      done.notify_one();
    }
    // Arb's caches of this thread (constants, powers) go with it.
    flint_cleanup();
  };

  std::vector<std::thread> workers;
  for (int t = 0; t < jobs; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  // Without a thread the sets are solved here, until the last one or a stop, and the rows are
  // emitted afterwards.
  if (workers.empty()) work();
  // The workers end before anything leaves this function, also when emit
  // throws.
  auto end = [&] {
    {
      std::lock_guard<std::mutex> guard(lock);
      closed = true;
    }
    for (std::thread& t : workers)
      t.join();
  };
  bool all = true;
  try {
    for (slong k = 0; k < n && all; ++k) {
      SweepRow row;
      {
        std::unique_lock<std::mutex> guard(lock);
        // A set not begun when the sweep closed is never solved; a stop is
        // looked at every 50 ms.
        for (;;) {
          if (slots[static_cast<std::size_t>(k)].has_value()) break;
          if (stopped()) closed = true;
          // Sets already begun are still waited for. If the sweep closes with taken at 6, rows 0
          // to 5 are emitted and k = 6 ends the loop.
          if (closed && k >= taken) break;
          // Raising the stop flag does not signal the condition variable, so the wait needs a time
          // limit to notice it.
          done.wait_for(guard, std::chrono::milliseconds(50));
        }
        if (!slots[static_cast<std::size_t>(k)].has_value()) {
          all = false;
          continue;
        }
        row = std::move(*slots[static_cast<std::size_t>(k)]);
        slots[static_cast<std::size_t>(k)].reset();
      }
      // Thrown before emit, and inside the try block, so that the workers are joined first. It
      // strikes at the next row in line, even if another set ran out of memory.
      if (out_of_memory) throw std::bad_alloc();
      emit(k, row);
    }
  } catch (...) {
    // A thread still joinable when destroyed would end the program, so the join comes before the
    // exception is passed on.
    end();
    throw;
  }
  end();
  return all;
}

bool run_sweep(const SweepRequest& request, int jobs,
               const std::function<void(slong, SweepRow&)>& emit) {
  // The lambda holds request by reference, which is sound because run_sets joins its workers
  // before it returns or throws.
  return run_sets(
      sweep_size(request), jobs, request.stop, [&](slong i) { return solve_set(request, i); },
      emit);
}

}  // namespace ccm_exact

/*
 * Solves the model at each point of a grid of parameter values and reports one row per point as
 * CSV, JSON or a figure. run_sweep_command checks the request, opens the outputs and starts
 * run_sweep, whose threads draw set numbers from a shared counter. solve_set turns a number into
 * parameter values and takes either the equation or the truncated system. Finished rows wait in
 * slots under one mutex until the calling thread emits them in set order. A set that fails becomes
 * a row with its status and reason, and the sweep goes on.
 */
#include "exact/sweep.h"

#include <flint/flint.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "exact/console.h"
#include "exact/decimal.h"
#include "exact/equation.h"
#include "exact/exit_status.h"
#include "exact/options.h"
#include "exact/output_file.h"
#include "exact/plot.h"
#include "exact/report.h"
#include "exact/run_json.h"
#include "exact/solve.h"
#include "exact/sweep_plot.h"

namespace ccm_exact {
namespace {

// The names parse_sweep_axis accepts. A name added here needs its own branch in parameter(), which
// takes whatever it does not recognise for sig.
constexpr const char* kParameterNames[] = {"bet", "G", "gam", "S_bar", "sig"};

// Returns a reference into p, so that solve_set can write an axis value straight into its copy.
// The name must have been checked before, because the last branch compares nothing.
Rational& parameter(Parameters& p, const std::string& name) {
  return name == "bet"     ? p.bet
         : name == "G"     ? p.G
         : name == "gam"   ? p.gam
         : name == "S_bar" ? p.S_bar
                           : p.sig;
}

// Gives out rationals of its own, so a worker can overwrite the swept fields while other threads
// still read the source.
void copy_parameters(Parameters& out, const Parameters& p) {
  fmpq_set(out.bet, p.bet);
  fmpq_set(out.G, p.G);
  fmpq_set(out.gam, p.gam);
  fmpq_set(out.S_bar, p.S_bar);
  fmpq_set(out.sig, p.sig);
}

// A field of a CSV line, quoted when it holds a comma, a quote or a line end.
std::string csv_field(const std::string& s) {
  // A plain text passes unchanged. Otherwise it is wrapped in quotes and each inner quote is
  // doubled: say "x" becomes "say ""x""".
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

// Three decimals, so 0.5124 is written 0.512. snprintf never writes past the buffer and ends the
// text with a null.
std::string seconds_text(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

// A derived scalar of the model by name.
arb_srcptr scalar_ball(const Scalars& sc, const std::string& name) {
  // The last branch stands for K3 without a comparison. The pointer leads into sc and holds only
  // as long as sc lives.
  return name == "phi"  ? sc.phi.get()
         : name == "c"  ? sc.c.get()
         : name == "K0" ? sc.K0.get()
         : name == "K1" ? sc.K1.get()
         : name == "K2" ? sc.K2.get()
                        : sc.K3.get();
}

// The quantity of a solved truncated system as a ball.
arb_srcptr quantity_ball(const Solution& sol, const std::string& name, slong coefficient) {
  // A coefficient of -1 marks a scalar; from 0 on it is the index into U, so U3 reads U[2].
  return coefficient >= 0 ? sol.U[coefficient] : scalar_ball(sol.sc, name);
}

void set_value(SweepRow& row, arb_srcptr x) {
  row.status = "ok";
  // The text carries all the digits the ball certifies, which can be more than were asked for with
  // opt.digits.
  const Enclosure e = format_enclosure(x, certified_digits(x));
  row.value = e.value;
  row.radius = e.radius;
  row.mid = arf_get_d(arb_midref(x), ARF_RND_NEAR);
  row.rad = mag_get_d(arb_radref(x));
}

// The solution of the equation for p; a refusal is outside_domain when the
// model itself is, not_contraction when its premises fail.
void solve_equation_set(SweepRow& row, const Options& opt, const Parameters& p, const Quantity& q) {
  EquationSolution sol;
  EquationLimits limits;
  limits.max_degree = opt.max_degree;
  limits.deadline = deadline_of(opt);  // each set has the whole limit
  std::string why;
  const EquationStatus st = solve_equation(sol, p, opt.pi, opt.digits, limits, &why);
  if (st != EquationStatus::ok) {
    row.reason = why;
    // Every failure other than a refusal keeps this status. For a refusal, equation_refusal
    // computes the scalars again to tell its two cases apart.
    row.status = "not_certified";
    if (st == EquationStatus::refused) row.status = equation_refusal(p, opt.pi, opt.digits);
    return;
  }
  row.prec = sol.prec;
  row.degree = sol.degree;
  // This test must precede the one on the coefficient: sup_bound has -1 as well, and scalar_ball
  // would answer it with K3. The bound is one number rounded up, so radius stays empty and rad
  // stays 0.
  if (q.name == "sup_bound") {
    row.status = "ok";
    row.value = upper_bound_text(sol.bound);
    // Read back from the printed text, so that the figure shows the rounded bound of the table and
    // not the ball behind it.
    row.mid = std::strtod(row.value.c_str(), nullptr);
    return;
  }
  if (q.coefficient < 0) {
    set_value(row, scalar_ball(sol.sc, q.name));
    return;
  }
  // Only u0 gets here, as parse_quantity with --equation gives no other name a coefficient of 0 or
  // more.
  Ball x, u;
  equation_value(u, sol, x, sol.prec);  // x = 0
  set_value(row, u);
}

}  // namespace

// Fills out as it goes: after an error the name and perhaps the bounds are already overwritten, so
// out is to be used only when the result is empty.
std::string parse_sweep_axis(const std::string& text, SweepAxis& out) {
  const std::string form = "--sweep: expected NAME=FROM:TO:COUNT: " + text;
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) return form;
  const std::size_t c1 = text.find(':', eq + 1);
  // Without a first colon c2 is npos too, so one test catches both missing colons, and a further
  // search refuses a third. In gam=1:4:31 the '=' is at 3 and the colons at 5 and 7, which gives
  // "1", "4" and "31".
  const std::size_t c2 = c1 == std::string::npos ? c1 : text.find(':', c1 + 1);
  if (c2 == std::string::npos || text.find(':', c2 + 1) != std::string::npos) return form;
  out.name = text.substr(0, eq);
  bool known = false;
  for (const char* name : kParameterNames)
    known = known || out.name == name;
  if (!known) {
    return "--sweep: not a parameter (bet, G, gam, S_bar or sig): " + out.name;
  }
  const std::string from = text.substr(eq + 1, c1 - eq - 1);
  const std::string to = text.substr(c1 + 1, c2 - c1 - 1);
  const std::string count = text.substr(c2 + 1);
  if (!parse_decimal(from, out.from)) return "--sweep: not a decimal number: " + from;
  if (!parse_decimal(to, out.to)) return "--sweep: not a decimal number: " + to;
  slong n = 0;
  for (char ch : count) {
    // The limit is tested before the next digit is added, so n never exceeds 10 * 100000 + 9 and a
    // very long COUNT cannot overflow. A sign, a space or a point is refused here too.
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

void axis_value(Rational& out, const SweepAxis& axis, slong k) {
  // A single value has no spacing, and COUNT - 1 would be a zero denominator below. TO plays no
  // part then.
  if (axis.count <= 1) {
    fmpq_set(out, axis.from);
    return;
  }
  Rational step, steps;
  fmpq_sub(step, axis.to, axis.from);
  // Exact fractions, so the last k gives TO without rounding. For 1:4:31 and k = 5 this is 5/30 =
  // 1/6, times 3 is 1/2, plus 1 is 3/2. With TO below FROM the values fall.
  fmpq_set_si(steps, k, static_cast<ulong>(axis.count - 1));
  fmpq_mul(step, step, steps);
  fmpq_add(out, axis.from, step);
}

std::string parse_quantity(const std::string& text, slong order, bool equation, Quantity& out) {
  for (const char* name : {"phi", "c", "K0", "K1", "K2", "K3"}) {
    if (text == name) {
      out = {text, -1};
      return "";
    }
  }
  // The same coefficient as U1, under another name.
  if (text == "u0") {
    out = {text, 0};
    return "";
  }
  // The names of the equation route end here, so order has no influence on them and a name such as
  // U3 is refused.
  if (equation) {
    if (text == "sup_bound") {
      out = {text, -1};
      return "";
    }
    return "--quantity: with --equation must be u0, sup_bound, phi, c, K0, K1, K2 or K3: " + text;
  }
  const std::string choices = "--quantity: must be u0, U1 to U" + std::to_string(order + 1) +
                              ", phi, c, K0, K1, K2 or K3: " + text;
  // At most four digits, so k stays below 10000. A leading zero is refused, which leaves each
  // coefficient one spelling: U3 but not U03.
  if (text.size() < 2 || text.size() > 5 || text[0] != 'U' || text[1] == '0') return choices;
  slong k = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return choices;
    k = 10 * k + (text[i] - '0');
  }
  // The system of order N has N + 1 unknowns: with order 50, U51 is the last one, at index 50.
  if (k < 1 || k > order + 1) return choices;
  out = {text, k - 1};
  return "";
}

std::string equation_refusal(const Parameters& p, Pi pi, slong digits) {
  // Decided as solve_equation decides it: the precision doubles while the
  // sign of lambda(r) is open.
  Status st = Status::retry;
  // Computes the scalars only and solves nothing. The loop ends at the first answer other than
  // retry; an answer of ok means that the model itself is fine, so the refusal came from the
  // contraction.
  for (slong prec = first_precision(digits, 0); st == Status::retry && prec <= kMaxPrecision;
       prec *= 2) {
    Scalars sc;
    st = model_scalars(sc, p, pi, nullptr, prec);
  }
  return st == Status::invalid ? "outside_domain" : "not_contraction";
}

std::string upper_bound_text(arb_srcptr b) {
  Float f;
  // Rounds away from zero, so f is not below the largest |b| in the ball.
  arb_get_abs_ubound_arf(f, b, 53);
  Ball r;
  // format_radius reads the radius of a ball, so the bound is made the radius of a ball around 0.
  // This step rounds up as well, which keeps the result an upper bound.
  arb_add_error_arf(r, f);
  return format_radius(r);
}

// Axes of 31 and 11 values give 341 sets. Without an axis the product is 1, the model as given.
slong sweep_size(const Options& opt) {
  slong n = 1;
  for (const SweepAxis& axis : opt.sweep)
    n *= axis.count;
  return n;
}

int available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask comes first because a process tied to a few cores would otherwise start a
  // thread for each core of the machine. The fallback may report 0 for unknown, which becomes 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

// Runs on the worker threads: it reads opt and keeps its parameters, indices and row in locals.
SweepRow solve_set(const Options& opt, slong i) {
  SweepRow row;
  Parameters p;
  copy_parameters(p, opt.params);
  // The last axis varies fastest.
  slong rest = i;
  std::vector<slong> index(opt.sweep.size());
  // Splits i like a number whose digits have the axes' counts as bases. With counts 3 and 4, i = 7
  // gives 7 % 4 = 3 for the last axis and 7 / 4 = 1 for the first. The test comes before the
  // decrement, so the unsigned index does not wrap inside the loop.
  for (std::size_t a = opt.sweep.size(); a-- > 0;) {
    index[a] = rest % opt.sweep[a].count;
    rest /= opt.sweep[a].count;
  }
  for (std::size_t a = 0; a < opt.sweep.size(); ++a) {
    Rational& value = parameter(p, opt.sweep[a].name);
    axis_value(value, opt.sweep[a], index[a]);
    // Recorded before the solve, so that a row returned with a failure still says which set it
    // was.
    row.params.push_back(exact_decimal(value));
  }

  Quantity q;
  // run_sweep_command has made this check already; here a wrong quantity in a direct call yields
  // an error row.
  if (std::string error = parse_quantity(opt.quantity, opt.order, opt.equation, q);
      !error.empty()) {
    row.status = "error";
    row.reason = error;
    return row;
  }
  // A clock that cannot be set back. The time covers this set's own work, not its wait in a slot.
  const auto start = std::chrono::steady_clock::now();
  if (opt.equation) {
    solve_equation_set(row, opt, p, q);
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return row;
  }
  Solution sol;
  std::string why;
  const Status st = solve_model(sol, p, opt.pi, opt.order, opt.terms, opt.digits, &why,
                                kMaxPrecision, nullptr, deadline_of(opt));
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (st != Status::ok) {
    row.status = st == Status::invalid ? "outside_domain" : "not_certified";
    row.reason = why;
    return row;
  }
  // The ball belongs to sol, so it has to be turned into text before sol goes out of scope.
  set_value(row, quantity_ball(sol, q.name, q.coefficient));
  row.prec = sol.prec;
  return row;
}

void run_sweep(const Options& opt, int jobs, const std::function<void(slong, SweepRow&)>& emit) {
  const slong n = sweep_size(opt);
  if (jobs < 1) jobs = 1;
  // A thread beyond the number of sets would find nothing to take: 8 jobs for 3 sets become 3.
  if (jobs > n) jobs = static_cast<int>(n);

  // Each worker takes the next set not yet taken; the rows wait in their
  // slots until every row before them has been handed on.
  std::vector<std::optional<SweepRow>> slots(static_cast<std::size_t>(n));
  // Guards next and the slots. The vector of slots never changes its size, so workers and the
  // calling thread can index it throughout.
  std::mutex lock;
  std::condition_variable done;
  slong next = 0;
  auto work = [&] {
    for (;;) {
      slong i = 0;
      {
        std::lock_guard<std::mutex> guard(lock);
        // The counter is read and raised under the lock, so no set is taken twice. stop() moves it
        // to n, and each worker then leaves here once its current set is finished.
        if (next >= n) break;
        i = next++;
      }
      SweepRow row;
      try {
        // The lock is not held during the solve, otherwise the sets would run one after another.
        row = solve_set(opt, i);
      } catch (const std::exception& e) {
        // An exception leaving a thread's function would end the whole program. As a row it also
        // fills the slot, without which the calling thread would wait for this set forever.
        row.status = "error";
        row.reason = e.what();
      }
      {
        std::lock_guard<std::mutex> guard(lock);
        slots[static_cast<std::size_t>(i)] = std::move(row);
      }
      // Only the calling thread waits, so waking one is enough. It looks at its own slot again,
      // since the news may concern a later set.
      done.notify_one();
    }
    // Arb's caches of this thread (constants, powers) go with it.
    flint_cleanup();
  };

  // As many threads as can be had; with none, the sets are solved here.
  std::vector<std::thread> workers;
  for (int t = 0; t < jobs; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  // In this case all sets are solved before the first row is emitted.
  if (workers.empty()) work();
  // The workers end before anything leaves this function, also when emit
  // throws: then no further set is taken.
  auto stop = [&] {
    {
      std::lock_guard<std::mutex> guard(lock);
      next = n;
    }
    for (std::thread& t : workers)
      t.join();
  };
  try {
    for (slong i = 0; i < n; ++i) {
      SweepRow row;
      {
        std::unique_lock<std::mutex> guard(lock);
        // Waits for slot i in particular, which keeps the set order: when set 3 is done before set
        // 2, its row stays in its slot. A slot already filled causes no wait.
        done.wait(guard, [&] { return slots[static_cast<std::size_t>(i)].has_value(); });
        row = std::move(*slots[static_cast<std::size_t>(i)]);
        slots[static_cast<std::size_t>(i)].reset();
      }
      // Called without the lock, so that slow output does not hold up the workers.
      emit(i, row);
    }
  } catch (...) {
    // Destroying a thread that has not been joined would end the program, so the join comes before
    // the exception travels on.
    stop();
    throw;
  }
  stop();
}

// The columns must keep step with sweep_csv_row: with --equation the one column degree takes the
// place of order and terms.
std::string sweep_csv_header(const Options& opt) {
  std::string out;
  for (const SweepAxis& axis : opt.sweep)
    out += axis.name + ",";
  return out + (opt.equation ? "quantity,value,radius,prec,degree,seconds,status,reason\n"
                             : "quantity,value,radius,prec,order,terms,seconds,status,reason\n");
}

std::string sweep_csv_row(const Options& opt, const SweepRow& row) {
  std::string out;
  for (const std::string& p : row.params)
    out += p + ",";
  // A prec or degree of 0 means that nothing was certified and leaves the field blank, while the
  // JSON writes the 0.
  out += opt.quantity + "," + row.value + "," + row.radius + "," +
         (row.prec > 0 ? std::to_string(row.prec) : "") + ",";
  if (opt.equation) {
    out += row.degree > 0 ? std::to_string(row.degree) : "";
  } else {
    out += std::to_string(opt.order) + "," + std::to_string(opt.terms);
  }
  out += "," + seconds_text(row.seconds) + "," + row.status + "," + csv_field(row.reason) + "\n";
  return out;
}

// Values, radii and parameters are written as JSON strings, so that a reader holding numbers as
// doubles does not cut their digits.
std::string sweep_json(const Options& opt, const std::vector<SweepRow>& rows) {
  std::string out = "{\n  \"sweep\": [";
  for (std::size_t a = 0; a < opt.sweep.size(); ++a) {
    const SweepAxis& axis = opt.sweep[a];
    out += std::string(a > 0 ? ", " : "") + "{\"name\": " + json_quote(axis.name) +
           ", \"from\": " + json_quote(exact_decimal(axis.from)) +
           ", \"to\": " + json_quote(exact_decimal(axis.to)) +
           ", \"count\": " + std::to_string(axis.count) + "}";
  }
  out += "],\n  \"quantity\": " + json_quote(opt.quantity) +
         ",\n  \"digits\": " + std::to_string(opt.digits) +
         (opt.equation
              ? ",\n  \"equation\": true,\n  \"max_degree\": " + std::to_string(opt.max_degree)
              : ",\n  \"order\": " + std::to_string(opt.order) +
                    ",\n  \"terms\": " + std::to_string(opt.terms)) +
         ",\n  \"pi\": " + json_quote(opt.pi == Pi::single ? "single" : "exact");
  slong failed = 0;
  for (const SweepRow& row : rows)
    failed += row.status != "ok";
  out += ",\n  \"failed\": " + std::to_string(failed) + ",\n  \"rows\": [";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const SweepRow& row = rows[r];
    out += r > 0 ? ",\n    {" : "\n    {";
    // A row made from an exception in run_sweep has no parameter values; the second condition then
    // leaves the axis fields out.
    for (std::size_t a = 0; a < opt.sweep.size() && a < row.params.size(); ++a)
      out += json_quote(opt.sweep[a].name) + ": " + json_quote(row.params[a]) + ", ";
    out += "\"value\": " + json_quote(row.value) + ", \"radius\": " + json_quote(row.radius) +
           ", \"prec\": " + std::to_string(row.prec) +
           (opt.equation ? ", \"degree\": " + std::to_string(row.degree) : std::string()) +
           ", \"seconds\": " + seconds_text(row.seconds) +
           ", \"status\": " + json_quote(row.status) + ", \"reason\": " + json_quote(row.reason) +
           "}";
  }
  out += rows.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

// Whatever can be refused beforehand is refused before the first solve, so a bad path does not
// surface after hours of work.
int run_sweep_command(const Options& opt) {
  Quantity q;
  if (std::string error = parse_quantity(opt.quantity, opt.order, opt.equation, q);
      !error.empty()) {
    return fail(kExitBadRequest, error);
  }
  if (!opt.plot_path.empty() && !plot_available()) {
    return fail(kExitBadRequest, "--plot " + opt.plot_path + ": " + kNoPlotting);
  }
  const std::string same = same_output_error(
      {{"--csv", &opt.csv_path}, {"--json", &opt.json_path}, {"--plot", &opt.plot_path}});
  if (!same.empty()) return fail(kExitBadRequest, same);
  // An output on standard output ("-") has it to itself: the rows are not
  // written as they come.
  const bool live = opt.csv_path != "-" && opt.json_path != "-" && opt.plot_path != "-";

  OutputFile csv, json, figure;
  // The pairs hold pointers, so the loop opens the three objects themselves. An output not asked
  // for stays closed, and the is_open() tests below pass over it.
  for (auto [path, file] : {std::pair{&opt.csv_path, &csv}, std::pair{&opt.json_path, &json},
                            std::pair{&opt.plot_path, &figure}}) {
    if (path->empty()) continue;
    const std::string error = file->open(*path, file == &figure);
    if (!error.empty()) return fail(kExitFileError, error);
  }

  std::vector<SweepRow> rows;
  std::string table = sweep_csv_header(opt);
  // Once standard output fails, the sweep runs on for nothing: its files
  // are not put in place.
  std::string written = live ? write_stdout(table) : "";
  // run_sweep calls this function on the calling thread, so table, rows and written need no lock.
  run_sweep(opt, opt.jobs > 0 ? opt.jobs : available_cores(), [&](slong, SweepRow& row) {
    // The line has to be made before the row is moved into rows.
    const std::string line = sweep_csv_row(opt, row);
    if (live && written.empty()) written = write_stdout(line);
    table += line;
    rows.push_back(std::move(row));
  });
  if (!written.empty()) return fail(kExitOutputError, written);

  slong failed = 0;
  for (const SweepRow& row : rows) {
    if (row.status == "ok") continue;
    ++failed;
  }
  // The outputs are put in place one by one, CSV, JSON, then figure. The first error ends the run,
  // with those before it already committed.
  if (csv.is_open()) {
    std::string error = csv.write(table);
    if (error.empty()) error = csv.commit();
    if (!error.empty()) return fail(kExitFileError, error);
  }
  if (json.is_open()) {
    std::string error = json.write(sweep_json(opt, rows));
    if (error.empty()) error = json.commit();
    if (!error.empty()) return fail(kExitFileError, error);
  }
  if (figure.is_open()) {
    std::string error = draw_sweep_plot(figure.writer_path(), opt, rows);
    if (!error.empty()) {
      figure.discard();
      return fail(kExitFileError, "cannot draw " + figure.path() + ": " + error);
    }
    error = figure.commit();
    if (!error.empty()) return fail(kExitFileError, error);
  }
  // Told only after the files are in place, so a sweep with some failed sets still leaves its
  // results.
  if (failed > 0) {
    return fail(kExitSomeFailed, std::to_string(failed) + " of " + std::to_string(rows.size()) +
                                     " parameter sets failed (see their rows)");
  }
  return kExitDone;
}

}  // namespace ccm_exact

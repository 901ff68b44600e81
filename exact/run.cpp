/*
 * Carries out one request from its options to an exit status. Sweep and equation requests are
 * handed over at once; otherwise the request is checked, the output files are opened, the model is
 * solved, and the results are written. Cheap failures come before the solve, and each failure
 * returns its own kind of status through fail. The solution feeds the report, the CSV and JSON
 * files, and last the check with its table and figure.
 */
#include "exact/run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exact/check.h"
#include "exact/console.h"
#include "exact/equation_report.h"
#include "exact/exit_status.h"
#include "exact/normal.h"
#include "exact/output_file.h"
#include "exact/plot.h"
#include "exact/printed.h"
#include "exact/progress.h"
#include "exact/report.h"
#include "exact/run_json.h"
#include "exact/solve.h"
#include "exact/sweep.h"

namespace ccm_exact {
namespace {

// The model's scalars at any precision, for the check.
ScalarsAt scalars_of(const Options& opt) {
  // The callable holds opt by reference, so it must not outlive it. Any status but ok becomes
  // false.
  return [&opt](Scalars& sc, slong prec) {
    return model_scalars(sc, opt.params, opt.pi, nullptr, prec) == Status::ok;
  };
}

int check(const Options& opt, const Solution& sol, bool with_printed, OutputFile* table,
          OutputFile* figure, bool short_table, Progress* progress, const Deadline& deadline) {
  CheckRequest request;
  request.deadline = deadline;
  request.short_table = short_table;
  request.table = table;
  request.figure = figure;
  request.points = opt.points;
  request.title = model_title(opt);
  request.progress = progress;
  return run_check(request, scalars_of(opt), sol.U,
                   with_printed ? printed_doubles() : std::vector<double>{}, sol.prec);
}

// One line on standard error when the certified polynomial misses the
// model's equation by more than kEndResidual relative at an end of the
// check's interval: then the truncation (order, terms) is too coarse.
constexpr double kEndResidual = 1e-6;
void warn_at_the_ends(const Options& opt, const Solution& sol) {
  // This only warns: it returns nothing, so a coarse truncation leaves the exit status as it was.
  Rational x;
  for (const int i : {0, 1}) {
    check_point(x, i, 2);
    const Residual r = relative_residual(sol.U.data(), sol.U.size(), x, scalars_of(opt), sol.prec,
                                         std::max<slong>(4 * sol.prec, 4096));
    Float lower;
    // The lower bound of the ball is compared, so a warning means the residual surely exceeds the
    // limit; a ball too wide to tell stays silent.
    arb_get_abs_lbound_arf(lower, r.value, 64);
    if (arf_cmp_d(lower, kEndResidual) <= 0) continue;
    char* text = arb_get_str(r.value, 3, ARB_STR_NO_RADIUS);
    std::fprintf(stderr,
                 "cc_model_exact: warning: the certified polynomial misses the model's equation "
                 "by %s relative at x = %s (see --check; more --terms or another --order)\n",
                 text, i == 0 ? "-0.24" : "0.24");
    flint_free(text);
    // One end is enough, so the other is not tried after a warning.
    return;
  }
}

}  // namespace

int run(const Options& opt) {
  // The same deadline goes to the solve and to the check, so the check has only the time that the
  // solve left.
  const Deadline deadline = deadline_of(opt);
  // These two commands return before the domain, plotting and output path checks below, which
  // therefore do not cover them.
  if (!opt.sweep.empty()) return run_sweep_command(opt);
  if (opt.equation) return run_equation_command(opt, deadline);
  const std::string domain = domain_error(opt.params);
  if (!domain.empty()) return fail(kExitBadRequest, domain);
  if (!opt.plot_path.empty() && !plot_available()) {
    return fail(kExitBadRequest, "--plot " + opt.plot_path + ": " + kNoPlotting);
  }

  const std::string same = same_output_error({{"--csv", &opt.csv_path},
                                              {"--check", &opt.check_path},
                                              {"--plot", &opt.plot_path},
                                              {"--json", &opt.json_path}});
  if (!same.empty()) return fail(kExitBadRequest, same);
  // An output on standard output ("-") has it to itself.
  const bool report =
      opt.csv_path != "-" && opt.check_path != "-" && opt.plot_path != "-" && opt.json_path != "-";

  // Every output file gets its temporary file first, so that a name that
  // cannot be written fails at once.
  OutputFile csv, table, figure, json;
  // The pairs hold pointers, so the loop opens the four objects declared above and not copies. An
  // empty path means that the output was not asked for.
  for (auto [path, file] : {std::pair{&opt.csv_path, &csv}, std::pair{&opt.check_path, &table},
                            std::pair{&opt.plot_path, &figure}, std::pair{&opt.json_path, &json}}) {
    if (path->empty()) continue;
    const std::string error = file->open(*path, file == &figure);
    if (!error.empty()) return fail(kExitFileError, error);
  }

  Solution sol;
  std::string why;
  // Progress lines are for someone watching a terminal, not for logs.
  Progress progress(isatty(STDERR_FILENO) == 1);
  const Status st = solve_model(sol, opt.params, opt.pi, opt.order, opt.terms, opt.digits, &why,
                                opt.max_bits, &progress, deadline);
  // Past these three lines sol is taken as solved; why carries the reason into each message.
  if (st == Status::invalid) return fail(kExitBadRequest, why);
  if (st == Status::timeout) return fail(kExitTimeLimit, why);
  if (st == Status::retry) return fail(kExitNotCertified, why);

  // The printed coefficients belong to the built-in model only.
  const bool with_printed = printed_applies(opt.params, opt.order, opt.terms);
  // An empty vector tells report_text to leave out the printed columns and csv_text to leave their
  // fields empty.
  const std::vector<Rational> printed = with_printed ? printed_values() : std::vector<Rational>{};

  // A failure on standard output returns before the CSV or JSON file is committed.
  if (report) {
    if (const std::string error = write_stdout(report_text(opt, sol, printed)); !error.empty()) {
      return fail(kExitOutputError, error);
    }
  }
  // Goes to standard error, so it cannot mix with an output that has standard output to itself.
  warn_at_the_ends(opt, sol);
  if (csv.is_open()) {
    std::string error = csv.write(csv_text(sol, printed));
    // Commit follows only a write that succeeded.
    if (error.empty()) error = csv.commit();
    if (!error.empty()) return fail(kExitFileError, error);
  }
  // The CSV file is already committed here, and a JSON failure does not undo it.
  if (json.is_open()) {
    std::string error = json.write(run_json(opt, sol, printed));
    if (error.empty()) error = json.commit();
    if (!error.empty()) return fail(kExitFileError, error);
  }
  // The check comes last and its result is the exit status, so a check that fails or runs out of
  // time leaves the CSV and JSON files in place. It gets report as short_table.
  if (table.is_open() || figure.is_open()) {
    return check(opt, sol, with_printed, table.is_open() ? &table : nullptr,
                 figure.is_open() ? &figure : nullptr, report, &progress, deadline);
  }
  return kExitDone;
}

}  // namespace ccm_exact

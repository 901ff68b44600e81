#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "exact/cli/command_line.h"
#include "exact/cli/commands.h"
#include "exact/cli/exit_status.h"
#include "exact/cli/progress_lines.h"
#include "exact/output/check.h"
#include "exact/output/plot.h"
#include "exact/output/printed.h"
#include "exact/output/report.h"
#include "exact/output/run_json.h"
#include "exact/platform/console.h"
#include "exact/platform/outputs.h"

namespace ccm_exact {
namespace {

// The check of --check and --plot: the certified polynomial and, for the
// built-in model, the printed one at the points of --points; the table and
// the figure into their files, and the short table on standard output
// when the report is.
int check(const Options& opt, const Solution& sol, bool with_printed, OutputFile& table,
          OutputFile& figure, bool short_table, Progress* progress, const Deadline& deadline,
          TimeGuard& time_guard) {
  if (opt.points < 2) {
    return fail(kExitBadRequest,
                "--points needs at least 2 points, not " + std::to_string(opt.points));
  }
  std::optional<PlotFormat> format;
  if (figure.is_open()) {
    format = plot_format(figure.path());
    if (!format) {
      return fail(kExitBadRequest, "--plot " + figure.path() +
                                       ": the format comes from the extension, " + kPlotFormats);
    }
  }
  BallVec printed(with_printed ? kPrintedCount : 0);
  const std::vector<double> printed_values =
      with_printed ? printed_doubles() : std::vector<double>{};
  for (std::size_t j = 0; j < printed_values.size(); ++j)
    arb_set_d(printed[static_cast<slong>(j)], printed_values[j]);
  std::vector<Rational> points(static_cast<std::size_t>(opt.points));
  for (int i = 0; i < opt.points; ++i)
    check_point(points[static_cast<std::size_t>(i)], i, opt.points);
  std::vector<const BallVec*> polynomials = {&sol.U};
  if (with_printed) polynomials.push_back(&printed);

  CheckRequest request;
  request.prec = sol.prec;
  request.deadline = deadline;
  request.progress = progress;
  std::vector<std::vector<Residual>> residuals;
  std::string why;
  if (const Status st = check_polynomials(residuals, opt.model, polynomials, points, request, &why);
      st != Status::ok) {
    time_guard.disarm();  // one line: this one
    return fail(st == Status::timeout ? kExitTimeLimit : kExitBadRequest, why);
  }
  std::vector<CheckRow> rows(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    rows[i].x = fmpq_get_d(points[i]);
    rows[i].certified = std::move(residuals[0][i]);
    if (with_printed) rows[i].printed = std::move(residuals[1][i]);
  }
  if (short_table) {
    const TimeGuard::Hold hold(time_guard);  // the table whole, or the limit first
    if (const std::string error = write_stdout(check_short_table_text(rows, with_printed));
        !error.empty()) {
      return fail(kExitOutputError, error);
    }
  }
  if (table.is_open()) {
    if (const std::string error = table.write(check_table_text(rows, &opt.model)); !error.empty()) {
      return fail(kExitFileError, error);
    }
  }
  if (figure.is_open()) {
    const Figure drawing =
        check_figure(rows, sol.U, printed, check_caption(opt.model, sol, with_printed), sol.prec);
    if (const std::string error = draw_figure(figure.writer_path(), *format, drawing, opt.figure);
        !error.empty()) {
      figure.discard();
      return fail(kExitFileError, "cannot draw " + figure.path() + ": " + error);
    }
  }
  return kExitDone;
}

// One line on standard error when the certified polynomial misses the
// model's equation by more than kEndResidual relative at an end of the
// check's interval: then the truncation (order, terms) is too coarse.
constexpr double kEndResidual = 1e-6;
void warn_at_the_ends(const Options& opt, const Solution& sol) {
  std::vector<Rational> ends(2);
  check_point(ends[0], 0, 2);
  check_point(ends[1], 1, 2);
  CheckRequest request;
  request.prec = sol.prec;
  request.max_prec = std::max<slong>(4 * sol.prec, 4096);
  std::vector<std::vector<Residual>> residuals;
  if (check_polynomials(residuals, opt.model, {&sol.U}, ends, request, nullptr) != Status::ok) {
    return;
  }
  for (const int i : {0, 1}) {
    const Residual& r = residuals[0][static_cast<std::size_t>(i)];
    Float lower;
    arb_get_abs_lbound_arf(lower, r.value, 64);
    if (arf_cmp_d(lower, kEndResidual) <= 0) continue;
    char* text = arb_get_str(r.value, 3, ARB_STR_NO_RADIUS);
    std::fprintf(stderr,
                 "cc_model_exact: warning: the certified polynomial misses the model's equation "
                 "by %s relative at x = %s (see --check; more --terms or another --order)\n",
                 text, i == 0 ? "-0.24" : "0.24");
    flint_free(text);
    return;
  }
}

}  // namespace

void start_time_guard(TimeGuard& guard, const Options& opt) {
  if (opt.max_seconds < 0) return;
  guard.start(opt.max_seconds + kGraceSeconds, kGraceSeconds, kExitTimeLimit,
              deadline_of(opt).text() + " (--max-seconds) was reached");
}

int open_outputs(const Options& opt, Outputs& outputs) {
  if (!opt.plot_path.empty() && !plot_available()) {
    return fail(kExitBadRequest, "--plot " + opt.plot_path + ": " + kNoPlotting);
  }
  if (const std::string same = outputs.conflict(); !same.empty()) {
    return fail(kExitBadRequest, same);
  }
  if (const std::string error = outputs.open(); !error.empty()) return fail(kExitFileError, error);
  return kExitDone;
}

int run(const Options& opt) {
  if (!opt.sweep.empty()) return run_sweep_command(opt);
  if (opt.equation && opt.box != nullptr) return run_box_command(opt);
  if (opt.equation) return run_equation_command(opt);
  return run_truncated_command(opt);
}

int run_truncated_command(const Options& opt) {
  const std::string domain = domain_error(opt.model.params);
  if (!domain.empty()) return fail(kExitBadRequest, domain);
  Outputs outputs;
  OutputFile& csv = outputs.add("--csv", opt.csv_path);
  OutputFile& table = outputs.add("--check", opt.check_path);
  OutputFile& figure = outputs.add("--plot", opt.plot_path, true);
  OutputFile& json = outputs.add("--json", opt.json_path);
  if (const int opened = open_outputs(opt, outputs); opened != kExitDone) return opened;
  const bool report = outputs.report_on_stdout();

  // Progress lines are for someone watching a terminal, not for logs; the
  // time guard hears of every step.
  TimeGuard time_guard;
  start_time_guard(time_guard, opt);
  ProgressLines progress(isatty(STDERR_FILENO) == 1, &time_guard);
  Solution sol;
  std::string why;
  // One time limit for the whole run, the check included.
  const TruncatedRequest request = truncated_request(opt, &progress);
  const Status st = solve_model(sol, opt.model, request, &why);
  if (st != Status::ok) time_guard.disarm();  // one line: the solve's own
  if (st == Status::invalid) return fail(kExitBadRequest, why);
  if (st == Status::timeout) return fail(kExitTimeLimit, why);
  if (st != Status::ok) return fail(kExitNotCertified, why);

  // The printed coefficients belong to the built-in model only.
  const bool with_printed = printed_applies(opt.model.params, opt.order, opt.terms);
  const std::vector<Rational> printed = with_printed ? printed_values() : std::vector<Rational>{};

  if (report) {
    const TimeGuard::Hold hold(time_guard);  // the report whole, or the limit first
    if (const std::string error = write_stdout(report_text(opt.model, sol, printed));
        !error.empty()) {
      return fail(kExitOutputError, error);
    }
  }
  time_guard.stage("the check of the ends of the interval");
  warn_at_the_ends(opt, sol);
  if (csv.is_open()) {
    if (const std::string error = csv.write(csv_text(opt.model, sol, printed)); !error.empty()) {
      return fail(kExitFileError, error);
    }
  }
  if (json.is_open()) {
    if (const std::string error =
            json.write(run_json(command_line(), opt.model, opt.given_params, sol, printed));
        !error.empty()) {
      return fail(kExitFileError, error);
    }
  }
  if (table.is_open() || figure.is_open()) {
    const int checked = check(opt, sol, with_printed, table, figure, report, &progress,
                              request.deadline, time_guard);
    if (checked != kExitDone) return checked;
  }
  // No file is put in place before every one is written, and then the time
  // limit no longer ends the run.
  time_guard.disarm();
  if (const std::string error = outputs.commit(); !error.empty()) {
    return fail(kExitFileError, error);
  }
  return kExitDone;
}

}  // namespace ccm_exact

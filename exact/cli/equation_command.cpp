/*
 * Proves u* for one set of parameters, and on request its derivative in a named parameter, then
 * writes the report, the CSV, the JSON and the figure from these results. The order matters: the
 * outputs are opened before the proof, the derivative is built on the finished u*, and the commit
 * comes last, so an earlier failure returns without one. A time guard runs alongside, and each
 * stage is named to it as it starts.
 */
#include <algorithm>
#include <string>

#include "exact/cli/command_line.h"
#include "exact/cli/commands.h"
#include "exact/cli/exit_status.h"
#include "exact/cli/progress_lines.h"
#include "exact/output/equation_report.h"
#include "exact/output/plot.h"
#include "exact/output/sensitivity_report.h"
#include "exact/platform/console.h"
#include "exact/platform/outputs.h"

namespace ccm_exact {

int run_equation_command(const Options& opt) {
  // Parameters outside the domain are turned down before an output is opened.
  const std::string domain = domain_error(opt.model.params);
  if (!domain.empty()) return fail(kExitBadRequest, domain);
  Outputs outputs;
  OutputFile& csv = outputs.add("--csv", opt.csv_path);
  OutputFile& figure = outputs.add("--plot", opt.plot_path, true);
  OutputFile& json = outputs.add("--json", opt.json_path);
  if (const int opened = open_outputs(opt, outputs); opened != kExitDone) return opened;

  TimeGuard time_guard;
  start_time_guard(time_guard, opt);
  time_guard.stage("the proof of u*");
  // Made once and used for both proofs; its deadline also limits the truncated solve below, so the
  // stages share one limit instead of each starting a new one.
  const EquationRequest request = equation_request(opt);
  UStar ustar;
  std::string why;
  const Status st = solve_ustar(ustar, opt.model, request, &why);
  if (st != Status::ok) time_guard.disarm();  // one line: the proof's own
  if (st == Status::invalid || st == Status::refused) return fail(kExitBadRequest, why);
  if (st == Status::capped) return fail(kExitEquationCap, why);
  if (st == Status::timeout) return fail(kExitTimeLimit, why);

  // --derivative: du*/dNAME beside u*, within the same limits.
  Sensitivity slope;
  // slope is filled only when this is true; the writers below get a null pointer otherwise, never
  // the empty object.
  const bool with_derivative = !opt.derivative.empty();
  if (with_derivative) {
    time_guard.stage("the proof of du*/d" + opt.derivative);
    const Status ds = solve_sensitivity(slope, ustar, opt.model, opt.derivative, request, &why);
    // As after the first proof, the guard is disarmed so that this failure is reported by one
    // message.
    if (ds != Status::ok) time_guard.disarm();
    if (ds == Status::invalid || ds == Status::refused) return fail(kExitBadRequest, why);
    if (ds == Status::capped) return fail(kExitEquationCap, why);
    if (ds == Status::timeout) return fail(kExitTimeLimit, why);
  }

  if (outputs.report_on_stdout()) {
    time_guard.stage("the report");
    const TimeGuard::Hold hold(time_guard);  // the report whole, or the limit first
    // The report is put together in full and written by one call, with the derivative's part after
    // a blank line.
    std::string report = equation_report_text(opt.model, ustar, opt.points);
    if (with_derivative) {
      report += '\n';
      report += derivative_report_text(slope, opt.points);
    }
    if (const std::string error = write_stdout(report); !error.empty())
      return fail(kExitOutputError, error);
  }
  if (csv.is_open()) {
    if (const std::string error = csv.write(
            equation_csv_text(opt.model, ustar, opt.points, with_derivative ? &slope : nullptr));
        !error.empty()) {
      return fail(kExitFileError, error);
    }
  }
  if (json.is_open()) {
    const std::string text = equation_json_text(command_line(), opt.model, opt.given_params, ustar,
                                                opt.points, with_derivative ? &slope : nullptr);
    if (const std::string error = json.write(text); !error.empty()) {
      return fail(kExitFileError, error);
    }
  }
  if (figure.is_open()) {
    // Beside u*: the truncated system's polynomial, to at most 20 digits,
    // within what is left of the time limit and the same precision cap.
    Solution truncated;
    ProgressLines progress(false, &time_guard);
    TruncatedRequest t = truncated_request(opt, &progress);
    // Asking for 50 digits gives 20 here, asking for 12 gives 12.
    t.digits = std::min<slong>(opt.digits, 20);
    t.deadline = request.deadline;
    // Unlike the proofs above, each failure other than a timeout ends with kExitNotCertified, a
    // reached cap included. The report may already be on standard output by then, but no file has
    // been committed.
    if (const Status ts = solve_model(truncated, opt.model, t, &why); ts != Status::ok) {
      time_guard.disarm();
      figure.discard();
      return fail(ts == Status::timeout ? kExitTimeLimit : kExitNotCertified,
                  "--plot: the truncated system: " + why);
    }
    const PlotData data = equation_plot_data(opt.model, ustar, truncated, opt.points);
    if (const std::string error =
            draw_check_plot(figure.writer_path(), data,
                            plot_format(figure.path()).value_or(PlotFormat::svg), opt.figure);
        !error.empty()) {
      // The unfinished figure is given up, and the return also skips the commit of the CSV and the
      // JSON.
      figure.discard();
      return fail(kExitFileError, "cannot draw " + figure.path() + ": " + error);
    }
  }
  // Neither file is put in place before both are written, and then the
  // time limit no longer ends the run.
  time_guard.disarm();
  if (const std::string error = outputs.commit(); !error.empty()) {
    return fail(kExitFileError, error);
  }
  return kExitDone;
}

}  // namespace ccm_exact

/*
 * Proves u* over an interval of one parameter and sends the result to standard output, a CSV file
 * and a JSON file. The outputs are opened before the proof and committed after the last text is
 * written, so a failure in between returns without a commit. The proof's status decides the exit
 * status.
 */
#include <string>

#include "exact/cli/command_line.h"
#include "exact/cli/commands.h"
#include "exact/cli/exit_status.h"
#include "exact/output/run_json.h"
#include "exact/output/sensitivity_report.h"
#include "exact/platform/console.h"
#include "exact/platform/outputs.h"

namespace ccm_exact {

int run_box_command(const Options& opt) {
  Outputs outputs;
  OutputFile& csv = outputs.add("--csv", opt.csv_path);
  OutputFile& json = outputs.add("--json", opt.json_path);
  if (const int opened = open_outputs(opt, outputs); opened != kExitDone) return opened;

  TimeGuard time_guard;
  start_time_guard(time_guard, opt);
  time_guard.stage("the proof of u* over the box");
  UStarBox box;
  std::string why;
  // opt.box is read without a test, so the caller must have set it.
  const Status st = solve_ustar_box(box, opt.model, *opt.box, opt.box_lo, opt.box_hi,
                                    equation_request(opt), &why);
  // Disarmed before the message, so that the guard does not end the run while the failure is
  // reported.
  if (st != Status::ok) time_guard.disarm();
  if (st == Status::invalid || st == Status::refused) return fail(kExitBadRequest, why);
  if (st == Status::capped) return fail(kExitEquationCap, why);
  if (st == Status::timeout) return fail(kExitTimeLimit, why);

  if (outputs.report_on_stdout()) {
    time_guard.stage("the report");
    const TimeGuard::Hold hold(time_guard);
    if (const std::string error = write_stdout(box_report_text(opt.model, box, opt.points));
        !error.empty())
      return fail(kExitOutputError, error);
  }
  if (csv.is_open()) {
    if (const std::string error = csv.write(box_csv_text(opt.model, box, opt.points));
        !error.empty())
      return fail(kExitFileError, error);
  }
  if (json.is_open()) {
    // json_head leaves the object open for the fields that follow. Its scalars are those at the
    // centre of the first piece, so box must have at least one.
    std::string text = json_head("equation", command_line(), opt.model, opt.given_params,
                                 box.pieces().front().centre.sc);
    text += box_json_fields(box, opt.points);
    text += "  \"equation\": true\n}\n";
    if (const std::string error = json.write(text); !error.empty())
      return fail(kExitFileError, error);
  }
  // From here the time limit can no longer interrupt the commit.
  time_guard.disarm();
  if (const std::string error = outputs.commit(); !error.empty()) {
    return fail(kExitFileError, error);
  }
  return kExitDone;
}

}  // namespace ccm_exact

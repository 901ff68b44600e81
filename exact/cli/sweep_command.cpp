/*
 * Runs a parameter sweep from request to exit status. The request is built and the outputs opened
 * before any solving, so a bad option or path fails early. Each finished row then becomes a CSV
 * line, echoed to standard output when that is free, and is kept for the JSON and the figure.
 * Files are written only after the last row and put in place together by the commit.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "exact/cli/command_line.h"
#include "exact/cli/commands.h"
#include "exact/cli/exit_status.h"
#include "exact/output/plot.h"
#include "exact/output/sweep_plot.h"
#include "exact/output/sweep_text.h"
#include "exact/platform/console.h"
#include "exact/platform/guard.h"
#include "exact/platform/outputs.h"

namespace ccm_exact {

int run_sweep_command(const Options& opt) {
  SweepRequest request;
  if (std::string error = sweep_request(opt, request); !error.empty()) {
    return fail(kExitBadRequest, error);
  }
  Outputs outputs;
  OutputFile& csv = outputs.add("--csv", opt.csv_path);
  OutputFile& json = outputs.add("--json", opt.json_path);
  OutputFile& figure = outputs.add("--plot", opt.plot_path, true);
  if (const int opened = open_outputs(opt, outputs); opened != kExitDone) return opened;
  // An output on standard output ("-") has it to itself: the rows are not
  // written as they come.
  const bool live = outputs.report_on_stdout();

  std::vector<SweepRow> rows;
  std::string table = sweep_csv_header(request);
  // Once standard output fails, the sweep runs on for nothing: its files
  // are not put in place.
  std::string written = live ? write_stdout(table) : "";
  // No more threads than sets, and than the address space limit leaves
  // room for (their stacks and malloc arenas).
  const slong wanted =
      std::min<slong>(opt.jobs > 0 ? opt.jobs : available_cores(), sweep_size(request));
  // With --jobs 8 and 5 parameter sets, wanted is 5; --jobs 0 starts from the available cores
  // instead.
  const int jobs = threads_within_memory(static_cast<int>(wanted));
  // The callback changes table, rows and written without a lock, so it relies on run_sweep making
  // its calls one at a time. The line is built before the row is moved away.
  run_sweep(request, jobs, [&](slong, SweepRow& row) {
    const std::string line = sweep_csv_row(request, row);
    if (live && written.empty()) written = write_stdout(line);
    table += line;
    rows.push_back(std::move(row));
  });
  if (!written.empty()) return fail(kExitOutputError, written);

  slong failed = 0;
  for (const SweepRow& row : rows)
    failed += row.error || row.status != Status::ok;
  if (csv.is_open()) {
    if (const std::string error = csv.write(table); !error.empty()) {
      return fail(kExitFileError, error);
    }
  }
  if (json.is_open()) {
    if (const std::string error = json.write(sweep_json(request, rows, command_line()));
        !error.empty()) {
      return fail(kExitFileError, error);
    }
  }
  if (figure.is_open()) {
    std::vector<SweepCells> cells;
    for (const SweepRow& row : rows)
      cells.push_back(sweep_cells(request, row));
    // An extension that plot_format does not recognise falls back to SVG.
    const std::string error =
        draw_sweep_plot(figure.writer_path(), plot_format(figure.path()).value_or(PlotFormat::svg),
                        request, cells, opt.figure);
    if (!error.empty()) {
      figure.discard();
      return fail(kExitFileError, "cannot draw " + figure.path() + ": " + error);
    }
  }
  if (const std::string error = outputs.commit(); !error.empty()) {
    return fail(kExitFileError, error);
  }
  // Tested after the commit, so failed sets change the exit status but still leave the files in
  // place, their rows included.
  if (failed > 0) {
    return fail(kExitSomeFailed, std::to_string(failed) + " of " + std::to_string(rows.size()) +
                                     " parameter sets failed (see their rows)");
  }
  return kExitDone;
}

}  // namespace ccm_exact

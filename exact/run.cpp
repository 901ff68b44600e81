#include "exact/run.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exact/check.h"
#include "exact/console.h"
#include "exact/equation_report.h"
#include "exact/exit_status.h"
#include "exact/output_file.h"
#include "exact/plot.h"
#include "exact/printed.h"
#include "exact/report.h"
#include "exact/solve.h"
#include "exact/sweep.h"

namespace ccm_exact {
namespace {

int check(const Options& opt, const Solution& sol, bool with_printed, OutputFile* table,
          OutputFile* figure, bool short_table) {
  CheckRequest request;
  request.short_table = short_table;
  request.table = table;
  request.figure = figure;
  request.points = opt.points;
  request.title = model_title(opt);
  return run_check(request, sol.sc, sol.U, with_printed ? printed_doubles() : std::vector<double>{},
                   sol.prec);
}

}  // namespace

int run(const Options& opt) {
  if (!opt.sweep.empty()) return run_sweep_command(opt);
  if (opt.equation) return run_equation_command(opt);
  const std::string domain = domain_error(opt.params);
  if (!domain.empty()) return fail(kExitBadRequest, domain);
  if (!opt.plot_path.empty() && !plot_available()) {
    return fail(kExitBadRequest, "--plot " + opt.plot_path + ": " + kNoPlotting);
  }

  const std::string same = same_output_error(
      {{"--csv", &opt.csv_path}, {"--check", &opt.check_path}, {"--plot", &opt.plot_path}});
  if (!same.empty()) return fail(kExitBadRequest, same);
  // An output on standard output ("-") has it to itself.
  const bool report = opt.csv_path != "-" && opt.check_path != "-" && opt.plot_path != "-";

  // Every output file gets its temporary file first, so that a name that
  // cannot be written fails at once.
  OutputFile csv, table, figure;
  for (auto [path, file] : {std::pair{&opt.csv_path, &csv}, std::pair{&opt.check_path, &table},
                            std::pair{&opt.plot_path, &figure}}) {
    if (path->empty()) continue;
    const std::string error = file->open(*path, file == &figure);
    if (!error.empty()) return fail(kExitFileError, error);
  }

  Solution sol;
  std::string why;
  const Status st = solve_model(sol, opt.params, opt.pi, opt.order, opt.terms, opt.digits, &why);
  if (st == Status::invalid) return fail(kExitBadRequest, why);
  if (st == Status::retry) return fail(kExitNotCertified, why);

  // The printed coefficients belong to the built-in model only.
  const bool with_printed = printed_applies(opt.params, opt.order, opt.terms);
  const std::vector<Rational> printed = with_printed ? printed_values() : std::vector<Rational>{};

  if (report) {
    if (const std::string error = write_stdout(report_text(opt, sol, printed)); !error.empty()) {
      return fail(kExitOutputError, error);
    }
  }
  if (csv.is_open()) {
    std::string error = csv.write(csv_text(sol, printed));
    if (error.empty()) error = csv.commit();
    if (!error.empty()) return fail(kExitFileError, error);
  }
  if (table.is_open() || figure.is_open()) {
    return check(opt, sol, with_printed, table.is_open() ? &table : nullptr,
                 figure.is_open() ? &figure : nullptr, report);
  }
  return kExitDone;
}

}  // namespace ccm_exact

#include "exact/run.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exact/check.h"
#include "exact/exit_status.h"
#include "exact/output_file.h"
#include "exact/plot.h"
#include "exact/report.h"
#include "exact/solve.h"
#include "exact/sweep.h"

namespace ccm_exact {
namespace {

int check(const Options& opt, const Solution& sol, const std::vector<Rational>& printed,
          OutputFile* table, OutputFile* figure) {
  CheckModel model;
  arb_set(model.gam, sol.sc.gam);
  arb_set(model.K3, sol.sc.K3);
  arb_set(model.c, sol.sc.c);
  arb_set(model.sig, sol.sc.sig);
  arb_set(model.phi, sol.sc.phi);
  arb_set(model.a, sol.sc.a);
  arb_set(model.r, sol.sc.r);
  arb_set(model.pi, sol.sc.pi);
  model.title = model_title(opt);
  CheckRequest request;
  request.table = table;
  request.figure = figure;
  request.points = opt.points;
  std::vector<double> values;
  for (std::size_t k = 0; k < printed.size(); ++k) {
    values.push_back(std::strtod(kPrinted[k], nullptr));
  }
  return run_check(request, model, sol.U, values, sol.prec);
}

}  // namespace

int run(const Options& opt) {
  if (!opt.sweep.empty()) return run_sweep_command(opt);
  const std::string domain = domain_error(opt.params);
  if (!domain.empty()) return fail(kExitBadRequest, domain);
  if (!opt.plot_path.empty() && !plot_available()) {
    return fail(kExitBadRequest, "--plot " + opt.plot_path + ": " + kNoPlotting);
  }

  // Every output file gets its temporary file first, so that a name that
  // cannot be written fails at once.
  OutputFile csv, table, figure;
  for (auto [path, file] : {std::pair{&opt.csv_path, &csv}, std::pair{&opt.check_path, &table},
                            std::pair{&opt.plot_path, &figure}}) {
    if (path->empty()) continue;
    const std::string error = file->open(*path);
    if (!error.empty()) return fail(kExitFileError, error);
  }

  Solution sol;
  std::string why;
  const Status st = solve_model(sol, opt.params, opt.pi, opt.order, opt.terms, opt.digits, &why);
  if (st == Status::invalid) return fail(kExitBadRequest, why);
  if (st == Status::retry) return fail(kExitNotCertified, why);

  // The printed coefficients belong to the built-in model only.
  std::vector<Rational> printed;
  if (is_builtin(opt.params) && opt.order == 50 && opt.terms == 80) {
    printed.resize(kPrintedCount);
    for (slong k = 0; k < kPrintedCount; ++k)
      parse_printed(kPrinted[k], printed[k]);
  }

  const std::string report = report_text(opt, sol, printed);
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
  if (csv.is_open()) {
    std::string error = csv.write(csv_text(sol, printed));
    if (error.empty()) error = csv.commit();
    if (!error.empty()) return fail(kExitFileError, error);
  }
  if (table.is_open() || figure.is_open()) {
    return check(opt, sol, printed, table.is_open() ? &table : nullptr,
                 figure.is_open() ? &figure : nullptr);
  }
  return kExitDone;
}

}  // namespace ccm_exact

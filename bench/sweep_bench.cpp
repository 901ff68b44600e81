// The sweep on several threads against one: 24 values of gam for the
// default model (order 50, series terms 80, 20 digits), solved with --jobs
// 1, 2, 4 and 8, so that every thread gets the same number of sets.
//   s_per_set       wall time / sets
//   core_s_per_set  wall time x jobs / sets: with ideal scaling the same for
//                   every jobs, so its ratio to the value at jobs 1 is the
//                   distance from the ideal on an idle machine
//   cores_used      process CPU time / wall time: what the threads got
//   cpu_s_per_set   process CPU time / sets: its ratio to s_per_set at
//                   jobs 1 is the distance from the ideal (serial time /
//                   cores used) on a machine that others share
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

#include "exact/cli/options.h"
#include "exact/sweep/sweep.h"

namespace {

using namespace ccm_exact;

constexpr const char* kSweep = "gam=1:4:24";

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto s = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return s(u.ru_utime) + s(u.ru_stime);
}

void BM_Sweep(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0));
  // The truncated system's sets, u_N(0) (a sweep's default is u* of the equation).
  const std::vector<std::string> args = {"cc_model_exact", "--sweep", kSweep, "--quantity", "uN0"};
  std::vector<const char*> argv;
  for (const std::string& a : args)
    argv.push_back(a.c_str());
  Options opt;
  SweepRequest request;
  if (!parse_options(static_cast<int>(argv.size()), argv.data(), &opt).empty() ||
      !sweep_request(opt, request).empty()) {
    state.SkipWithError("bad sweep");
    return;
  }
  const slong sets = sweep_size(request);
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    slong ok = 0;
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    run_sweep(request, jobs, [&](slong, SweepRow& row) { ok += row_status(row) == "ok"; });
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += cpu_seconds() - cpu0;
    if (ok != sets) state.SkipWithError("a set failed");
  }
  const double n = static_cast<double>(sets) * static_cast<double>(state.iterations());
  state.counters["sets"] = static_cast<double>(sets);
  state.counters["s_per_set"] = wall / n;
  state.counters["core_s_per_set"] = wall * jobs / n;
  state.counters["cores_used"] = cpu / wall;
  state.counters["cpu_s_per_set"] = cpu / n;
}
BENCHMARK(BM_Sweep)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Iterations(1)->Unit(
    benchmark::kSecond);

}  // namespace

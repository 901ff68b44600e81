// Benchmarks of cc_model_exact: the coefficient matrix and the solve of the
// built-in model at 128, 192 and 256 bits, and the default run as a whole
// (20 digits, which it certifies at its first precision, 192 bits); u* of
// the equation (--equation) at 20, 50 and 100 digits and for other models.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "exact/proof/decimal.h"
#include "exact/proof/equation.h"
#include "exact/proof/model.h"
#include "exact/proof/solve.h"
#include "exact/proof/system.h"

namespace {

using namespace ccm_exact;

void BM_CoefficientMatrix(benchmark::State& state) {
  const slong prec = state.range(0);
  Parameters p;
  builtin_parameters(p);
  Scalars sc;
  model_scalars(sc, p, Pi::single, nullptr, prec);
  for (auto _ : state) {
    ArbMat A(51, 51);
    coefficient_matrix(A, sc, 80, prec);
    benchmark::DoNotOptimize(A.at(50, 50));
  }
}
BENCHMARK(BM_CoefficientMatrix)->Arg(128)->Arg(192)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_Solve(benchmark::State& state) {
  const slong prec = state.range(0);
  Parameters p;
  builtin_parameters(p);
  Scalars sc;
  model_scalars(sc, p, Pi::single, nullptr, prec);
  ArbMat A(51, 51), F(51, 1);
  coefficient_matrix(A, sc, 80, prec);
  system_constants(F, sc, prec);
  for (auto _ : state) {
    BallVec U;
    benchmark::DoNotOptimize(solve_system(U, A, F, prec));
  }
}
BENCHMARK(BM_Solve)->Arg(128)->Arg(192)->Arg(256)->Unit(benchmark::kMillisecond);

// The default run: 20 digits of the built-in model, order 50, terms 80.
void BM_DefaultRun(benchmark::State& state) {
  const Model model;               // the built-in parameters, single-precision pi
  const TruncatedRequest request;  // order 50, terms 80, 20 digits
  slong prec = 0;
  for (auto _ : state) {
    Solution sol;
    if (solve_model(sol, model, request, nullptr) != Status::ok) {
      state.SkipWithError("not certified");
      break;
    }
    prec = sol.prec;
  }
  state.counters["bits"] = static_cast<double>(prec);
}
BENCHMARK(BM_DefaultRun)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// --equation: u* of the functional equation to D proven digits on the whole
// interval (degree chosen, residual bounded on the cover, contraction bound),
// for D = 20 and 50 and both pi conventions (0: single, 1: exact).
namespace {

// Proves u* of `model` to `digits` digits in each iteration; the degree and
// the bits of v and v2 as counters.
void prove_equation(benchmark::State& state, const Model& model, slong digits) {
  EquationRequest request;
  request.digits = digits;
  slong degree = 0, prec = 0, prec2 = 0;
  for (auto _ : state) {
    EquationSolution sol;
    if (solve_equation(sol, model, request, nullptr) != Status::ok) {
      state.SkipWithError("not proven");
      break;
    }
    degree = sol.degree;
    prec = sol.prec;
    prec2 = sol.prec2;
  }
  state.counters["degree"] = static_cast<double>(degree);
  state.counters["bits"] = static_cast<double>(prec);
  state.counters["bits_v2"] = static_cast<double>(prec2);
}

}  // namespace

void BM_Equation(benchmark::State& state) {
  Model model;
  model.pi = state.range(1) == 0 ? Pi::single : Pi::exact;
  prove_equation(state, model, state.range(0));
}
BENCHMARK(BM_Equation)
    ->Args({20, 0})
    ->Args({20, 1})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// 100 digits of the built-in model: degree 206, some 20 s a run.
BENCHMARK(BM_Equation)->Args({100, 0})->Unit(benchmark::kSecond)->Iterations(1);

namespace {

using Given = std::vector<std::pair<const char*, const char*>>;

// --equation of a model other than the built-in one, D digits.
void BM_EquationModel(benchmark::State& state, const Given& given, slong digits) {
  Model model;
  for (const auto& [name, value] : given) {
    if (!parse_decimal(value, model.params.*parameter_field(name)->field)) {
      state.SkipWithError("not a decimal");
      return;
    }
  }
  prove_equation(state, model, digits);
}
BENCHMARK_CAPTURE(BM_EquationModel, gam3_sig0_01, Given{{"gam", "3"}, {"sig", "0.01"}}, 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// S_bar 0.5, where lambda(0.25) = 0.0018: degree 179 and some 430 pieces at
// 10 digits, tens of seconds a run. Registered only where CCM_BENCH_LONG is
// set, so that a plain run of the benchmarks stays short.
const bool kLong = [] {
  if (std::getenv("CCM_BENCH_LONG") == nullptr) return false;
  benchmark::RegisterBenchmark("BM_EquationModel/S_bar0_5/10",
                               [](benchmark::State& state) {
                                 BM_EquationModel(state, Given{{"S_bar", "0.5"}}, 10);
                               })
      ->Unit(benchmark::kSecond)
      ->Iterations(1);
  return true;
}();

}  // namespace

// Benchmarks of cc_model_exact: the coefficient matrix and the solve of the
// built-in model at 128, 192 and 256 bits, and the default run as a whole
// (20 digits, which it certifies at its first precision, 192 bits).
#include <benchmark/benchmark.h>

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
void BM_Equation(benchmark::State& state) {
  const slong digits = state.range(0);
  Model model;
  model.pi = state.range(1) == 0 ? Pi::single : Pi::exact;
  EquationRequest request;
  request.digits = digits;
  slong degree = 0, prec = 0;
  for (auto _ : state) {
    EquationSolution sol;
    if (solve_equation(sol, model, request, nullptr) != Status::ok) {
      state.SkipWithError("not proven");
      break;
    }
    degree = sol.degree;
    prec = sol.prec;
  }
  state.counters["degree"] = static_cast<double>(degree);
  state.counters["bits"] = static_cast<double>(prec);
}
BENCHMARK(BM_Equation)
    ->Args({20, 0})
    ->Args({20, 1})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

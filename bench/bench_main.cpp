// Benchmarks of the computation steps.
#include <benchmark/benchmark.h>

#include "linsys/solver.h"
#include "linsys/system.h"
#include "model/parameters.h"
#include "model/tables.h"

namespace {

using namespace ccm;

// Steps 1 to 11 without the console records.
void BM_WholeComputation(benchmark::State& state) {
  SET_PARAMETERS();
  for (auto _ : state) {
    BINOMIAL_TABLE();
    LAMBDA_DERIVATIVES();
    LAMBDA_POWERS();
    INVERSE_LAMBDA_POWERS();
    PSI_DERIVATIVES();
    PSI_POWERS();
    ARRAY_B();
    POWERS_OF_R();
    COEFFICIENT_MATRIX();
    SYSTEM_CONSTANTS();
    LINEARSOLVER(51, A.span(), F.span(), U.span());
    benchmark::DoNotOptimize(U.v.data());
  }
}
BENCHMARK(BM_WholeComputation)->Unit(benchmark::kMillisecond);

}  // namespace

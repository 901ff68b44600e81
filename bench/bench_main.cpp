// Benchmarks of the computation: steps 7 and 9 in their fast and their
// straightforward form, and the whole computation (steps 1 to 11) either way.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "common/lanes.h"
#include "linsys/solver.h"
#include "linsys/system.h"
#include "model/parameters.h"
#include "model/tables.h"

namespace {

using namespace ccm;

// The whole table b for the straightforward steps.
BTable& full_b() {
  static const std::unique_ptr<BTable> table = std::make_unique<BTable>();
  return *table;
}
void array_b_reference() {
  ARRAY_B_REFERENCE(full_b());
}
void coefficient_matrix_reference() {
  COEFFICIENT_MATRIX_REFERENCE(full_b());
}

void whole_computation(void (*array_b)(), void (*matrix)()) {
  derivative_tables();
  array_b();
  POWERS_OF_R();
  matrix();
  SYSTEM_CONSTANTS();
  LINEARSOLVER(51, A.span(), F.span(), U.span());
}

void prepare() {
  SET_PARAMETERS();
  if (!allocate_b()) std::abort();
  whole_computation(ARRAY_B, COEFFICIENT_MATRIX);
  ARRAY_B_REFERENCE(full_b());
}

// Step 9 multiplies and adds 277,528,842 products: 5,441,742 terms of one
// column, each for the 51 rows, which take 13 four-lane vectors.
constexpr double kStep9Terms = 277528842.0 / 51;
constexpr int kRowVectors = 13;

void BM_Step7(benchmark::State& state, void (*step)()) {
  prepare();
  for (auto _ : state) {
    step();
    benchmark::DoNotOptimize(B.v);
  }
}

void BM_Step9(benchmark::State& state, void (*step)()) {
  prepare();
  for (auto _ : state) {
    step();
    benchmark::DoNotOptimize(A.v.data());
  }
  // Vector operations the fast form must issue: a multiply and an add per
  // term and lane group of four rows.
  state.counters["vector_ops"] = kStep9Terms * kRowVectors * 2;
  state.counters["vector_ops_per_s"] = benchmark::Counter(
      kStep9Terms * kRowVectors * 2, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WholeComputation(benchmark::State& state, void (*array_b)(), void (*matrix)()) {
  prepare();
  for (auto _ : state) {
    whole_computation(array_b, matrix);
    benchmark::DoNotOptimize(U.v.data());
  }
}

// The machine's arithmetic limit for step 9's mix: independent vector
// multiplies and adds on 13 accumulators with the operands in registers.
CCM_KERNEL_CLONES void peak_kernel(long terms, double* out) {
  Lanes acc[13];
  Lanes b[13];
  for (int v = 0; v < 13; ++v) {
    acc[v] = Lanes{0, 0, 0, 0};
    const double x = 1e-300 * (v + 1);
    b[v] = Lanes{x, x, x, x};
  }
  const double t = out[0];
  const Lanes term = {t, t, t, t};
  for (long q = 0; q < terms; ++q) {
#pragma GCC unroll 13
    for (int v = 0; v < 13; ++v)
      acc[v] = (term * b[v]) + acc[v];
  }
  for (int v = 0; v < 13; ++v)
    out[0] += acc[v][0];
}

void BM_ArithmeticLimit(benchmark::State& state) {
  double out[1] = {1.5};
  const long terms = static_cast<long>(kStep9Terms);
  for (auto _ : state) {
    peak_kernel(terms, out);
    benchmark::DoNotOptimize(out);
  }
  state.counters["vector_ops_per_s"] = benchmark::Counter(
      static_cast<double>(terms) * 13 * 2, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(BM_Step7, fast, ARRAY_B)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Step7, reference, array_b_reference)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Step9, fast, COEFFICIENT_MATRIX)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Step9, reference, coefficient_matrix_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArithmeticLimit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeComputation, fast, ARRAY_B, COEFFICIENT_MATRIX)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeComputation, reference, array_b_reference, coefficient_matrix_reference)
    ->Unit(benchmark::kMillisecond);

}  // namespace

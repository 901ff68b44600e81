// Benchmarks of cc_model_exact: the coefficient matrix and the solve of the
// built-in model at 128, 192 and 256 bits, and the default run as a whole
// (20 digits, which it certifies at its first precision, 192 bits); u* of
// the equation (--equation) at 20, 50 and 100 digits and for other models,
// and its parts at 20 digits with the cost of one ball operation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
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

// S_bar 0.5, where lambda(0.25) = 0.0018: degree 179 and some 100 pieces at
// 10 digits, degree 312 and some 110 pieces at 20 digits, seconds a run.
// Registered only where CCM_BENCH_LONG is set, so that a plain run of the
// benchmarks stays short.
const bool kLong = [] {
  if (std::getenv("CCM_BENCH_LONG") == nullptr) return false;
  for (const slong digits : {10, 20}) {
    benchmark::RegisterBenchmark(("BM_EquationModel/S_bar0_5/" + std::to_string(digits)).c_str(),
                                 [digits](benchmark::State& state) {
                                   BM_EquationModel(state, Given{{"S_bar", "0.5"}}, digits);
                                 })
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
  }
  return true;
}();

}  // namespace

// The parts of --equation's proof at 20 digits (built-in model, single pi),
// and what a ball operation costs at the precisions the cover uses: the
// figures for the floor of the method (docs/performance.md).
namespace {

// The built-in model's equation at prec bits, and v (degree 55) and v2
// (degree 62) collocated at 256 bits, made once.
struct Parts {
  EquationModel m;
  BallVec a, a2;
};
const Parts& parts() {
  static const Parts p = [] {
    Parts out;
    const Model model;
    Scalars sc;
    model_scalars(sc, model.params, model.pi, nullptr, 256);
    equation_model(out.m, sc, model.pi, 256);
    bool accurate = true;
    collocate(out.a, &accurate, 55, out.m, 80, 256);
    collocate(out.a2, &accurate, 62, out.m, 80, 256);
    return out;
  }();
  return p;
}

// A dot product of balls at range(0) bits, range(1) terms of size about 1:
// 3 terms are a step of the moment recurrence in s (a coefficient times the
// three of p or l2), 40 the inner loop of a series product. Items are terms.
void BM_BallDot(benchmark::State& state) {
  const slong prec = state.range(0);
  const slong len = state.range(1);
  BallVec x(len), y(len);
  Ball t;
  for (slong i = 0; i < len; ++i) {
    arb_set_si(t, 3 * i + 1);
    arb_div_si(x[i], t, 7, prec);
    arb_set_si(t, 5 * i + 2);
    arb_div_si(y[i], t, 11, prec);
  }
  for (auto _ : state) {
    arb_dot(t, nullptr, 0, x.data(), 1, y.data(), 1, len, prec);
    benchmark::DoNotOptimize(t.get());
  }
  state.SetItemsProcessed(state.iterations() * len);
}
BENCHMARK(BM_BallDot)
    ->Args({64, 40})
    ->Args({128, 3})
    ->Args({128, 40})
    ->Args({192, 3})
    ->Args({192, 40})
    ->Args({256, 40});

// One addition of balls at range(0) bits (the vector operations of a step).
void BM_BallAdd(benchmark::State& state) {
  const slong prec = state.range(0);
  Ball x, y, z;
  arb_set_si(x, 3);
  arb_div_si(x, x, 7, prec);
  arb_set_si(y, 5);
  arb_div_si(y, y, 11, prec);
  for (auto _ : state) {
    arb_add(z, x, y, prec);
    benchmark::DoNotOptimize(z.get());
  }
}
BENCHMARK(BM_BallAdd)->Arg(128)->Arg(192)->Arg(256);

// The series in x of rho for v and v2 about x0 = 0.0366, 41 terms, at
// range(0) bits, as residual_series makes them for the derivative's and the
// box's covers and u*'s Taylor disks: 2 x 61 series products of 41 terms and
// the model's series. (The cover of --equation makes its series in s, with
// products of three terms: BM_Cover.)
void BM_PieceSeries(benchmark::State& state) {
  const Parts& p = parts();
  const slong prec = state.range(0);
  constexpr slong kTerms = 41;
  Ball x0;
  arb_set_d(x0, 0.0366);
  BallVec rho(kTerms), v(kTerms), rho2(kTerms), v2(kTerms);
  const SeriesTarget targets[2] = {{p.a.data(), p.a.size(), rho.data(), v.data()},
                                   {p.a2.data(), p.a2.size(), rho2.data(), v2.data()}};
  for (auto _ : state) {
    residual_series(targets, 2, x0, kTerms, p.m, prec);
    benchmark::DoNotOptimize(rho2[0]);
  }
}
BENCHMARK(BM_PieceSeries)->Arg(128)->Arg(192)->Arg(256)->Unit(benchmark::kMillisecond);

// The cover of [-r, r] for v with v2 beside it, at 256 bits (each piece's
// series at the bits its radii need), to the goals of the 20-digit proof.
void BM_Cover(benchmark::State& state) {
  const Parts& p = parts();
  Ball lo, hi, goal;
  arb_neg(lo, p.m.r);
  arb_set(hi, p.m.r);
  arb_set_d(goal, 4.58e-22);
  slong pieces = 0, terms = 0;
  for (auto _ : state) {
    CoverCompanion also;
    also.a = p.a2.data();
    also.n1 = p.a2.size();
    arb_set_d(also.goal, 1.06e-27);
    CoverBound cover;
    if (residual_sup(cover, p.a.data(), p.a.size(), lo, hi, goal, p.m, 256, Deadline(), nullptr,
                     &also) != Status::ok) {
      state.SkipWithError("not bounded");
      break;
    }
    pieces = cover.pieces;
    terms = cover.max_terms;
  }
  state.counters["pieces"] = static_cast<double>(pieces);
  state.counters["terms"] = static_cast<double>(terms);
}
BENCHMARK(BM_Cover)->Unit(benchmark::kMillisecond);

// The collocation of v at degree 55 and 256 bits: the images of the basis at
// the 56 points and the solve.
void BM_Collocate(benchmark::State& state) {
  const Parts& p = parts();
  for (auto _ : state) {
    BallVec a;
    bool accurate = true;
    benchmark::DoNotOptimize(collocate(a, &accurate, 55, p.m, 80, 256));
  }
}
BENCHMARK(BM_Collocate)->Unit(benchmark::kMillisecond);

}  // namespace

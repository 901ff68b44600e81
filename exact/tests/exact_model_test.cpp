// Exact facts of the model, checked on the balls that cc_model_exact computes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "exact/cli/options.h"
#include "exact/output/decimal_text.h"
#include "exact/output/printed.h"
#include "exact/output/report.h"
#include "exact/proof/decimal.h"
#include "exact/proof/equation.h"
#include "exact/proof/model.h"
#include "exact/proof/solve.h"
#include "exact/proof/system.h"
#include "model/parameters.h"

namespace {

using namespace ccm_exact;

std::string str(arb_srcptr x) {
  char* s = arb_get_str(x, 25, 0);
  std::string out = s;
  flint_free(s);
  return out;
}

Parameters builtin() {
  Parameters p;
  builtin_parameters(p);
  return p;
}

// The derived scalars contain the doubles that cc_model computes, to within
// their rounding (a few units in the last place).
TEST(ExactModel, ScalarsAgreeWithTheRoundedDoubles) {
  Scalars sc;
  ASSERT_EQ(model_scalars(sc, builtin(), Pi::single, nullptr, 256), Status::ok);
  const struct {
    const char* name;
    arb_srcptr ball;
    std::uint64_t bits;
    double tolerance;  // relative
  } cases[] = {
      {"phi", sc.phi, 0x3FEFA172A4F4B5DA, 1e-15},
      // c is formed from 1 - phi, which loses two digits in doubles.
      {"c", sc.c, 0x3FB3729521CB5879, 1e-14},
      {"K0", sc.K0, 0x3FEFA153AC0B79BF, 1e-15},
      {"K1", sc.K1, 0x3F97A356C2D2899A, 1e-15},
      {"K2", sc.K2, 0x3FF7E4B19719E555, 1e-15},
      {"K3", sc.K3, 0x3FEFA158A92EDDC5, 1e-15},
  };
  for (const auto& cs : cases) {
    Ball d, diff;
    arb_set_d(d, std::bit_cast<double>(cs.bits));
    arb_sub(diff, cs.ball, d, 256);
    arb_div(diff, diff, d, 256);
    arb_abs(diff, diff);
    Ball bound;
    arb_set_d(bound, cs.tolerance);
    EXPECT_TRUE(arb_lt(diff, bound)) << cs.name << " = " << str(cs.ball);
    EXPECT_GE(certified_digits(cs.ball), 60) << cs.name;
  }
}

// Column 0 multiplies the constant term of u, whose expected value is that
// constant: the inside integral and the tails cancel for every m, so the
// column is zero below row 0 and A(0,0) = K3 - 1, with K3 here from
// bet / G exp((sig K2 - 2 sig)^2 / 2) (gam = 2).
TEST(ExactModel, ColumnZeroIsTheExpectedValueOfAConstant) {
  constexpr slong prec = 256;
  Scalars sc;
  ASSERT_EQ(model_scalars(sc, builtin(), Pi::single, nullptr, prec), Status::ok);
  ArbMat A(51, 51);
  coefficient_matrix(A, sc, 80, prec);

  Ball bet, G, sig, num, den, K3, t;
  arb_set_d(bet, ccm::single_value(ccm::kBetBits));
  arb_set_d(G, ccm::single_value(ccm::kGBits));
  arb_set_d(sig, ccm::single_value(ccm::kSigBits));
  arb_set_d(num, ccm::single_value(ccm::kK2NumeratorBits));
  arb_set_d(den, ccm::single_value(ccm::kSqrt12Bits));
  arb_div(t, num, den, prec);  // sig K2
  arb_submul_ui(t, sig, 2, prec);
  arb_sqr(t, t, prec);
  arb_mul_2exp_si(t, t, -1);
  arb_exp(t, t, prec);
  arb_div(K3, bet, G, prec);
  arb_mul(K3, K3, t, prec);
  arb_sub_ui(K3, K3, 1, prec);
  EXPECT_TRUE(arb_overlaps(A.at(0, 0), K3)) << str(A.at(0, 0)) << " vs " << str(K3);
  EXPECT_GE(certified_digits(A.at(0, 0)), 60);

  Ball tiny;
  arb_set_d(tiny, 1e-60);
  for (slong i = 1; i < 51; ++i) {
    Ball abs;
    arb_abs(abs, A.at(i, 0));
    EXPECT_TRUE(arb_contains_zero(A.at(i, 0)) && arb_le(abs, tiny))
        << "A(" << i << ",0) = " << str(A.at(i, 0));
  }
}

// F(i) = -(-gam)^i / i!, compared with the exact rational.
TEST(ExactModel, ConstantsAreTheCoefficientsOfMinusExp) {
  for (const char* gam : {"2", "0.375", "7"}) {
    Parameters p = builtin();
    ASSERT_TRUE(parse_decimal(gam, p.gam));
    Scalars sc;
    ASSERT_EQ(model_scalars(sc, p, Pi::single, nullptr, 128), Status::ok) << gam;
    ArbMat F(51, 1);
    system_constants(F, sc, 128);
    Rational term, expected;  // term = (-gam)^i / i!
    fmpq_one(term);
    Integer i_z;
    for (slong i = 0; i < 51; ++i) {
      if (i > 0) {
        fmpz_set_si(i_z, -i);
        fmpq_mul(term, term, p.gam);
        fmpq_div_fmpz(term, term, i_z);
      }
      fmpq_neg(expected, term);
      EXPECT_TRUE(arb_contains_fmpq(F.at(i, 0), expected)) << "gam " << gam << ", F(" << i << ")";
      EXPECT_GE(certified_digits(F.at(i, 0)), 30) << "gam " << gam << ", F(" << i << ")";
    }
  }
}

// b[s,t,l] = [x^l] psi^s lambda^-t from the program's powers: at l = 0 the
// quotient psi(0)^s / lambda(0)^t, at l = 1 its derivative
// s psi0^(s-1) psi1 / lambda0^t + t psi0^s c / lambda0^(t+1)
// with psi0 = a (c - sig), psi1 = phi - a c, lambda0 = c - sig.
TEST(ExactModel, LowOrdersOfBAreQuotientsOfPowers) {
  constexpr slong prec = 256;
  Scalars sc;
  ASSERT_EQ(model_scalars(sc, builtin(), Pi::single, nullptr, prec), Status::ok);
  SeriesPowers pw;
  series_powers(pw, sc, 80, 51, prec);
  Ball lambda0, psi0, psi1;
  arb_sub(lambda0, sc.c, sc.sig, prec);
  arb_mul(psi0, sc.a, lambda0, prec);
  arb_mul(psi1, sc.a, sc.c, prec);
  arb_sub(psi1, sc.phi, psi1, prec);

  const struct {
    slong s, m;
  } cases[] = {{0, 0}, {1, 0}, {0, 80}, {5, 3}, {40, 20}, {161, 80}, {100, 50}};
  for (const auto& cs : cases) {
    const slong t = 2 * cs.m + 1;
    ArbPoly b;
    arb_poly_mullow(b, pw.psi[cs.s], pw.inv_lambda[cs.m], 51, prec);
    Ball b0, b1, want0, want1, x;
    arb_poly_get_coeff_arb(b0, b, 0);
    arb_poly_get_coeff_arb(b1, b, 1);

    arb_pow_ui(want0, psi0, static_cast<ulong>(cs.s), prec);
    arb_pow_ui(x, lambda0, static_cast<ulong>(t), prec);
    arb_div(want0, want0, x, prec);

    // s psi0^(s-1) psi1 / lambda0^t + t c psi(0)^s / lambda0^(t+1)
    arb_pow_ui(want1, psi0, static_cast<ulong>(cs.s > 0 ? cs.s - 1 : 0), prec);
    arb_mul(want1, want1, psi1, prec);
    arb_mul_si(want1, want1, cs.s, prec);
    arb_div(want1, want1, x, prec);
    arb_mul(x, want0, sc.c, prec);
    arb_mul_si(x, x, t, prec);
    arb_div(x, x, lambda0, prec);
    arb_add(want1, want1, x, prec);

    EXPECT_TRUE(arb_overlaps(b0, want0) && certified_digits(b0) >= 50)
        << "b[" << cs.s << "," << t << ",0] = " << str(b0) << " vs " << str(want0);
    EXPECT_TRUE(arb_overlaps(b1, want1) && certified_digits(b1) >= 50)
        << "b[" << cs.s << "," << t << ",1] = " << str(b1) << " vs " << str(want1);
  }
}

// Raising the precision gives every coefficient a smaller ball inside the
// one before.
TEST(ExactSolve, BallsShrinkInsideEachOtherAsPrecisionRises) {
  const Parameters p = builtin();
  BallVec previous;
  for (slong prec : {128, 256, 512}) {
    Scalars sc;
    ASSERT_EQ(model_scalars(sc, p, Pi::single, nullptr, prec), Status::ok);
    ArbMat A(51, 51), F(51, 1);
    coefficient_matrix(A, sc, 80, prec);
    system_constants(F, sc, prec);
    BallVec U;
    ASSERT_TRUE(solve_system(U, A, F, prec)) << prec;
    if (previous.size() > 0) {
      for (slong k = 0; k < 51; ++k) {
        EXPECT_TRUE(arb_contains(previous[k], U[k]))
            << prec << " bits, U(" << k + 1 << ") = " << str(U[k]) << " not in "
            << str(previous[k]);
        EXPECT_LT(mag_cmp(arb_radref(U[k]), arb_radref(previous[k])), 0)
            << prec << " bits, U(" << k + 1 << ")";
      }
    }
    previous = std::move(U);
  }
}

// has_digits: the radius against 10^-(D+1) of the least magnitude.
TEST(ExactSolve, DigitsOfABall) {
  const struct {
    const char* ball;
    slong digits;
    bool has;
  } cases[] = {
      {"[1.2345 +/- 1e-6]", 5, true},
      {"[1.2345 +/- 1e-6]", 6, false},
      {"[-987.6 +/- 0.009]", 4, true},
      {"[-987.6 +/- 0.011]", 4, false},
      {"0", 50, true},
      {"[0 +/- 1e-30]", 1, false},
      {"[1 +/- 2]", 1, false},
  };
  for (const auto& cs : cases) {
    Ball x;
    ASSERT_EQ(arb_set_str(x, cs.ball, 128), 0) << cs.ball;
    EXPECT_EQ(has_digits(x, cs.digits), cs.has) << cs.ball << ", " << cs.digits;
  }
}

// The precision schedule: the first attempt has room for the loss of the
// system (about 83 bits at order 50, 129 at order 100), the next one is sized
// from the shortfall of the worst coefficient, and the default terms follow
// the order.
TEST(ExactSolve, PrecisionScheduleAndDefaultTerms) {
  const struct {
    slong D, N, first;
  } firsts[] = {{1, 0, 128}, {20, 50, 192}, {1000, 50, 3456}, {20, 100, 256}, {2000, 500, 7232}};
  for (const auto& c : firsts) {
    EXPECT_EQ(first_precision(c.D, c.N), c.first) << "D " << c.D << ", N " << c.N;
  }
  const struct {
    slong prec, need, got, next;
  } nexts[] = {
      {192, 90, 70, 256},    // a little short: one word more
      {192, 400, 100, 576},  // far short: the shortfall and 32 bits
      {192, 4000, 10, 768},  // at most four times
      {192, 40, -1, 384},    // nothing measured: twice
  };
  for (const auto& c : nexts) {
    EXPECT_EQ(next_precision(c.prec, c.need, c.got), c.next)
        << c.prec << " " << c.need << " " << c.got;
  }
  const std::pair<slong, slong> terms[] = {{0, 80},    {50, 80},   {51, 160},
                                           {100, 160}, {150, 200}, {500, 200}};
  for (const auto& [order, want] : terms)
    EXPECT_EQ(default_terms(order), want) << "order " << order;
}

// printed_digits: half a unit of the d-th digit of the certified value.
TEST(ExactReport, CorrectDigitsOfAPrintedValue) {
  const struct {
    const char* printed;
    const char* value;
    int digits;
  } cases[] = {
      {"0.1234567890E+01", "1.234567890", 10},
      {"0.1234567890E+01", "1.2345", 4},
      {"-.1000000000E+01", "1", 0},
      {"0.9999999999E+00", "1", 10},
      {"0.5000000000E+00", "1.6", 0},
      {"0.8488223934E+02", "85.00700405153628", 2},
      {"-.2259527146E+02", "-27.86714038511139", 0},
      {"0.1250000000E-02", "0.00125049", 4},
  };
  for (const auto& cs : cases) {
    Rational p;
    ASSERT_TRUE(parse_printed(cs.printed, p)) << cs.printed;
    Ball u;
    ASSERT_EQ(arb_set_str(u, cs.value, 256), 0) << cs.value;
    EXPECT_EQ(printed_digits(p, u), cs.digits) << cs.printed << " vs " << cs.value;
  }
}

// The title of the figure: single-precision values as their shortest
// decimals, marked as such; decimals given on the command line as written.
TEST(ExactReport, ModelTitle) {
  const struct {
    std::vector<const char*> args;
    const char* title;
  } cases[] = {
      {{},
       "bet=0.99 G=1.001575 gam=2 S_bar=0.057 sig=0.004330127 (single-precision values), N=50, "
       "M=80, single-precision pi"},
      {{"--bet", "0.95", "--G", "1.25", "--S_bar", "0.06", "--sig", "0.005", "--pi", "exact",
        "--order", "20", "--terms", "30"},
       "bet=0.95 G=1.25 gam=2 S_bar=0.06 sig=0.005, N=20, M=30, true pi"},
      {{"--sig", "0.005"},
       "bet=0.99 G=1.001575 gam=2 S_bar=0.057 sig=0.005 (single-precision values), N=50, M=80, "
       "single-precision pi"},
      // The exact decimal of the single-precision 0.99 is read as that value.
      {{"--bet", "0.9900000095367431640625", "--G", "1", "--S_bar", "0.0625", "--sig", "0.1"},
       "bet=0.99 G=1 gam=2 S_bar=0.0625 sig=0.1 (single-precision values), N=50, M=80, "
       "single-precision pi"},
      // The model as written says so.
      {{"--model", "decimal"},
       "decimal model: bet=0.99 G=1.001575 gam=2 S_bar=0.057 sig=0.004330127, N=50, M=80, "
       "true pi"},
  };
  for (const auto& cs : cases) {
    std::vector<const char*> argv{"cc_model_exact"};
    argv.insert(argv.end(), cs.args.begin(), cs.args.end());
    Options opt;
    ASSERT_EQ(parse_options(static_cast<int>(argv.size()), argv.data(), &opt), "");
    EXPECT_EQ(model_title(opt.model, opt.order, opt.terms), cs.title);
  }
}

// Options as the command line makes them.
Options parsed(std::vector<const char*> args) {
  args.insert(args.begin(), "cc_model_exact");
  Options opt;
  EXPECT_EQ(parse_options(static_cast<int>(args.size()), args.data(), &opt), "");
  return opt;
}

// Whether the ball x meets [d - tolerance, d + tolerance], d the number that
// `decimal` writes (a value known to the digits of decimal).
bool meets(arb_srcptr x, const char* decimal, double tolerance) {
  Rational q;
  Ball b;
  if (!parse_decimal(decimal, q)) return false;
  arb_set_fmpq(b, q, 512);
  arb_add_error_2exp_si(b, static_cast<slong>(std::floor(std::log2(tolerance))) + 1);
  return arb_overlaps(x, b) != 0;
}

std::string decimal_of(const fmpq* q) {
  Rational r;
  fmpq_set(r, q);
  return exact_decimal(r);
}

// --model decimal is the model as written: its five parameters, the true pi,
// and K2 = 0.0224 / (sqrt(12) sig) with both numbers exact. Everything but
// K2 (and K3, a = sig (K2 - gam) built on it) is the same function of the
// parameters as in the built-in model.
TEST(ExactModel, TheDecimalModelIsTheModelAsWritten) {
  const Options decimal = parsed({"--model", "decimal"});
  EXPECT_STREQ(model_name(decimal.model), "decimal");
  EXPECT_STREQ(model_name(parsed({}).model), "single");
  EXPECT_EQ(decimal.model.pi, Pi::exact);
  const char* written[] = {"0.99", "1.001575", "2", "0.057", "0.004330127"};
  for (std::size_t k = 0; k < 5; ++k)
    EXPECT_EQ(decimal_of(decimal.model.params.*kParameterFields[k].field), written[k]) << k;
  EXPECT_FALSE(is_builtin(decimal.model.params));
  EXPECT_FALSE(printed_applies(decimal.model.params, 50, 80));

  // The same five numbers with the built-in constants of K2.
  const Options same = parsed({"--bet", "0.99", "--G", "1.001575", "--S_bar", "0.057", "--sig",
                               "0.004330127", "--pi", "exact"});
  Scalars d, s;
  ASSERT_EQ(model_scalars(d, decimal.model.params, Pi::exact, nullptr, 256), Status::ok);
  ASSERT_EQ(model_scalars(s, same.model.params, Pi::exact, nullptr, 256), Status::ok);
  for (const auto& [name, a, b] :
       {std::tuple{"phi", d.phi.get(), s.phi.get()}, std::tuple{"c", d.c.get(), s.c.get()},
        std::tuple{"K0", d.K0.get(), s.K0.get()}, std::tuple{"K1", d.K1.get(), s.K1.get()}}) {
    EXPECT_TRUE(arb_overlaps(a, b)) << name << ": " << str(a) << " against " << str(b);
  }
  EXPECT_FALSE(arb_overlaps(d.K2, s.K2)) << str(d.K2) << " against " << str(s.K2);
  EXPECT_FALSE(arb_overlaps(d.K3, s.K3));
  // K2^2 12 sig^2 = 0.0224^2 exactly: the ball of its left side holds it.
  Ball left, twelve_sig2, right;
  arb_sqr(left, d.K2, 256);
  arb_sqr(twelve_sig2, d.sig, 256);
  arb_mul_ui(twelve_sig2, twelve_sig2, 12, 256);
  arb_mul(left, left, twelve_sig2, 256);
  Rational q;
  fmpq_set_si(q, 224 * 224, 10000 * 10000);
  arb_set_fmpq(right, q, 256);
  EXPECT_TRUE(arb_contains(left, right)) << str(left);
  EXPECT_TRUE(meets(d.K2, "1.493333339859040753886079", 1e-24)) << str(d.K2);
  EXPECT_FALSE(meets(s.K2, "1.493333339859040753886079", 1e-9)) << str(s.K2);
}

// Parameters and --pi given replace the preset's, before --model or after it;
// the preset's constants of K2 stay.
TEST(ExactModel, GivenValuesReplaceThePresetsInAnyOrder) {
  const std::vector<std::vector<const char*>> orders = {
      {"--model", "decimal", "--gam", "3", "--pi", "single"},
      {"--gam", "3", "--pi", "single", "--model", "decimal"},
      {"--pi", "single", "--model", "decimal", "--gam", "3"},
  };
  for (const auto& args : orders) {
    const Options opt = parsed(args);
    EXPECT_STREQ(model_name(opt.model), "decimal") << args[0];
    EXPECT_EQ(decimal_of(opt.model.params.gam), "3") << args[0];
    EXPECT_EQ(decimal_of(opt.model.params.bet), "0.99") << args[0];
    EXPECT_EQ(opt.model.pi, Pi::single) << args[0];
    ASSERT_EQ(opt.given_params.size(), 1u);
  }
  // --model single is the built-in model, as without it.
  const Options single = parsed({"--model", "single"});
  EXPECT_TRUE(is_builtin(single.model.params));
  EXPECT_EQ(single.model.pi, Pi::single);
  // A sweep's sets keep the preset: the swept value on the decimal model.
  SweepRequest request;
  ASSERT_EQ(sweep_request(parsed({"--model", "decimal", "--sweep", "gam=3:3:1"}), request), "");
  EXPECT_STREQ(model_name(request.model), "decimal");
  EXPECT_EQ(request.model.pi, Pi::exact);
}

// u*(0) of the model as written lies 1.19e-4 below the built-in model's.
TEST(ExactModel, TheDecimalModelsUStar) {
  EquationRequest request;
  request.digits = 12;
  const auto ustar0 = [&](const Model& model, Ball& out) {
    EquationSolution sol;
    std::string why;
    ASSERT_EQ(solve_equation(sol, model, request, &why), Status::ok) << why;
    Ball zero;
    equation_value(out, sol, zero, sol.prec);
  };
  Ball single, decimal, diff;
  ustar0(parsed({}).model, single);
  ustar0(parsed({"--model", "decimal"}).model, decimal);
  EXPECT_TRUE(meets(single, "85.00705924784435402645", 1e-20)) << str(single);
  EXPECT_TRUE(meets(decimal, "85.006939763431816362824", 1e-20)) << str(decimal);
  arb_sub(diff, single, decimal, 128);
  EXPECT_GT(arf_get_d(arb_midref(diff.get()), ARF_RND_NEAR), 1.19e-4) << str(diff);
  EXPECT_LT(arf_get_d(arb_midref(diff.get()), ARF_RND_NEAR), 1.20e-4) << str(diff);
}

}  // namespace

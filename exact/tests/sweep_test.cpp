// The sweep engine: its axes and quantities, and rows that do not depend on
// how many threads solve them.
#include "exact/sweep/sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "exact/cli/options.h"
#include "exact/output/decimal_text.h"
#include "exact/output/sweep_text.h"
#include "exact/proof/decimal.h"
#include "exact/proof/equation.h"
#include "exact/proof/solve.h"

namespace ccm_exact {
namespace {

std::string decimal(const Rational& q) {
  return exact_decimal(q);
}

// Options as the command line makes them.
Options options(std::vector<std::string> args) {
  std::vector<const char*> argv{"cc_model_exact"};
  for (const std::string& a : args)
    argv.push_back(a.c_str());
  Options opt;
  const std::string error = parse_options(static_cast<int>(argv.size()), argv.data(), &opt);
  EXPECT_EQ(error, "") << args.front();
  return opt;
}

// The sweep that the command line makes of args.
SweepRequest sweep(std::vector<std::string> args) {
  const Options opt = options(std::move(args));
  SweepRequest request;
  EXPECT_EQ(sweep_request(opt, request), "");
  return request;
}

TEST(SweepAxis, ParsesNameRangeAndCount) {
  const struct {
    const char* text;
    const char* name;
    const char* from;
    const char* to;
    slong count;
  } cases[] = {
      {"gam=1:4:31", "gam", "1", "4", 31},
      {"sig=0.002:0.01:9", "sig", "0.002", "0.01", 9},
      {"S_bar=5e-2:-1:1", "S_bar", "0.05", "-1", 1},
      {"G=2:1:100000", "G", "2", "1", 100000},
  };
  for (const auto& c : cases) {
    SweepAxis axis;
    EXPECT_EQ(parse_sweep_axis(c.text, axis), "") << c.text;
    EXPECT_EQ(axis.name, c.name) << c.text;
    EXPECT_EQ(decimal(axis.from), c.from) << c.text;
    EXPECT_EQ(decimal(axis.to), c.to) << c.text;
    EXPECT_EQ(axis.count, c.count) << c.text;
  }
}

TEST(SweepAxis, RejectsMalformedAxes) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"gam=1:4", "--sweep: expected NAME=FROM:TO:COUNT: gam=1:4"},
      {"gam", "--sweep: expected NAME=FROM:TO:COUNT: gam"},
      {"gam=1:4:5:6", "--sweep: expected NAME=FROM:TO:COUNT: gam=1:4:5:6"},
      {"rho=1:4:5", "--sweep: not a parameter (bet, G, gam, S_bar or sig): rho"},
      {"gam=one:4:5", "--sweep: not a decimal number: one"},
      {"gam=1::5", "--sweep: not a decimal number: "},
      {"gam=1:4:0", "--sweep: COUNT must be from 1 to 100000: 0"},
      {"gam=1:4:100001", "--sweep: COUNT must be from 1 to 100000: 100001"},
      {"gam=1:4:-3", "--sweep: COUNT must be from 1 to 100000: -3"},
      {"gam=1:4:", "--sweep: COUNT must be from 1 to 100000: "},
  };
  for (const auto& c : cases) {
    SweepAxis axis;
    EXPECT_EQ(parse_sweep_axis(c.text, axis), c.error) << c.text;
  }
}

TEST(SweepAxis, ValuesAreExactAndIncludeBothEnds) {
  const struct {
    const char* axis;
    slong k;
    const char* value;
  } cases[] = {
      {"gam=1:4:31", 0, "1"},
      {"gam=1:4:31", 5, "1.5"},
      {"gam=1:4:31", 30, "4"},
      {"sig=0.002:0.01:9", 3, "0.005"},
      {"gam=4:1:4", 1, "3"},
      {"gam=7:9:1", 0, "7"},
      {"G=0:1:4", 1, "3.33333333333333333333333333333e-01"},
  };
  for (const auto& c : cases) {
    SweepAxis axis;
    ASSERT_EQ(parse_sweep_axis(c.axis, axis), "");
    Rational v;
    axis_value(v, axis, c.k);
    EXPECT_EQ(decimal(v), c.value) << c.axis << " k=" << c.k;
  }
  // 1/3 (written to 30 digits) is kept exactly, not as its decimal.
  SweepAxis axis;
  ASSERT_EQ(parse_sweep_axis("G=0:1:4", axis), "");
  Rational v, third;
  axis_value(v, axis, 1);
  fmpq_set_si(third, 1, 3);
  EXPECT_TRUE(fmpq_equal(v, third));
}

// The simplest fraction that rounds to a label, as a reader would decode it.
void decoded(Rational& out, const std::string& label) {
  const std::size_t e = label.find('e');
  std::string digits;
  for (char ch : label.substr(0, e))
    if (ch != '.') digits += ch;
  const long exponent = std::strtol(label.c_str() + e + 1, nullptr, 10);
  Rational unit, mid, lo, hi;
  power_of_ten(unit, exponent - static_cast<slong>(digits.size()) + 1);
  Integer m;
  fmpz_set_str(m, digits.c_str(), 10);
  fmpq_set_fmpz(mid, m);
  fmpq_mul(mid, mid, unit);
  fmpq_div_2exp(unit, unit, 1);
  fmpq_sub(lo, mid, unit);
  fmpq_add(hi, mid, unit);
  fmpq_simplest_between(out, lo, hi);
}

// Every value of an axis gets its own label, and one without a finite
// decimal reads back as itself: 30 digits, or more where a simpler fraction
// also rounds to 30.
TEST(SweepAxis, LabelsTellEverySetApart) {
  const struct {
    const char* axis;
    std::size_t longest;  // the most significant digits of a label
  } cases[] = {
      {"gam=1:1.000000000000000000000000000000001:4", 72},
      {"gam=1:1.0000000000000000000000000001:7", 65},
      {"G=0:1:4", 30},
      {"gam=1:4:100", 30},
      {"sig=1e-40:3e-40:7", 50},
      {"bet=0.3:0.30000000000000000000000000000003:4", 68},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.axis);
    SweepAxis axis;
    ASSERT_EQ(parse_sweep_axis(c.axis, axis), "");
    std::vector<std::string> labels;
    std::size_t longest = 0;
    for (slong k = 0; k < axis.count; ++k) {
      Rational v;
      axis_value(v, axis, k);
      const std::string label = decimal(v);
      for (const std::string& other : labels)
        EXPECT_NE(label, other);
      labels.push_back(label);
      if (label.find('e') == std::string::npos) continue;  // a finite decimal
      longest = std::max(longest, label.find('e') - 1);
      Rational back;
      decoded(back, label);
      EXPECT_TRUE(fmpq_equal(back, v)) << label;
    }
    EXPECT_LE(longest, c.longest);
  }
}

// A quantity's name says its route: ustar0 and sup_bound are the equation's,
// uN0 and U1..U(N+1) the truncated system's, a scalar the equation's unless
// the truncated route is asked. The old u0 is refused on every route.
TEST(SweepQuantity, NamesSayTheRoute) {
  const struct {
    const char* text;
    Route route;
    slong order;
    const char* error;  // the start of the message; nullptr: accepted
    bool equation;
    slong coefficient;  // -1: not a coefficient
    const char* label;
  } cases[] = {
      {"ustar0", Route::by_name, 50, nullptr, true, -1, "u*(0)"},
      {"sup_bound", Route::by_name, 50, nullptr, true, -1, "sup |v - u*|, the proven bound"},
      {"uN0", Route::by_name, 50, nullptr, false, 0,
       "u_N(0), the truncated system's order-50 polynomial at 0"},
      {"U1", Route::by_name, 50, nullptr, false, 0,
       "U1, the coefficient of x^0 of the truncated system's order-50 polynomial"},
      {"U3", Route::by_name, 6, nullptr, false, 2,
       "U3, the coefficient of x^2 of the truncated system's order-6 polynomial"},
      {"U51", Route::by_name, 50, nullptr, false, 50, nullptr},
      {"K3", Route::by_name, 50, nullptr, true, -1, "K3 = K0 exp(a^2 / 2)"},
      {"K3", Route::truncated, 50, nullptr, false, -1, "K3 = K0 exp(a^2 / 2)"},
      {"phi", Route::equation, 50, nullptr, true, -1, nullptr},
      {"c", Route::by_name, 0, nullptr, true, -1, nullptr},
      {"uN0", Route::truncated, 0, nullptr, false, 0, nullptr},
      {"ustar0", Route::equation, 50, nullptr, true, -1, nullptr},
      {"u0", Route::by_name, 50,
       "--quantity: u0 is ambiguous: ustar0 is u*(0), the solution of the equation at 0 (the "
       "default), uN0 is u_N(0), the truncated system's polynomial of order N at 0",
       false, 0, nullptr},
      {"u0", Route::equation, 50, "--quantity: u0 is ambiguous: ", false, 0, nullptr},
      {"u0", Route::truncated, 50, "--quantity: u0 is ambiguous: ", false, 0, nullptr},
      {"uN0", Route::equation, 50,
       "--quantity: with --equation must be ustar0, sup_bound, phi, c, K0, K1, K2, K3, "
       "dustar0_dbet, dustar0_dG, dustar0_dgam, dustar0_dS_bar or dustar0_dsig: uN0",
       false, 0, nullptr},
      {"U3", Route::equation, 50, "--quantity: with --equation must be ustar0, sup_bound, ", false,
       0, nullptr},
      {"ustar0", Route::truncated, 6,
       "--quantity: with the truncated system must be uN0, U1 to U7, phi, c, K0, K1, K2 or K3: "
       "ustar0",
       false, 0, nullptr},
      {"sup_bound", Route::truncated, 6, "--quantity: with the truncated system must be ", false, 0,
       nullptr},
      {"U8", Route::by_name, 6,
       "--quantity: must be ustar0, sup_bound, uN0, U1 to U7, phi, c, K0, K1, K2, K3, "
       "dustar0_dbet, dustar0_dG, dustar0_dgam, dustar0_dS_bar or dustar0_dsig: U8",
       false, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at order " + std::to_string(c.order));
    Quantity q;
    const std::string error = parse_quantity(c.text, c.order, c.route, q);
    if (c.error != nullptr) {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      continue;
    }
    ASSERT_EQ(error, "");
    ASSERT_NE(q.kind, nullptr);
    EXPECT_EQ(q.name, c.text);
    EXPECT_EQ(q.equation, c.equation);
    if (c.coefficient >= 0) {
      EXPECT_EQ(q.kind->source, QuantityKind::Source::coefficient);
      EXPECT_EQ(q.coefficient, c.coefficient);
    } else {
      EXPECT_NE(q.kind->source, QuantityKind::Source::coefficient);
    }
    if (c.label != nullptr) {
      EXPECT_EQ(q.label, c.label);
    }
  }
}

// Names that are no quantity, on any route.
TEST(SweepQuantity, RefusesWhatIsNoQuantity) {
  for (const char* text : {"U52", "U0", "U03", "u1", "U", "U3x", "", "ustar", "UN0", "Ustar0"}) {
    for (const Route route : {Route::by_name, Route::equation, Route::truncated}) {
      Quantity q;
      const std::string error = parse_quantity(text, 50, route, q);
      EXPECT_EQ(error.rfind("--quantity: ", 0), 0u) << text;
      EXPECT_NE(error.find(std::string(": ") + text), std::string::npos) << error;
    }
  }
  // Every kind has a name and a label, and is some route's.
  for (const QuantityKind& kind : kQuantityKinds) {
    EXPECT_NE(std::string(kind.label), "") << kind.name;
    EXPECT_TRUE(kind.truncated || kind.equation) << kind.name;
  }
}

TEST(SweepEquation, RefusalsAreOutsideTheDomainOrNotAContraction) {
  const struct {
    const char* name;
    const char* value;
    const char* why;
  } cases[] = {
      {"bet", "1.2", "not_contraction"}, {"bet", "-1.5", "not_contraction"},
      {"sig", "0", "outside_domain"},    {"S_bar", "0.8", "outside_domain"},
      {"gam", "-1", "outside_domain"},
  };
  for (const auto& c : cases) {
    const std::string axis = std::string(c.name) + "=" + c.value + ":" + c.value + ":1";
    const SweepRequest request = sweep({"--equation", "--digits", "8", "--sweep", axis});
    const SweepRow row = solve_set(request, 0);
    EXPECT_EQ(row_status(row), c.why) << c.name << c.value << ": " << row.reason;
  }
}

// A row of --equation holds u*(0) of that set's solve, its degree and
// precision; sup_bound is the proven bound, rounded up.
TEST(SweepEquation, RowsAreTheSolveOfTheirParameters) {
  const SweepRequest opt = sweep({"--equation", "--sweep", "gam=1:3:3", "--digits", "10"});
  const SweepRequest bound =
      sweep({"--equation", "--sweep", "gam=1:3:3", "--digits", "10", "--quantity", "sup_bound"});
  Model model;
  fmpq_set_si(model.params.gam, 3, 1);
  EquationRequest request;
  request.digits = 10;
  EquationSolution sol;
  std::string why;
  ASSERT_EQ(solve_equation(sol, model, request, &why), Status::ok) << why;
  Ball x, u;
  equation_value(u, sol, x, sol.prec);

  const SweepRow row = solve_set(opt, 2);
  ASSERT_EQ(row_status(row), "ok") << row.reason;
  const SweepCells cells = sweep_cells(opt, row);
  const Enclosure e = format_enclosure(u, certified_digits(u));
  EXPECT_EQ(cells.value, e.value);
  EXPECT_EQ(cells.radius, e.radius);
  EXPECT_EQ(row.degree, sol.degree);
  EXPECT_EQ(row.prec, sol.prec);
  EXPECT_TRUE(has_digits(u, 10));

  const SweepRow b = solve_set(bound, 2);
  ASSERT_EQ(row_status(b), "ok") << b.reason;
  const SweepCells b_cells = sweep_cells(bound, b);
  EXPECT_EQ(b_cells.value, upper_bound_text(sol.bound));
  EXPECT_EQ(b_cells.radius, "");
  Ball stated;
  arb_set_d(stated, std::strtod(b_cells.value.c_str(), nullptr));
  EXPECT_TRUE(arb_le(sol.bound, stated)) << b_cells.value;
  EXPECT_EQ(
      sweep_csv_header(opt),
      "bet,G,gam,S_bar,sig,pi,model,quantity,value,radius,prec,degree,seconds,status,reason\n");
}

// A set's row holds what a solve of its own parameters gives.
TEST(SweepSet, IsTheSolveOfItsParameters) {
  const SweepRequest opt = sweep({"--sweep", "gam=1:3:3", "--quantity", "U3", "--digits", "12",
                                  "--order", "12", "--terms", "12"});
  const SweepRow row = solve_set(opt, 2);
  ASSERT_EQ(row_status(row), "ok") << row.reason;
  const SweepCells cells = sweep_cells(opt, row);
  ASSERT_EQ(cells.params, std::vector<std::string>{"3"});

  Model model;
  fmpq_set_si(model.params.gam, 3, 1);
  TruncatedRequest request;
  request.order = 12;
  request.terms = 12;
  request.digits = 12;
  Solution sol;
  std::string why;
  ASSERT_EQ(solve_model(sol, model, request, &why), Status::ok) << why;
  const Enclosure e = format_enclosure(sol.U[2], certified_digits(sol.U[2]));
  EXPECT_EQ(cells.value, e.value);
  EXPECT_EQ(cells.radius, e.radius);
  EXPECT_EQ(row.prec, sol.prec);
  EXPECT_EQ(cells.mid, arf_get_d(arb_midref(sol.U[2]), ARF_RND_NEAR));
  EXPECT_TRUE(has_digits(sol.U[2], 12));
}

// A grid runs its last axis fastest; failed sets are rows with a reason.
TEST(SweepSet, GridOrderAndFailures) {
  const SweepRequest opt =
      sweep({"--quantity", "uN0", "--sweep", "gam=-1:1:3", "--sweep", "sig=0:0.004:2", "--order",
             "4", "--terms", "4", "--digits", "8"});
  ASSERT_EQ(sweep_size(opt), 6);
  const struct {
    const char* gam;
    const char* sig;
    const char* status;
    const char* reason;
  } expected[] = {
      {"-1", "0", "outside_domain", "sig must not be zero"},
      {"-1", "0.004", "outside_domain",
       "gam must be positive, so that 1 - phi = gam sig^2/S_bar^2 > 0"},
      {"0", "0", "outside_domain", "sig must not be zero"},
      {"0", "0.004", "outside_domain",
       "gam must be positive, so that 1 - phi = gam sig^2/S_bar^2 > 0"},
      {"1", "0", "outside_domain", "sig must not be zero"},
      {"1", "0.004", "ok", ""},
  };
  for (slong i = 0; i < 6; ++i) {
    const SweepRow row = solve_set(opt, i);
    const SweepCells cells = sweep_cells(opt, row);
    const auto& e = expected[i];
    EXPECT_EQ(cells.params, (std::vector<std::string>{e.gam, e.sig})) << i;
    EXPECT_EQ(row_status(row), e.status) << i;
    EXPECT_EQ(row.reason, e.reason) << i;
    EXPECT_EQ(cells.value.empty(), cells.status != "ok") << i;
  }
}

// Every row but its seconds is the same for any number of threads, and the
// rows come in set order.
TEST(SweepRun, RowsDoNotDependOnTheNumberOfThreads) {
  const SweepRequest opt = sweep({"--sweep", "gam=0:3:7", "--sweep", "sig=0.002:0.006:3", "--order",
                                  "8", "--terms", "8", "--digits", "15", "--quantity", "U2"});
  auto rows_for = [&](int jobs) {
    std::vector<std::string> lines;
    slong expected_index = 0;
    run_sweep(opt, jobs, [&](slong i, SweepRow& row) {
      EXPECT_EQ(i, expected_index++);
      row.seconds = 0;
      lines.push_back(sweep_csv_row(opt, row));
    });
    return lines;
  };
  const std::vector<std::string> serial = rows_for(1);
  ASSERT_EQ(serial.size(), 21u);
  std::vector<std::string> direct;
  for (slong i = 0; i < 21; ++i) {
    SweepRow row = solve_set(opt, i);
    row.seconds = 0;
    direct.push_back(sweep_csv_row(opt, row));
  }
  EXPECT_EQ(serial, direct);
  for (int jobs : {2, 3, 8, 40})
    EXPECT_EQ(rows_for(jobs), serial) << jobs << " jobs";
}

// A failure while a row is handed on ends the sweep cleanly: the threads
// stop taking sets and are joined before the exception leaves run_sweep.
TEST(SweepRun, AnExceptionFromEmitStopsTheSweep) {
  const SweepRequest opt = sweep({"--sweep", "gam=1:3:30", "--quantity", "uN0", "--order", "2",
                                  "--terms", "2", "--digits", "5"});
  slong handed = 0;
  EXPECT_THROW(run_sweep(opt, 4,
                         [&](slong i, SweepRow&) {
                           ++handed;
                           if (i == 2) throw std::runtime_error("stop");
                         }),
               std::runtime_error);
  EXPECT_EQ(handed, 3);
}

// A stop (Ctrl-C in the module) ends a sweep: no set is begun once it is
// set, and a set being solved when it comes ends without a value. Both
// routes, and a stop that comes from emit while sets are running.
TEST(SweepRun, AStopEndsTheSetsAndBeginsNoOther) {
  for (const bool equation : {false, true}) {
    SCOPED_TRACE(equation ? "equation" : "truncated");
    std::vector<std::string> args = {"--sweep", "gam=1:3:40", "--digits", "8"};
    if (equation) {
      args.push_back("--equation");
    } else {
      args.insert(args.end(), {"--quantity", "uN0", "--order", "4", "--terms", "4"});
    }
    SweepRequest request = sweep(args);
    std::atomic<bool> stop{true};
    request.stop = &stop;
    // Set before: nothing is handed on, and a set solved alone stops at once.
    slong emitted = 0;
    EXPECT_FALSE(run_sweep(request, 4, [&](slong, SweepRow&) { ++emitted; }));
    EXPECT_EQ(emitted, 0);
    const SweepRow row = solve_set(request, 0);
    EXPECT_EQ(row.status, Status::timeout);
    EXPECT_EQ(row_status(row), "not_certified");
    stop = false;
    EXPECT_TRUE(run_sweep(request, 2, [](slong, SweepRow&) {}));
  }
}

// The pool of a sweep's threads: a stop that comes while sets are being
// solved lets those finish and be handed on in order, and begins no other.
// Sets from 2 on wait for the stop, which the first row's emit gives, so
// that the threads cannot run through every set before it.
TEST(SweepRun, APoolStoppedBeginsNoFurtherSet) {
  constexpr slong kSets = 40;
  constexpr int kJobs = 2;
  std::atomic<bool> stop{false};
  std::atomic<slong> begun{0};
  std::vector<slong> seen;
  const bool all = run_sets(
      kSets, kJobs, &stop,
      [&](slong k) {
        ++begun;
        const auto start = std::chrono::steady_clock::now();
        while (k >= 2 && !stop &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
          std::this_thread::yield();
        SweepRow row;
        row.prec = k;
        return row;
      },
      [&](slong k, SweepRow& row) {
        EXPECT_EQ(row.prec, k);
        seen.push_back(k);
        stop = true;
      });
  EXPECT_FALSE(all);
  EXPECT_LE(begun.load(), 2 + kJobs);  // sets 0 and 1, and one more on each thread at most
  ASSERT_FALSE(seen.empty());
  EXPECT_LE(static_cast<slong>(seen.size()), begun.load());
  for (std::size_t k = 0; k < seen.size(); ++k)
    EXPECT_EQ(seen[k], static_cast<slong>(k));  // in order, none skipped
}

TEST(SweepRun, EquationRowsDoNotDependOnTheNumberOfThreads) {
  const SweepRequest opt = sweep(
      {"--equation", "--sweep", "bet=0.96:1.02:4", "--sweep", "sig=0:0.004:2", "--digits", "8"});
  auto rows_for = [&](int jobs) {
    std::vector<std::string> lines;
    run_sweep(opt, jobs, [&](slong, SweepRow& row) {
      row.seconds = 0;
      lines.push_back(sweep_csv_row(opt, row));
    });
    return lines;
  };
  const std::vector<std::string> serial = rows_for(1);
  ASSERT_EQ(serial.size(), 8u);
  int contraction = 0, domain = 0, ok = 0;
  for (const std::string& line : serial) {
    contraction += line.find(",not_contraction,") != std::string::npos;
    domain += line.find(",outside_domain,sig must not be zero") != std::string::npos;
    ok += line.find(",ok,") != std::string::npos;
  }
  EXPECT_EQ(domain, 4);
  EXPECT_EQ(contraction, 1);  // bet = 1.02: K3 > 1
  EXPECT_EQ(ok, 3);
  for (int jobs : {3, 8})
    EXPECT_EQ(rows_for(jobs), serial) << jobs << " jobs";
}

TEST(SweepOutput, CsvAndJsonRows) {
  const SweepRequest opt =
      sweep({"--quantity", "uN0", "--sweep", "gam=1:2:2", "--sweep", "sig=0.004:0.004:1", "--order",
             "2", "--terms", "2", "--digits", "5"});
  // [97 +/- 1/16]: two certified digits, the radius rounded up to two.
  const auto ok_row = [] {
    SweepRow ok;
    ok.params.resize(2);
    fmpq_set_si(ok.params[0], 1, 1);
    fmpq_set_si(ok.params[1], 1, 250);
    ok.status = Status::ok;
    arb_set_si(ok.value, 97);
    mag_set_ui_2exp_si(arb_radref(ok.value.get()), 1, -4);
    ok.prec = 128;
    ok.seconds = 0.0125;
    return ok;
  };
  const auto bad_row = [] {
    SweepRow bad;
    bad.params.resize(2);
    fmpq_set_si(bad.params[0], 2, 1);
    fmpq_set_si(bad.params[1], 1, 250);
    bad.status = Status::invalid;
    bad.reason = "lambda must be positive on [-0.25, 0.25]; \"x\"";
    return bad;
  };
  // The model of each row: the swept parameters and the fixed ones, pi and
  // the preset.
  const std::string fixed = "0.9900000095367431640625,1.001574993133544921875,";
  const std::string s_bar = ",0.0570000000298023223876953125,";
  EXPECT_EQ(sweep_csv_header(opt),
            "bet,G,gam,S_bar,sig,pi,model,quantity,value,radius,prec,order,terms,seconds,status,"
            "reason\n");
  EXPECT_EQ(sweep_csv_row(opt, ok_row()),
            fixed + "1" + s_bar + "0.004,single,single,uN0,9.7e+01,6.3e-02,128,2,2,0.013,ok,\n");
  EXPECT_EQ(sweep_csv_row(opt, bad_row()),
            fixed + "2" + s_bar +
                "0.004,single,single,uN0,,,,2,2,0.000,outside_domain,"
                "\"lambda must be positive on [-0.25, 0.25]; \"\"x\"\"\"\n");
  const std::string json = sweep_json(opt, {});
  EXPECT_NE(json.find("\"rows\": []"), std::string::npos) << json;
  const std::string both = sweep_json(opt, [&] {
    std::vector<SweepRow> rows;
    rows.push_back(ok_row());
    rows.push_back(bad_row());
    return rows;
  }());
  for (const char* part : {
           "\"sweep\": [{\"name\": \"gam\", \"from\": \"1\", \"to\": \"2\", \"count\": 2}, "
           "{\"name\": \"sig\", \"from\": \"0.004\", \"to\": \"0.004\", \"count\": 1}]",
           "\"failed\": 1",
           "\"quantity\": \"uN0\"",
           "{\"bet\": \"0.9900000095367431640625\", \"G\": \"1.001574993133544921875\", "
           "\"gam\": \"1\", \"S_bar\": \"0.0570000000298023223876953125\", \"sig\": \"0.004\", "
           "\"pi\": \"single\", \"model\": \"single\", \"value\": \"9.7e+01\", \"radius\": "
           "\"6.3e-02\", \"prec\": 128, \"seconds\": 0.013, \"status\": \"ok\", \"reason\": \"\"}",
           "\"reason\": \"lambda must be positive on [-0.25, 0.25]; \\\"x\\\"\"}",
       }) {
    EXPECT_NE(both.find(part), std::string::npos) << part << "\n" << both;
  }
}

}  // namespace
}  // namespace ccm_exact

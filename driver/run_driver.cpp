#include "driver/run_driver.h"

#include <cfenv>
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "common/extents.h"
#include "common/fatal_error.h"
#include "linsys/solver.h"
#include "linsys/system.h"
#include "model/parameters.h"
#include "model/tables.h"
#include "report/records.h"
#include "save/save_dialog.h"

namespace ccm {
namespace {

constexpr float kLowerBound = -0.25f;  // printed interval bounds
constexpr float kUpperBound = 0.25f;
constexpr int kNoMemoryStatus = 2;  // exit status when the memory cannot be had

void write_rule() {
  write_record(Record().skip(1).repeat(70, "-"));
}

void write_double_rule() {
  write_record(Record().skip(1).skip(17).text("   ============================"));
}

// One labelled parameter of a values record: the blanks before its label,
// the label, and the value in a fixed field of width 8 with 5 decimals.
struct Labelled {
  int gap;
  std::string_view label;
  double value;
};

// A values record: a leading blank, then the labelled values in order.
void write_values(std::initializer_list<Labelled> values) {
  Record record;
  record.skip(1);
  for (const Labelled& v : values)
    record.skip(v.gap).text(v.label).fixed(v.value, 8, 5);
  write_record(record);
}

// A step message: two blanks before a one-digit number, one before two digits.
void announce(std::string_view message) {
  write_record(Record().skip(message[1] == '.' ? 2 : 1).text(message));
}

// Says nothing: the steps of compute_coefficients.
void quiet(std::string_view) {}

// Runs the eleven computation steps, each right after its message (said by
// `say`).
void compute_steps(const Steps& steps, void (*say)(std::string_view)) {
  say("1. The binomial coefficients are calculated.");
  BINOMIAL_TABLE();
  say("2. The derivatives of the lambda function are calculated.");
  LAMBDA_DERIVATIVES();
  say("3. The derivatives of the powers of lambda are calculated.");
  LAMBDA_POWERS();
  say("4. The derivatives of the inverses of the powers of lambda are calculated.");
  INVERSE_LAMBDA_POWERS();
  say("5. The derivatives of the psi function are calculated.");
  PSI_DERIVATIVES();
  say("6. The derivatives of the powers of the psi function are calculated.");
  PSI_POWERS();
  say("7. The array b[s,t,l] is calculated.");
  steps.array_b();
  say("8. The powers of r are calculated.");
  POWERS_OF_R();
  say("9. The coefficient matrix is constructed.");
  steps.coefficient_matrix();
  say("10. The constants of the system are calculated.");
  SYSTEM_CONSTANTS();
  say("11. The linear system is solved.");
  LINEARSOLVER(kUnknowns, A.span(), F.span(), U.span());
}

// Writes the result report: parameters, derived values and the table of U.
void write_report() {
  write_rule();
  write_record(Record().skip(1).skip(30).text("Results"));
  write_free({});
  write_record(Record().skip(1).text("Basic Parameters:"));
  write_values(
      {{3, "bet=", bet}, {3, "G=", G}, {3, "gam=", gam}, {3, "S_bar=", S_bar}, {3, "sig=", sig}});
  write_free({});
  write_record(Record().skip(1).text("Derived Parameters:"));
  write_values({{3, "c=", c}, {5, "phi=", phi}});
  write_values({{3, "K0=", K0}, {4, "K1=", K1}, {4, "K2=", K2}, {4, "K3=", K3}});
  write_free({});
  write_rule();
  write_record(Record()
                   .skip(1)
                   .skip(8)
                   .text("The Coefficients of")
                   .integer(kOrder, 4)
                   .text("-th Order Taylor")
                   .text(" Polynomial in"));
  write_record(Record()
                   .skip(1)
                   .skip(25)
                   .fixed(static_cast<double>(kLowerBound), 6, 4)
                   .text("< x <")
                   .fixed(static_cast<double>(kUpperBound), 6, 4));
  write_free({});
  write_record(Record().skip(1).skip(17).text("   Order        Coefficient    "));
  write_double_rule();
  for (int k = 0; k <= kOrder; ++k)
    write_record(
        Record().skip(1).skip(17).skip(2).integer(k, 4).skip(8).exponent(U(k + 1), 16, 10));
  write_double_rule();
}

}  // namespace

void CLRSCN(int n) {
  const int count = n;
  for (int i = 1; i <= count; ++i)
    write_free({});
}

bool compute_coefficients(const Steps& steps) {
  std::fesetround(FE_TONEAREST);
  if (!steps.obtain_memory()) return false;
  SET_PARAMETERS();
  compute_steps(steps, quiet);
  return true;
}

int RUN(const Steps& steps) {
  ActiveRoutine active("RUN");
  std::fesetround(FE_TONEAREST);
  // All the memory of the computation, before the first line: without it the
  // run ends here with one line and no partial output.
  if (!steps.obtain_memory()) {
    std::fputs("cc_model: not enough memory for the computation\n", stderr);
    return kNoMemoryStatus;
  }
  CLRSCN(2);
  write_record(Record().skip(1).skip(15).text("The Numerical Solutions of the CC-Model"));
  write_rule();
  SET_PARAMETERS();
  write_free({});
  compute_steps(steps, announce);
  CLRSCN(3);
  write_report();
  write_free({});
  SAVE_DIALOG();
  write_free({});
  write_record(Record().skip(1).skip(30).text("Finished!"));
  CLRSCN(2);
  return 0;
}

}  // namespace ccm

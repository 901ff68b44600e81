// The certified solution of the model's linear system, at a precision raised
// until every coefficient has the digits asked for.
#pragma once

#include <string>

#include "exact/proof/ball.h"
#include "exact/proof/model.h"
#include "exact/proof/progress.h"

namespace ccm_exact {

// Solves A U = F in ball arithmetic (preconditioned, with a certified
// inverse). Returns false when the solve cannot certify at this precision.
//   A = [K3 - 1], F = [-1]: U = [1 / (1 - K3)]
bool solve_system(BallVec& U, const ArbMat& A, const ArbMat& F, slong prec);

// True when x is exactly zero or its radius is at most 10^-(D+1) times the
// least magnitude in the ball, so that its midpoint rounded to D significant
// digits is within 0.6 units of the last digit of every value in the ball.
//   has_digits(1.2345 +/- 1e-6, 4) == true, (…, 5) == false
bool has_digits(arb_srcptr x, slong D);

// The largest D <= kExactDigits for which has_digits(x, D) holds; 0 if none
// or x is zero. A nonzero ball of radius 0 counts as kExactDigits.
constexpr slong kExactDigits = 3000;
slong certified_digits(arb_srcptr x);

// The truncated model of order N with the series terms m = 0..M, solved.
struct Solution {
  Scalars sc;
  BallVec U;
  slong prec = 0;    // the precision that certified U
  slong terms = 0;   // the series terms m = 0..terms of the system
  slong digits = 0;  // the digits asked for, which every U(k+1) has
};

// The first precision tried for D digits at order N: the bits of D + 1
// digits, 64 more and N more for what the sums and the solve lose (about
// 42 + 0.83 N bits, measured from order 30 to 200), rounded up to whole
// 64-bit words, at least 128.
//   first_precision(20, 50) == 192, first_precision(1000, 50) == 3456
slong first_precision(slong D, slong N);

// The precision after an attempt at prec whose worst coefficient had `got`
// bits of relative accuracy where `need` were needed: the shortfall and 32
// bits more, at least one word more and at most four times prec, rounded up
// to whole words; twice prec when nothing was measured (got < 0).
//   next_precision(192, 90, 70) == 256, next_precision(192, 40, -1) == 384
slong next_precision(slong prec, slong need, slong got);

// The default cap on the working precision, and its limits for --max-bits.
constexpr slong kMaxPrecision = 8192;
constexpr slong kMaxBitsLow = 128;
constexpr slong kMaxBitsHigh = 1 << 20;

// The number of series terms M that order N needs when none is given: 80
// up to order 50, 160 up to 100, 200 above (measured: 80 suffice for 50,
// 160 for 70 and 100, 200 for 150).
//   default_terms(50) == 80, default_terms(100) == 160
slong default_terms(slong N);

// What to solve the truncated system for: order N, the series terms
// m = 0..M (default_terms(N) when M < 0), D digits of every coefficient, the
// cap on the working precision, the deadline, and whom to tell what it does.
struct TruncatedRequest {
  slong order = 50;
  slong terms = -1;  // -1: default_terms(order)
  slong digits = 20;
  slong max_bits = kMaxPrecision;
  Deadline deadline;
  Progress* progress = nullptr;
};

// The series terms of a request: its own, or default_terms(order).
//   terms_of({.order = 100}) == 160
slong terms_of(const TruncatedRequest& request);

// Solves at first_precision(D, N) bits, then at next_precision(...), up to
// max_bits (the last try is at max_bits itself), until every U(k+1) has D
// digits. Returns ok; invalid with *why for parameters outside the model's
// domain; capped with *why when the cap is reached (saying how many digits
// the last attempt certified); timeout with *why (the attempt, precision and
// part) when the deadline is reached, looked at before each attempt and each
// term of the matrix.
//   Solution sol; solve_model(sol, Model(), TruncatedRequest(), &why) == Status::ok
Status solve_model(Solution& out, const Model& model, const TruncatedRequest& request,
                   std::string* why);

}  // namespace ccm_exact

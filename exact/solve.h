// The certified solution of the model's linear system, at a precision raised
// until every coefficient has the digits asked for.
#pragma once

#include <string>

#include "exact/ball.h"
#include "exact/model.h"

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
  slong prec = 0;  // the precision that certified U
};

// The first precision tried for D digits: the bits of D + 1 digits and 64
// more for what the sums and the solve lose, rounded up to whole 64-bit
// words, at least 128.
//   first_precision(20) == 192
slong first_precision(slong D);
constexpr slong kMaxPrecision = 8192;

// Solves at first_precision(D) bits, doubling up to kMaxPrecision (the last
// try is at kMaxPrecision itself), until every U(k+1) has D digits. Returns ok; invalid with *why
// for parameters outside the model's domain; retry with *why when the cap is reached.
Status solve_model(Solution& out, const Parameters& p, Pi pi, slong N, slong M, slong D,
                   std::string* why);

}  // namespace ccm_exact

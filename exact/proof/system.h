// The linear system A U = F of the truncated model in ball arithmetic: row i
// is the equation for the coefficient of x^i, column j multiplies U(j+1).
#pragma once

#include <functional>

#include "exact/proof/ball.h"
#include "exact/proof/model.h"

namespace ccm_exact {

// The weight of b[s, 2m+1, i] in column j of A, for s = 0..2m+1 (rows) and
// j = 0..n-1 (columns), without the factor K3 / (2^m m! sqrt(2 pi)): the
// inside integral and the tails of series term m folded into one number,
//   w = -2j (-1)^(m+j) C(2m,s) 4^-k / (k (2m+1-s)),  k = 2m+1+j-s,  s <= 2m,
//   w = 2 (-1)^m 4^-j / (2m+1) for s = 2m+1 and odd j,
// and 0 unless s and j have the same parity. Column j = 0 is zero.
void term_weights(ArbMat& out, slong m, slong prec);

// The (N+1) x (N+1) coefficient matrix for the series terms m = 0..M:
//   A(i,j) = sum_m K3/(2^m m! sqrt(2 pi)) sum_s w(j,m,s) b[s,2m+1,i]
//            + (K3 r^j if i = 0 and j even) - (1 if i = j).
// on_term(m), when given, is called as term m begins and, at high orders,
// between parts of it; on_power() before each power of the series that the
// terms are made of (series_powers). When either returns false the matrix
// is left unfinished and coefficient_matrix returns false.
//   N = 0, M = 0: A = [K3 - 1]
bool coefficient_matrix(ArbMat& out, const Scalars& sc, slong M, slong prec,
                        const std::function<bool(slong)>& on_term = {},
                        const std::function<bool()>& on_power = {});

// The right-hand side, an (N+1) x 1 matrix: F(i) = -(-gam)^i / i!.
//   gam = 2: F = -1, 2, -2, 4/3, -2/3, ...
void system_constants(ArbMat& out, const Scalars& sc, slong prec);

}  // namespace ccm_exact

// The run from start to end: banner, parameters, the eleven computation
// steps with their messages, the result report, the save dialog, the close.
#pragma once

#include "driver/steps.h"

namespace ccm {

// Writes max(n, 0) blank lines (each one blank, then CR LF).
void CLRSCN(int n);

// The whole program with the given memory and steps 7 and 9; returns its
// exit status: 0, or 2 when the memory of the computation cannot be had (one
// line on standard error, nothing on standard output).
//   int main() { return ccm::RUN(ccm::fast_steps()); }
int RUN(const Steps& steps);

// The computation of a run without a line of output: the parameters and the
// eleven steps. U then holds the 51 coefficients that RUN prints, bit for
// bit. Returns false when the memory cannot be had.
//   if (ccm::compute_coefficients(ccm::fast_steps())) first = ccm::U(1);  // 84.88223934...
bool compute_coefficients(const Steps& steps);

}  // namespace ccm

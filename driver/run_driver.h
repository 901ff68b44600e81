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

}  // namespace ccm

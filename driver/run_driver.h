// The run from start to end: banner, parameters, the eleven computation
// steps with their messages, the result report, the save dialog, the close.
#pragma once

namespace ccm {

// Writes max(n, 0) blank lines (each one blank, then CR LF).
void CLRSCN(int n);

// The whole program; returns its exit status (0).
int RUN();

}  // namespace ccm

// The five built-in model parameters and the seven scalars derived from them.
// All are set once by SET_PARAMETERS() and read-only afterwards.
#pragma once

namespace ccm {

// Basic parameters: single-precision constants widened exactly to double.
extern double bet, G, gam, S_bar, sig;
// Derived parameters and constants.
extern double phi, c, K0, K1, K2, K3;
// Single-precision pi, 3.1415927410125732.
extern double pi;

// Sets all twelve scalars, in a fixed order of operations.
//   afterwards K3 == 0.9884455971104492 (bit pattern 0x3FEFA158A92EDDC5)
void SET_PARAMETERS();

}  // namespace ccm

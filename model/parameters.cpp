/*
 * Widens the single-precision constants to double, then derives the remaining scalars from them,
 * each step reading globals set earlier in the same call.
 */
#include "model/parameters.h"

#include <cmath>
#include <cstdint>

namespace ccm {

double bet, G, gam, S_bar, sig;
double phi, c, K0, K1, K2, K3;
double pi;

void SET_PARAMETERS() {
  bet = single_value(kBetBits);
  G = single_value(kGBits);
  gam = single_value(kGamBits);
  S_bar = single_value(kSBarBits);
  sig = single_value(kSigBits);
  const double k2_numerator = single_value(kK2NumeratorBits);
  const double sqrt12 = single_value(kSqrt12Bits);

  // Each statement is one rounded operation, in this order.
  double s2 = sig * sig;
  double g = gam * s2;
  double b2 = S_bar * S_bar;
  phi = 1 - g / b2;

  // Mathematically sig / S_bar, about 0.076, but 1 - phi carries phi's rounding, so simplifying
  // could change the bits.
  c = std::sqrt((1 - phi) / gam);

  // With gam = 2, e is -1 and p is 1 / G.
  double e = 1 - gam;
  double p = std::pow(G, e);
  K0 = bet * p;

  double t = (gam * sig) / S_bar;
  K1 = t * t;

  double d = sig * sqrt12;
  K2 = k2_numerator / d;

  double u = sig * (K2 - gam);
  double v = u * u;
  double a = v * 0.5;
  K3 = std::exp(a) * K0;

  pi = single_value(kPiBits);
}

}  // namespace ccm

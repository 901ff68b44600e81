#include "model/parameters.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace ccm {

double bet, G, gam, S_bar, sig;
double phi, c, K0, K1, K2, K3;
double pi;

namespace {
// The program's constants are single-precision numbers; their bit patterns,
// not decimal texts, fix the values used.
double single(std::uint32_t bits) {
  return static_cast<double>(std::bit_cast<float>(bits));
}
}  // namespace

void SET_PARAMETERS() {
  bet = single(0x3F7D70A4);                        // 0.99
  G = single(0x3F80339C);                          // 1.001575
  gam = single(0x40000000);                        // 2.0
  S_bar = single(0x3D6978D5);                      // 0.057
  sig = single(0x3B8DE3BD);                        // 0.004330127
  const double k2_numerator = single(0x3CB78035);  // 0.022400001
  const double sqrt12 = single(0x405DB3D7);        // 3.4641016

  // Each statement is one rounded operation, in this order.
  double s2 = sig * sig;
  double g = gam * s2;
  double b2 = S_bar * S_bar;
  phi = 1 - g / b2;

  c = std::sqrt((1 - phi) / gam);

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

  pi = single(0x40490FDB);  // 3.1415927
}

}  // namespace ccm

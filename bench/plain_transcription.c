/* The whole computation of cc_model as a plain transcription in C of its
   straightforward loops (steps 1 to 11, entry by entry, every operation in
   the program's order), with no report and no dialog: a measure of what the
   straightforward steps cost when written as simply as they can be. Prints
   U(1)..U(51) as hexadecimal doubles, one a line, which must be the bits the
   program computes. Not installed.
     ./build/bench/cc_model_plain | head -1   ->  0x1.5382...p+6 (U(1) = 84.88...) */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define ORDER 50           /* the order of the polynomial */
#define N (ORDER + 1)      /* unknowns */
#define LAST_TERM 80       /* series terms m = 0..80 */
#define INV_POWERS 162     /* lambda^-p, p = 0..161 */
#define PSI_POWERS 212     /* psi^p, p = 0..211 */
#define BINOMIAL_ROWS 212  /* rows 0..211 */

static double bi_coeff[BINOMIAL_ROWS * (BINOMIAL_ROWS + 1) / 2];
static double lam[N], psi[N];
static double lamk[N][INV_POWERS], inv_lamk[N][INV_POWERS], psik[N][PSI_POWERS];
static double b[INV_POWERS][N][PSI_POWERS]; /* b[t][l][s], s fastest */
static double rk[PSI_POWERS];
static double a[N][N]; /* a[j][i]: column j */
static double f[N], u[N];

static double single_value(unsigned bits) {
  float x;
  memcpy(&x, &bits, sizeof x);
  return (double)x;
}

static double binom(int n, int k) {
  return bi_coeff[n * (n + 1) / 2 + k];
}

static int parity(int n) {
  return n - 2 * (n / 2) == 0 ? 0 : 1;
}

/* The integer power by binary exponentiation in the x87 format (long double
   on x86-64), rounded to double once. */
static double ipow(double x, int p) {
  long double r = 1, q = (long double)x;
  for (;;) {
    if (p & 1) r = r * q;
    p >>= 1;
    if (p == 0) break;
    q = q * q;
  }
  return (double)r;
}

int main(void) {
  /* The parameters: single-precision constants widened, one rounding each. */
  const double bet = single_value(0x3F7D70A4u), G = single_value(0x3F80339Cu);
  const double gam = single_value(0x40000000u), S_bar = single_value(0x3D6978D5u);
  const double sig = single_value(0x3B8DE3BDu), k2_numerator = single_value(0x3CB78035u);
  const double sqrt12 = single_value(0x405DB3D7u), pi = single_value(0x40490FDBu);
  const double s2 = sig * sig, g = gam * s2, b2 = S_bar * S_bar;
  const double phi = 1 - g / b2;
  const double c = sqrt((1 - phi) / gam);
  const double K0 = bet * pow(G, 1 - gam);
  const double K2 = k2_numerator / (sig * sqrt12);
  const double uu = sig * (K2 - gam);
  const double K3 = exp((uu * uu) * 0.5) * K0;

  /* Step 1. */
  bi_coeff[0] = bi_coeff[1] = bi_coeff[2] = 1;
  for (int n = 2; n < BINOMIAL_ROWS; ++n) {
    const int row = n * (n + 1) / 2, above = (n - 1) * n / 2;
    bi_coeff[row] = 1;
    for (int k = 1; k <= n - 1; ++k)
      bi_coeff[row + k] = bi_coeff[above + k - 1] + bi_coeff[above + k];
    bi_coeff[row + n] = 1;
  }
  /* Step 2. */
  lam[0] = c - sig;
  lam[1] = -c;
  for (int k = 2; k <= ORDER; ++k)
    lam[k] = (double)(2 * k - 3) * lam[k - 1];
  /* Step 3. */
  lamk[0][0] = 1;
  for (int k = 0; k <= ORDER; ++k)
    lamk[k][1] = lam[k];
  for (int p = 2; p < INV_POWERS; ++p) {
    lamk[0][p] = ipow(lam[0], p);
    for (int k = 1; k <= ORDER; ++k) {
      lamk[k][p] = 0;
      for (int j = 0; j <= k; ++j)
        lamk[k][p] = (binom(k, j) * lamk[j][p - 1]) * lam[k - j] + lamk[k][p];
    }
  }
  /* Step 4. */
  for (int p = 0; p < INV_POWERS; ++p) {
    inv_lamk[0][p] = 1 / lamk[0][p];
    for (int k = 1; k <= ORDER; ++k) {
      inv_lamk[k][p] = 0;
      for (int j = 0; j <= k - 1; ++j)
        inv_lamk[k][p] = (binom(k, j) * inv_lamk[j][p]) * lamk[k - j][p] + inv_lamk[k][p];
      inv_lamk[k][p] = -(inv_lamk[k][p] / lamk[0][p]);
    }
  }
  /* Step 5. */
  psi[0] = (sig * (K2 - gam)) * (c - sig);
  psi[1] = phi - (sig * (K2 - gam)) * c;
  psi[2] = -((sig * (K2 - gam)) * c);
  for (int k = 3; k <= ORDER; ++k)
    psi[k] = (double)(2 * k - 3) * psi[k - 1];
  /* Step 6. */
  psik[0][0] = 1;
  for (int k = 0; k <= ORDER; ++k)
    psik[k][1] = psi[k];
  for (int p = 2; p < PSI_POWERS; ++p) {
    psik[0][p] = ipow(psi[0], p);
    for (int k = 1; k <= ORDER; ++k) {
      psik[k][p] = 0;
      for (int j = 0; j <= k; ++j)
        psik[k][p] = (binom(k, j) * psik[j][p - 1]) * psi[k - j] + psik[k][p];
    }
  }
  /* Step 7. */
  for (int s = 0; s < PSI_POWERS; ++s)
    for (int t = 0; t < INV_POWERS; ++t)
      for (int l = 0; l <= ORDER; ++l) {
        double fact = 1, sum = 0;
        for (int d = 0; d <= l; ++d) {
          sum = ((bi_coeff[l * (l + 1) / 2 + d] * psik[d][s]) * inv_lamk[l - d][t]) + sum;
          if (d > 0) fact = fact * (double)d;
        }
        b[t][l][s] = sum / fact;
      }
  /* Step 8. */
  rk[0] = 1;
  for (int k = 1; k < PSI_POWERS; ++k)
    rk[k] = rk[k - 1] * 0.25;
  /* Step 9. */
  for (int i = 0; i <= ORDER; ++i)
    for (int j = 0; j <= ORDER; ++j) {
      a[j][i] = 0;
      double pow2 = 1, fact = 1;
      for (int m = 0; m <= LAST_TERM; ++m) {
        if (m > 0) {
          pow2 = pow2 + pow2;
          fact = fact * (double)m;
        }
        double total = 0;
        for (int n = 0; n <= j; ++n)
          for (int k = 0; k <= 2 * m + n + 1; ++k) {
            const int par1 = parity(m + n), par2 = parity(n + k + m + 1);
            if (par1 != par2) continue;
            double term = binom(j, n);
            term = term * binom(2 * m + n + 1, k);
            const double h = (par2 ? -1.0 : 1.0) + (par1 ? -1.0 : 1.0);
            term = ((term * h) * rk[k]) / (double)(2 * m + n + 1);
            total = (term * b[2 * m + 1][i][2 * m + j - k + 1]) + total;
          }
        for (int n = 0; n <= 2 * m + 1; ++n) {
          const int par1 = parity(m + n), par2 = parity(j + m + 1);
          if (par1 != par2) continue;
          double term = binom(2 * m + 1, n);
          const double h = (par2 ? -1.0 : 1.0) + (par1 ? -1.0 : 1.0);
          term = ((term * h) * rk[n + j]) / (double)(2 * m + 1);
          total = (term * b[2 * m + 1][i][2 * m + 1 - n]) + total;
        }
        const double sqrt2pi = sqrt(pi + pi);
        total = (total * K3) / ((pow2 * sqrt2pi) * fact);
        a[j][i] = a[j][i] + total;
      }
      if (i == 0 && parity(j) == 0) a[j][0] = (K3 * rk[j]) + a[j][0];
      if (i == j) a[i][i] = a[i][i] - 1;
    }
  /* Step 10. */
  double fact = 1, gpow = 1, sgn = 1;
  for (int i = 0; i <= ORDER; ++i) {
    if (i > 0) {
      fact = fact * (double)i;
      gpow = gpow * gam;
      sgn = -sgn;
    }
    f[i] = -((sgn * gpow) / fact);
  }
  /* Step 11. Gaussian elimination with partial pivoting on the augmented
     matrix, row by row. */
  static double w[N][N + 1];
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j)
      w[i][j] = a[j][i];
    w[i][N] = f[i];
  }
  for (int i = 0; i < N - 1; ++i) {
    int p = i;
    double v = w[i][i];
    for (int j = i + 1; j < N; ++j)
      if (fabs(v) < fabs(w[j][i])) {
        p = j;
        v = w[j][i];
      }
    if (v == 0) return 1;
    if (p != i)
      for (int k = i; k <= N; ++k) {
        const double x = w[i][k];
        w[i][k] = w[p][k];
        w[p][k] = x;
      }
    for (int j = i + 1; j < N; ++j) {
      const double m = w[j][i] / w[i][i];
      w[j][i] = 0;
      for (int k = i + 1; k <= N; ++k)
        w[j][k] = w[j][k] - m * w[i][k];
    }
  }
  if (w[N - 1][N - 1] == 0) return 1;
  u[N - 1] = w[N - 1][N] / w[N - 1][N - 1];
  for (int i = N - 2; i >= 0; --i) {
    u[i] = w[i][N];
    for (int j = i + 1; j < N; ++j)
      u[i] = u[i] - w[i][j] * u[j];
    u[i] = u[i] / w[i][i];
  }
  for (int i = 0; i < N; ++i)
    printf("%a\n", u[i]);
  return 0;
}

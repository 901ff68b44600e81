// Owners of FLINT's and Arb's types: each object is initialised when it is
// made and cleared when it goes; copies are explicit (set), never silent.
#pragma once

#include <acb.h>
#include <arb.h>
#include <arb_mat.h>
#include <arb_poly.h>
#include <flint/fmpq.h>
#include <flint/fmpz.h>

#include <cstddef>
#include <utility>

namespace ccm_exact {

// The init, clear and swap of one of FLINT's or Arb's types.
template <class T>
struct Lifetime;
template <>
struct Lifetime<arb_struct> {
  static void init(arb_struct* x) { arb_init(x); }
  static void clear(arb_struct* x) { arb_clear(x); }
  static void swap(arb_struct* x, arb_struct* y) { arb_swap(x, y); }
};
template <>
struct Lifetime<acb_struct> {
  static void init(acb_struct* x) { acb_init(x); }
  static void clear(acb_struct* x) { acb_clear(x); }
  static void swap(acb_struct* x, acb_struct* y) { acb_swap(x, y); }
};
template <>
struct Lifetime<arf_struct> {
  static void init(arf_struct* x) { arf_init(x); }
  static void clear(arf_struct* x) { arf_clear(x); }
  static void swap(arf_struct* x, arf_struct* y) { arf_swap(x, y); }
};
template <>
struct Lifetime<mag_struct> {
  static void init(mag_struct* x) { mag_init(x); }
  static void clear(mag_struct* x) { mag_clear(x); }
  static void swap(mag_struct* x, mag_struct* y) { mag_swap(x, y); }
};
template <>
struct Lifetime<fmpz> {
  static void init(fmpz* x) { fmpz_init(x); }
  static void clear(fmpz* x) { fmpz_clear(x); }
  static void swap(fmpz* x, fmpz* y) { fmpz_swap(x, y); }
};
template <>
struct Lifetime<fmpq> {
  static void init(fmpq* x) { fmpq_init(x); }
  static void clear(fmpq* x) { fmpq_clear(x); }
  static void swap(fmpq* x, fmpq* y) { fmpq_swap(x, y); }
};
template <>
struct Lifetime<arb_poly_struct> {
  static void init(arb_poly_struct* x) { arb_poly_init(x); }
  static void clear(arb_poly_struct* x) { arb_poly_clear(x); }
  static void swap(arb_poly_struct* x, arb_poly_struct* y) { arb_poly_swap(x, y); }
};

// An owner of one FLINT or Arb object: initialised when it is made, cleared
// when it goes; moves swap, copies are explicit (fmpz_set, arb_set, ...).
//   Ball x; arb_set_ui(x, 3);   // x converts to arb_ptr
template <class T>
class Owned {
 public:
  Owned() { Lifetime<T>::init(v_); }
  ~Owned() { Lifetime<T>::clear(v_); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept {
    Lifetime<T>::init(v_);
    Lifetime<T>::swap(v_, other.v_);
  }
  Owned& operator=(Owned&& other) noexcept {
    Lifetime<T>::swap(v_, other.v_);
    return *this;
  }

  T* get() { return v_; }
  const T* get() const { return v_; }
  operator T*() { return v_; }
  operator const T*() const { return v_; }

 private:
  T v_[1];
};

// One real ball [mid +/- rad], initially exactly zero.
using Ball = Owned<arb_struct>;
// One complex ball, initially exactly zero.
using ComplexBall = Owned<acb_struct>;
// An arbitrary-precision binary floating-point number (a ball's midpoint),
// initially zero.
using Float = Owned<arf_struct>;
// An upper bound with a 30-bit mantissa (a ball's radius), initially zero.
using Magnitude = Owned<mag_struct>;
// An exact integer, initially zero.
using Integer = Owned<fmpz>;
// An exact rational number, initially zero.
using Rational = Owned<fmpq>;
// A power series or polynomial with ball coefficients, initially zero.
using ArbPoly = Owned<arb_poly_struct>;

// out = an exact upper bound on |x| or |z|, as a ball of radius 0 (out may
// be x).
//   [-2 +/- 0.5] -> [2.5 +/- 0], rounded up to a 30-bit mantissa
inline void abs_upper(arb_ptr out, arb_srcptr x) {
  Magnitude t;
  arb_get_mag(t, x);
  arf_set_mag(arb_midref(out), t);
  mag_zero(arb_radref(out));
}
inline void abs_upper(arb_ptr out, acb_srcptr z) {
  Magnitude t;
  acb_get_mag(t, z);
  arf_set_mag(arb_midref(out), t);
  mag_zero(arb_radref(out));
}

// out = an exact lower bound on |x|, 0 when x holds 0, as a ball of radius 0
// (out may be x).
//   [-2 +/- 0.5] -> [1.5 +/- 0], rounded down
inline void abs_lower(arb_ptr out, arb_srcptr x) {
  Magnitude t;
  arb_get_mag_lower(t, x);
  arf_set_mag(arb_midref(out), t);
  mag_zero(arb_radref(out));
}

// out = max |p - u| over the ball u, exactly: |p - mid| + rad.
//   p = 1, u = [1.5 +/- 0.25] -> 3/4
inline void farthest_distance(fmpq* out, const fmpq* p, arb_srcptr u) {
  Rational mid, rad;
  arf_get_fmpq(mid, arb_midref(u));
  Float r;
  arf_set_mag(r, arb_radref(u));
  arf_get_fmpq(rad, r);
  fmpq_sub(out, p, mid);
  fmpq_abs(out, out);
  fmpq_add(out, out, rad);
}

// A vector of n balls, all initialised to zero.
class BallVec {
 public:
  explicit BallVec(slong n = 0) : n_(n), v_(n > 0 ? _arb_vec_init(n) : nullptr) {}
  ~BallVec() {
    if (v_ != nullptr) _arb_vec_clear(v_, n_);
  }
  BallVec(const BallVec&) = delete;
  BallVec& operator=(const BallVec&) = delete;
  BallVec(BallVec&& other) noexcept : n_(other.n_), v_(other.v_) {
    other.n_ = 0;
    other.v_ = nullptr;
  }
  BallVec& operator=(BallVec&& other) noexcept {
    std::swap(n_, other.n_);
    std::swap(v_, other.v_);
    return *this;
  }

  slong size() const { return n_; }
  arb_ptr data() { return v_; }
  arb_srcptr data() const { return v_; }
  arb_ptr operator[](slong i) { return v_ + i; }
  arb_srcptr operator[](slong i) const { return v_ + i; }

 private:
  slong n_;
  arb_ptr v_;
};

// A rows x cols matrix of balls, initially zero.
class ArbMat {
 public:
  ArbMat(slong rows, slong cols) { arb_mat_init(v_, rows, cols); }
  ~ArbMat() { arb_mat_clear(v_); }
  ArbMat(const ArbMat&) = delete;
  ArbMat& operator=(const ArbMat&) = delete;

  slong rows() const { return arb_mat_nrows(v_); }
  slong cols() const { return arb_mat_ncols(v_); }
  arb_ptr at(slong i, slong j) { return arb_mat_entry(v_, i, j); }
  arb_srcptr at(slong i, slong j) const { return arb_mat_entry(v_, i, j); }
  arb_mat_struct* get() { return v_; }
  const arb_mat_struct* get() const { return v_; }
  operator arb_mat_struct*() { return v_; }
  operator const arb_mat_struct*() const { return v_; }

 private:
  arb_mat_t v_;
};

// A window onto rows r0..r1-1 and columns c0..c1-1 of a matrix: its entries
// are the matrix's own, for routines that take a whole matrix.
//   ArbMatWindow top(A, 0, 0, 2, A.cols());  // the first two rows of A
class ArbMatWindow {
 public:
  ArbMatWindow(const ArbMat& m, slong r0, slong c0, slong r1, slong c1) {
    arb_mat_window_init(v_, m.get(), r0, c0, r1, c1);
  }
  ~ArbMatWindow() { arb_mat_window_clear(v_); }
  ArbMatWindow(const ArbMatWindow&) = delete;
  ArbMatWindow& operator=(const ArbMatWindow&) = delete;

  arb_mat_struct* get() { return v_; }
  const arb_mat_struct* get() const { return v_; }
  operator arb_mat_struct*() { return v_; }
  operator const arb_mat_struct*() const { return v_; }

 private:
  arb_mat_t v_;
};

}  // namespace ccm_exact

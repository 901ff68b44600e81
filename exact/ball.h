// Owners of Arb's ball types: each object is initialised when it is made and
// cleared when it goes; copies are explicit (set), never silent.
#pragma once

#include <arb.h>
#include <arb_mat.h>
#include <arb_poly.h>
#include <flint/fmpq.h>

#include <cstddef>
#include <utility>

namespace ccm_exact {

// One real ball [mid +/- rad].
class Ball {
 public:
  Ball() { arb_init(v_); }
  ~Ball() { arb_clear(v_); }
  Ball(const Ball&) = delete;
  Ball& operator=(const Ball&) = delete;
  Ball(Ball&& other) noexcept {
    arb_init(v_);
    arb_swap(v_, other.v_);
  }
  Ball& operator=(Ball&& other) noexcept {
    arb_swap(v_, other.v_);
    return *this;
  }

  arb_ptr get() { return v_; }
  arb_srcptr get() const { return v_; }
  operator arb_ptr() { return v_; }
  operator arb_srcptr() const { return v_; }

 private:
  arb_t v_;
};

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

// A power series or polynomial with ball coefficients, initially zero.
class ArbPoly {
 public:
  ArbPoly() { arb_poly_init(v_); }
  ~ArbPoly() { arb_poly_clear(v_); }
  ArbPoly(const ArbPoly&) = delete;
  ArbPoly& operator=(const ArbPoly&) = delete;
  ArbPoly(ArbPoly&& other) noexcept {
    arb_poly_init(v_);
    arb_poly_swap(v_, other.v_);
  }
  ArbPoly& operator=(ArbPoly&& other) noexcept {
    arb_poly_swap(v_, other.v_);
    return *this;
  }

  arb_poly_struct* get() { return v_; }
  const arb_poly_struct* get() const { return v_; }
  operator arb_poly_struct*() { return v_; }
  operator const arb_poly_struct*() const { return v_; }

 private:
  arb_poly_t v_;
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

// An exact rational number, initially zero.
class Rational {
 public:
  Rational() { fmpq_init(v_); }
  ~Rational() { fmpq_clear(v_); }
  Rational(const Rational&) = delete;
  Rational& operator=(const Rational&) = delete;
  Rational(Rational&& other) noexcept {
    fmpq_init(v_);
    fmpq_swap(v_, other.v_);
  }
  Rational& operator=(Rational&& other) noexcept {
    fmpq_swap(v_, other.v_);
    return *this;
  }

  fmpq* get() { return v_; }
  const fmpq* get() const { return v_; }
  operator fmpq*() { return v_; }
  operator const fmpq*() const { return v_; }

 private:
  fmpq_t v_;
};

}  // namespace ccm_exact

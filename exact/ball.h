// Owners of Arb's ball types: each object is initialised when it is made and
// cleared when it goes; copies are explicit (set), never silent.
#pragma once

#include <arb.h>

#include <cstddef>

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

}  // namespace ccm_exact

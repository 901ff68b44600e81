// The memory and steps 7 and 9 of a run, in one of two forms that give the
// same output byte for byte: the fast steps of cc_model, and the
// straightforward ones over the whole table of b, for comparing whole runs.
#pragma once

namespace ccm {

struct Steps {
  bool (*obtain_memory)();       // all the memory of the computation; false when it cannot be had
  void (*array_b)();             // step 7
  void (*coefficient_matrix)();  // step 9
};

// B and the working tables in one mapping, ARRAY_B(), COEFFICIENT_MATRIX().
//   return RUN(fast_steps());
const Steps& fast_steps();

// The whole table of b (14 MB), ARRAY_B_REFERENCE(), COEFFICIENT_MATRIX_REFERENCE().
//   return RUN(straightforward_steps());
const Steps& straightforward_steps();

}  // namespace ccm

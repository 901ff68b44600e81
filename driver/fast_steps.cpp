// The steps of cc_model: B holds only the entries that step 9 reads.
#include "driver/steps.h"
#include "linsys/system.h"
#include "model/array_b.h"

namespace ccm {

const Steps& fast_steps() {
  static constexpr Steps steps = {allocate_b, ARRAY_B, COEFFICIENT_MATRIX};
  return steps;
}

}  // namespace ccm

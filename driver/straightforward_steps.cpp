// Steps 7 and 9 in their straightforward forms, over the whole table of b.
#include <memory>
#include <new>

#include "driver/steps.h"
#include "linsys/system.h"
#include "model/array_b.h"

namespace ccm {
namespace {

std::unique_ptr<BTable> full_b;

bool obtain_full_b() {
  full_b.reset(new (std::nothrow) BTable);
  return full_b != nullptr;
}
void array_b_reference() {
  ARRAY_B_REFERENCE(*full_b);
}
void coefficient_matrix_reference() {
  COEFFICIENT_MATRIX_REFERENCE(*full_b);
}

}  // namespace

const Steps& straightforward_steps() {
  static constexpr Steps steps = {obtain_full_b, array_b_reference, coefficient_matrix_reference};
  return steps;
}

}  // namespace ccm

// cc_model with steps 7 and 9 in their straightforward forms: the same output,
// for comparing whole runs as processes.
#include "driver/run_driver.h"

int main() {
  return ccm::RUN(ccm::straightforward_steps());
}

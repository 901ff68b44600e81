/*
 * Runs the whole program with the fast steps; RUN's result is the exit status.
 */
#include "driver/run_driver.h"

int main() {
  return ccm::RUN(ccm::fast_steps());
}

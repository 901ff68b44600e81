// The closing dialog that may save the coefficients U into a file.
#pragma once

namespace ccm {

// Asks whether to save U, and on "y" writes the coefficient file.
void SAVE_DIALOG();

}  // namespace ccm

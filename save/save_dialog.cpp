#include "save/save_dialog.h"

namespace ccm {

void SAVE_DIALOG() {}

}  // namespace ccm

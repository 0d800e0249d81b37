/*
 * Gives the shared launcher form pointer its one definition, initially null.
 */
#include "boxes/TMeasuringForm.h"

namespace mailsheet {

TMeasuringForm* frmMailsheet = nullptr;

} // namespace mailsheet

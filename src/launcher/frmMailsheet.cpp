#include "launcher/TfrmMailsheet.h"

namespace mailsheet {

// Defined apart from the form's job so that the report form, which reaches
// the measuring boxes through it, does not depend on the job's code.
TfrmMailsheet* frmMailsheet = nullptr;

} // namespace mailsheet

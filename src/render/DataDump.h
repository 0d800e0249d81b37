#pragma once

#include <ostream>

namespace mailsheet {
class TfrmBillPrintJJJYDZD;
}

namespace mailsheet::render {

// The values the form prepared from its job (header labels, then each
// table's rows, non-empty columns only), as UTF-8 text, for checking a job
// without reading its pages.
void dumpData(const TfrmBillPrintJJJYDZD& form, std::ostream& out);

} // namespace mailsheet::render

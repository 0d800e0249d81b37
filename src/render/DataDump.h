#pragma once

#include "engine/PageModel.h"

#include <ostream>
#include <vector>

namespace mailsheet {
class TfrmBillPrintJJJYDZD;
}

namespace mailsheet::render {

// The values the form prepared from its job (header labels, then each
// table's rows, non-empty columns only), as UTF-8 text, for checking a job
// without reading its pages.
void dumpData(const TfrmBillPrintJJJYDZD& form, std::ostream& out);

// The values a run of the form printed cut, one a line with its page and
// class, after a line that counts them (none: "cuts: none").
void dumpLosses(const std::vector<page::Loss>& losses, std::ostream& out);

} // namespace mailsheet::render

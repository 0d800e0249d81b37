#pragma once

#include "files/Output.h"

#include <string>

namespace mailsheet {

// A PDF from elsewhere made safe to show: qpdf reads it (recovering what it
// can of a damaged file, as readers do), walks its page tree and writes it
// out again whole, with a cross-reference table that matches, to `to`. The
// PDF reader behind the preview never returns from some damaged files (a
// page tree that loops, or one it rebuilds into a loop from a broken table),
// so it only ever reads a file qpdf wrote. False, with nothing promised of
// `to`, when qpdf cannot read the file, its page tree loops or it has no
// page.
bool rewriteForViewing(const std::string& path, files::Output& to);

} // namespace mailsheet

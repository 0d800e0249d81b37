#pragma once

#include "engine/TQuickRep.h"
#include "pdf/PdfWriter.h"

#include <cstdint>
#include <string>

namespace mailsheet::render {

struct PdfWritten {
    std::uint64_t bytes = 0;
    std::string sha256; // when asked for
    int pages = 0;
};

// The one place a job's PDF is made and written, each page as the report run
// finishes it: a file appears whole or not at all; "-" is standard output,
// which gets the PDF only once it is whole. The bytes are counted, and
// digested with `digest`, on their way out.
PdfWritten writePdf(TQuickRep& report, const std::string& target, const pdf::Options& options, bool digest);

} // namespace mailsheet::render

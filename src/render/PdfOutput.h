#pragma once

#include "engine/TQuickRep.h"
#include "pdf/PdfWriter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mailsheet::render {

struct PdfWritten {
    std::uint64_t bytes = 0;
    std::string sha256; // when asked for
    int pages = 0;
};

// What the run lost, seen once it has laid its pages out and before its PDF
// appears: it may stop the PDF by throwing.
using LossCheck = std::function<void(const std::vector<page::Loss>&)>;

// The one place a job's PDF is made and written, each page as the report run
// finishes it: a file appears whole or not at all; "-" is standard output,
// which gets the PDF only once it is whole. The bytes are counted, and
// digested with `digest`, on their way out.
PdfWritten writePdf(TQuickRep& report, const std::string& target, const pdf::Options& options, bool digest,
                    const LossCheck& check);

} // namespace mailsheet::render

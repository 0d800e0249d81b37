#pragma once

#include "engine/PageModel.h"
#include "pdf/PdfFile.h"

#include <string>

namespace mailsheet::pdf {

// What the program calls itself as the PDF's Creator and Producer.
inline constexpr std::string_view kProgramName = "Mailsheet";

// The information dictionary's entries (without << >>): the document's
// non-empty Title, Author, Subject and Keywords, Creator and Producer, and
// for PDF/A the conformance level as readers look for it there; strings
// through the file, which encrypts them when it is encrypted.
void writeInfoEntries(PdfFile& file, const page::Info& info, bool pdfa);

// The same information as XMP metadata declaring PDF/A-1b conformance, so the
// two agree as PDF/A asks.
std::string pdfaMetadata(const page::Info& info);

} // namespace mailsheet::pdf

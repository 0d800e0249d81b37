#pragma once

#include "engine/PageModel.h"
#include "pdf/PdfFile.h"

#include <string>

namespace mailsheet::pdf {

// What the program calls itself as the PDF's Creator and Producer.
inline constexpr std::string_view kProgramName = "Mailsheet";

// The standards a file declares in its metadata.
struct Conformance {
    int pdfaPart = 0;       // 0: not PDF/A
    char pdfaLevel = 'B';   // B, U or A
    bool pdfua = false;     // PDF/UA-1
};

// A text string as UTF-16BE with a byte order mark, in hex (no escaping,
// and any character survives), through the file, which encrypts it when it
// is encrypted.
void writeTextString(PdfFile& file, const QString& text);

// The information dictionary's entries (without << >>): the document's
// non-empty Title, Author, Subject and Keywords, Creator and Producer, and
// for PDF/A-1 the conformance level as readers look for it there; strings
// through the file, which encrypts them when it is encrypted.
void writeInfoEntries(PdfFile& file, const page::Info& info, const Conformance& conformance);

// The same information as XMP metadata declaring the conformance, so the
// two agree as PDF/A asks. PDF/UA's identification schema is described in
// the metadata when the file is PDF/A too, which admits no other schemas.
std::string xmpMetadata(const page::Info& info, const Conformance& conformance);

} // namespace mailsheet::pdf

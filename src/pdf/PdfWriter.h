#pragma once

#include "engine/PageModel.h"

#include <QString>

#include <string>

namespace mailsheet::pdf {

// Who cuts the fonts down to the glyphs a document uses. Both give the same
// glyph numbering and tables; our own is many times faster (bench_subset).
enum class Subsetter { Minimal, HarfBuzz };

struct Options {
    bool pdfa = false; // PDF/A-1b: XMP metadata, sRGB output intent, everything embedded
    Subsetter subsetter = Subsetter::Minimal;
};

// The document as a PDF: one page per page of the model at the paper's size,
// text as CID TrueType fonts subset to the glyphs drawn, with ToUnicode (the
// layout's own texts, page::Text::fixed, in a font of their own per face,
// made once per thread and shared by every document that draws them),
// synthetic bold filled and stroked, rectangles outlined one device pixel
// wide, pictures without smoothing, streams compressed. Throws Error when a
// font cannot be embedded. Information (Title, Author, Subject, Keywords)
// comes from document.info, Creator is "Mailsheet"; no date is written and
// the file identifier is a hash of the content, so the same document always
// gives the same bytes.
std::string render(const page::Document& document, const Options& options = {});

// Renders and writes the PDF to path; the file appears whole or not at all
// (written beside it and renamed into place). Throws Error
// "Cannot create file <path>" or "Cannot write file <path>".
void writeFile(const page::Document& document, const std::string& path, const Options& options = {});

// Brings the files written beside path to the disk (once after a batch
// rather than once per file). Throws Error "Cannot write file <path>".
void flush(const std::string& path);

} // namespace mailsheet::pdf

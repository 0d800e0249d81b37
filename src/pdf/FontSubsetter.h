#pragma once

#include "pdf/PdfWriter.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mailsheet::pdf {

class SfntFile;

// A TrueType font program holding only some glyphs of a face, renumbered:
// new glyph id i is old glyph glyphs[i].
struct FontSubset {
    std::string program;
    std::vector<std::uint32_t> glyphs; // ascending, glyph 0 first
};

// The glyphs a subset keeps for `glyphs` (any order, repeats allowed): glyph 0,
// the glyphs themselves and every component of a composite glyph, ascending.
// Throws Error when a glyph is not in the face or the glyph data is malformed.
std::vector<std::uint32_t> glyphClosure(const SfntFile& font, const std::vector<std::uint32_t>& glyphs);

// Subsets face faceIndex of a TrueType file or collection (the whole file's
// bytes) to the closure of glyphs. Both subsetters number the kept glyphs in
// ascending order and keep the same tables: the outlines with their hinting
// (glyf, loca, cvt, fpgm, prep, gasp) and the metrics (head, hhea, hmtx,
// maxp, OS/2, post without names). No cmap: the PDF addresses glyphs by id.
// Throws Error when the face is not a TrueType outline font or cannot be subset.
FontSubset subsetFont(std::string_view fileData, int faceIndex, const std::vector<std::uint32_t>& glyphs,
                      Subsetter subsetter);

} // namespace mailsheet::pdf

#pragma once

#include "fonts/Face.h"
#include "pdf/FontSubsetter.h"
#include "pdf/PdfWriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mailsheet::pdf {

class PdfFile;

class Deflater;

// What a font's objects hold that follows only from the face, the subsetter
// and the glyphs with the texts they stand for: the same for every document
// that draws the same glyphs, so it can be made once and kept.
struct EmbeddedFont {
    std::vector<std::uint32_t> glyphs; // kept, ascending: character id i is glyphs[i]
    std::vector<int> widths;           // by character id, thousandths of the em
    std::string baseFont;              // tag + PostScript name, as a PDF name
    std::string fontFile;              // the subset program, compressed
    std::size_t fontFileLength = 0;    // its size before compression (Length1)
    std::string toUnicode;             // compressed
    std::string cidSet;                // compressed; empty when not made
};

// One face as a composite PDF font: first every glyph the document draws is
// noted with the text it stands for, then the face is subset to those glyphs
// and character ids become the subset's glyph ids. A document has up to two
// fonts per face: a fixed one for the glyphs of the layout's own texts, which
// is the same in every document of the layout and so is made once per thread
// and reused, and its own one for everything else.
class PdfFont {
public:
    PdfFont(std::shared_ptr<const fonts::Face> face, bool fixed);

    const fonts::Face& face() const { return *face_; }
    bool fixed() const { return fixed_; }

    // Notes a glyph and returns its slot. text is what the glyph stands for
    // (empty for a glyph that continues the one before it); the first text
    // noted for a glyph is kept.
    std::uint32_t use(std::uint32_t glyph, std::u16string_view text);

    // Subsets the face to the noted glyphs and compresses the font's streams
    // (a fixed font takes them from the thread's cache when it holds them).
    // Throws Error "Cannot embed font <path>".
    void subset(Subsetter subsetter, bool pdfa, Deflater& deflater);

    // After subset(): the character id of a slot and its width as the font's
    // W array gives it (thousandths of the em).
    std::uint32_t characterId(std::uint32_t slot) const { return slots_[slot].id; }
    int width(std::uint32_t characterId) const { return embedded_->widths[characterId]; }
    std::size_t streamSize() const { return embedded_->fontFile.size() + embedded_->toUnicode.size(); }

    // The font's objects, numbered first, first + 1, ...: Type0 font,
    // CIDFont, descriptor, font file, ToUnicode and, for PDF/A, CIDSet.
    static int objectCount(bool pdfa) { return pdfa ? 6 : 5; }
    void write(PdfFile& file, int first, bool pdfa) const;

private:
    struct Slot {
        std::uint32_t glyph;
        std::uint32_t id = 0;
        std::u16string text;
    };

    void writeWidths(PdfFile& file) const;
    void writeDescriptor(PdfFile& file, int number, int fontFile, int cidSet) const;

    std::shared_ptr<const fonts::Face> face_;
    bool fixed_;
    std::vector<Slot> slots_;
    std::unordered_map<std::uint32_t, std::uint32_t> slotOfGlyph_;
    std::shared_ptr<const EmbeddedFont> embedded_;
};

// How many fixed fonts this thread has taken from its cache so far.
std::uint64_t fixedFontCacheHits();

} // namespace mailsheet::pdf

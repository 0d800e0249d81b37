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
    std::vector<std::uint32_t> glyphs; // kept, ascending: subset glyph id i is glyphs[i]
    std::vector<int> widths;           // by character id, thousandths of the em
    std::string baseFont;              // tag + PostScript name, as a PDF name
    std::string fontFile;              // the subset program, compressed
    std::size_t fontFileLength = 0;    // its size before compression (Length1)
    std::string toUnicode;             // compressed
    std::string cidToGidMap;           // compressed: two bytes per character id
    std::string cidSet;                // compressed; empty when not made
};

// One face as a composite PDF font. Every glyph the document draws is noted
// with the text it stands for and gets its character id at once, in order of
// first use (id 0 is the face's .notdef), so a page can be written as soon as
// it is drawn; at the end the face is subset to those glyphs and a map gives
// each character id its subset glyph. A document has up to two fonts per
// face: a fixed one for the glyphs of the layout's own texts, which is the
// same in every document of the layout and so is made once per thread and
// reused, and its own one for everything else.
class PdfFont {
public:
    PdfFont(std::shared_ptr<const fonts::Face> face, bool fixed);

    const fonts::Face& face() const { return *face_; }
    bool fixed() const { return fixed_; }

    // Notes a glyph and returns its character id. text is what the glyph
    // stands for (empty for a glyph that continues the one before it); the
    // first text noted for a glyph is kept.
    std::uint32_t use(std::uint32_t glyph, std::u16string_view text);

    // A character id's width as the font's W array gives it (thousandths of
    // the em).
    int width(std::uint32_t characterId) const { return slots_[characterId - 1].width; }

    // Subsets the face to the noted glyphs and compresses the font's streams
    // (a fixed font takes them from the thread's cache when it holds them).
    // Throws Error "Cannot embed font <path>".
    void subset(Subsetter subsetter, bool pdfa, Deflater& deflater);

    // After subset(): the font's objects, numbered first, first + 1, ...:
    // Type0 font, CIDFont, descriptor, font file, ToUnicode, the map of
    // character ids to glyphs and, for PDF/A, CIDSet.
    static int objectCount(bool pdfa) { return pdfa ? 7 : 6; }
    void write(PdfFile& file, int first, bool pdfa) const;

private:
    // Character id i + 1.
    struct Slot {
        std::uint32_t glyph;
        int width;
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

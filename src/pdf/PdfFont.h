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

// One face as a composite PDF font for one document: first every glyph the
// document draws is noted with the text it stands for, then the face is
// subset to those glyphs and character ids become the subset's glyph ids.
class PdfFont {
public:
    explicit PdfFont(std::shared_ptr<const fonts::Face> face);

    const fonts::Face& face() const { return *face_; }

    // Notes a glyph and returns its slot. text is what the glyph stands for
    // (empty for a glyph that continues the one before it); the first text
    // noted for a glyph is kept.
    std::uint32_t use(std::uint32_t glyph, std::u16string_view text);

    // Subsets the face to the noted glyphs. Throws Error "Cannot embed font <path>".
    void subset(Subsetter subsetter);

    // After subset(): the character id of a slot and its width as the font's
    // W array gives it (thousandths of the em).
    std::uint32_t characterId(std::uint32_t slot) const { return slots_[slot].id; }
    int width(std::uint32_t characterId) const { return widths_[characterId]; }
    std::size_t programSize() const { return subset_.program.size(); }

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

    // The face in its file; the upper half of a face index names an instance.
    int faceNumber() const { return face_->index() & 0xFFFF; }
    void writeWidths(PdfFile& file) const;
    void writeDescriptor(PdfFile& file, int number, int fontFile, int cidSet) const;
    std::string toUnicode() const;

    std::shared_ptr<const fonts::Face> face_;
    std::vector<Slot> slots_;
    std::unordered_map<std::uint32_t, std::uint32_t> slotOfGlyph_;
    FontSubset subset_;
    std::vector<int> widths_; // by character id
    std::string baseFont_;    // tag + PostScript name, as a PDF name
};

} // namespace mailsheet::pdf

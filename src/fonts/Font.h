#pragma once

#include "fonts/Face.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace mailsheet::fonts {

// How advances are measured.
enum class Metrics {
    // As the layout was designed: at 96 px per inch the em is rounded to whole
    // pixels, every glyph advance is rounded to whole pixels, and a bold font
    // whose family has no bold face is emboldened with 1 px added to each
    // glyph's advance.
    WholePixel,
    // Linear advances at the exact size, unrounded (the measuring boxes).
    Linear,
};

// Glyphs of one face, set left to right. clusters[i] is the index (UTF-16
// code unit) in the shaped text at which the text of glyph i starts; the
// glyph stands for the text up to the next greater cluster (or the end).
struct GlyphRun {
    std::shared_ptr<const Face> face;
    double emPx = 0;         // em size in layout pixels (1/96 inch)
    bool emboldened = false; // synthetic bold: draw the outline stroked as well as filled
    std::vector<std::uint32_t> glyphs;
    std::vector<double> advances; // layout pixels
    std::vector<int> clusters;
};

struct ShapedText {
    QString text;
    std::vector<GlyphRun> runs; // left to right, covering the whole text
    double width() const;       // layout pixels, the sum of all advances
};

// A font as a layout names it, resolved to installed faces: the first family
// in the list that is installed serves, and a character that face lacks is
// taken from the next family that has it. Resolved fonts are cached for the
// process; a reference stays valid until the process ends.
class Font {
public:
    // Throws Error naming the first family when none of the families is installed.
    static const Font& get(const QStringList& families, double pointSize, bool bold, Metrics metrics);

    double emPx() const;     // em size in layout pixels, as metrics gives it
    bool emboldened() const; // bold asked for and the serving face is not bold itself
    const Face& primaryFace() const;
    std::shared_ptr<const Face> primaryFacePtr() const;

    // Distance from the top of a line to its baseline, layout pixels
    // (whole pixels for WholePixel).
    double ascentPx() const;

    // Shapes text without kerning or ligatures. Results are cached per font
    // and text from a text's second shaping on (the cache is bounded: a
    // batch shows millions of values, most of them once).
    ShapedText shape(const QString& text) const;
    double width(const QString& text) const; // shape(text).width(), without copying the shape

    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);
    ~Font();

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace mailsheet::fonts

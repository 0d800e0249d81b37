#pragma once

// Widths of text as the layout measures it and as a page model places it.

#include "engine/PageModel.h"
#include "engine/TFont.h"
#include "engine/Units.h"

#include <QString>

#include <vector>

namespace mailsheet::test {

// How far glyph runs carry the pen: the sum of their advances, layout pixels.
inline double runsWidthPx(const std::vector<fonts::GlyphRun>& runs)
{
    double width = 0;
    for (const fonts::GlyphRun& run : runs)
        for (const double advance : run.advances)
            width += advance;
    return width;
}

// The width a drawn text takes on the page, millimetres.
inline double drawnWidthMm(const page::Text& text) { return units::pxToMm(runsWidthPx(text.runs)); }

// The width of text in a layout font with the layout's whole-pixel metrics, layout pixels.
inline double layoutWidthPx(const TFont& font, const QString& text) { return layoutFont(font).width(text); }

inline double layoutWidthMm(const TFont& font, const QString& text)
{
    return units::pxToMm(layoutWidthPx(font, text));
}

} // namespace mailsheet::test

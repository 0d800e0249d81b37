#pragma once

#include "fonts/Font.h"

#include <QColor>
#include <QStringList>

namespace mailsheet {

// A font as the layout names it: faces tried in order, size in points.
struct TFont {
    QStringList families;
    double pointSize = 9.0;
    bool bold = false;
    QRgb color = qRgb(0, 0, 0);
};

// The installed font that draws a layout font, with the layout's whole-pixel
// metrics. Throws Error when none of its faces is installed.
inline const fonts::Font& layoutFont(const TFont& font)
{
    return fonts::Font::get(font.families, font.pointSize, font.bold, fonts::Metrics::WholePixel);
}

} // namespace mailsheet

#pragma once

#include <QImage>

namespace mailsheet::test {

// How many pixels of an image are exactly this colour (a mark drawn in it).
inline int pixelsOf(const QImage& image, QRgb color)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            n += rgb.pixel(x, y) == color ? 1 : 0;
    return n;
}

} // namespace mailsheet::test

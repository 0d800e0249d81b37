#pragma once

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

} // namespace mailsheet

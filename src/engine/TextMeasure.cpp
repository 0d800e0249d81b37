#include "engine/TextMeasure.h"

#include "engine/Units.h"

#include <QFontMetricsF>

#include <cmath>

namespace mailsheet::text_measure {

QFont referenceFont(const TFont& font)
{
    QFont f;
    f.setFamilies(font.families);
    // Points to reference units: 1 pt = kReferenceDpi / 72 units.
    f.setPixelSize(static_cast<int>(std::lround(font.pointSize * units::kReferenceDpi / 72.0)));
    f.setBold(font.bold);
    // Unhinted outlines scale linearly, so widths do not depend on the device.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::NoSubpixelAntialias));
    f.setKerning(false);
    return f;
}

double widthMm(const QFont& referenceFont, const QString& text)
{
    return QFontMetricsF(referenceFont).horizontalAdvance(text) * units::kMmPerReferenceUnit;
}

double ascentMm(const QFont& referenceFont)
{
    return QFontMetricsF(referenceFont).ascent() * units::kMmPerReferenceUnit;
}

} // namespace mailsheet::text_measure

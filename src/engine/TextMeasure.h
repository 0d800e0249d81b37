#pragma once

#include "engine/TFont.h"

#include <QFont>
#include <QString>

namespace mailsheet::text_measure {

// The concrete font for a layout font: its faces in order, unhinted, with its
// pixel size in reference units (units::kReferenceDpi). Needs a QGuiApplication.
QFont referenceFont(const TFont& font);

// Advance width of text in millimetres, measured as it will be drawn.
double widthMm(const QFont& referenceFont, const QString& text);

// Distance from a line's top to its baseline, in millimetres.
double ascentMm(const QFont& referenceFont);

} // namespace mailsheet::text_measure

#pragma once

#include <QFont>
#include <QString>

// Where a fixed-width text's first line ends. A fixed text prints one line,
// so only the first line of its wrapped form is ever needed.
namespace mailsheet::text_line {

// The first line of text wrapped to widthMm in font: a line ends at a line
// break or after a space or a hyphen; a stretch without such a break that is
// too wide is cut after its last whole character (grapheme) that fits. The
// spaces at which a line breaks are not part of it.
QString firstLine(const QString& text, const QFont& referenceFont, double widthMm);

// The longest prefix of text, ending on a grapheme boundary, no wider than
// widthMm; empty when not even the first character fits.
QString cutToFit(const QString& text, const QFont& referenceFont, double widthMm);

} // namespace mailsheet::text_line

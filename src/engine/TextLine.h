#pragma once

#include "fonts/Font.h"

#include <QString>

#include <vector>

// Where a fixed-width text's first line ends. A fixed text prints one line,
// so only the first line of its wrapped form is ever needed.
namespace mailsheet::text_line {

// A line of text in a font: its glyphs, ready to be placed.
struct Line {
    QString text;
    std::vector<fonts::GlyphRun> runs; // clusters index text
    double widthPx = 0;                // layout pixels
    bool cut = false; // the line leaves out more of the text than spaces and line breaks
};

// The whole of text on one line (up to any line break it holds: a line never
// shows one), never wrapped.
Line wholeLine(const QString& text, const fonts::Font& font);

// The first line of text wrapped to widthPx in font: a line ends at a line
// break or after a space or a hyphen; a stretch without such a break that is
// too wide is cut after its last whole character (grapheme) that fits. The
// spaces at which a line breaks are not part of it.
Line firstLine(const QString& text, const fonts::Font& font, double widthPx);

} // namespace mailsheet::text_line

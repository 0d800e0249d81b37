#pragma once

#include "fonts/Font.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <string>
#include <variant>
#include <vector>

// The result of a report run: pages of positioned drawing operations. Every
// position (millimetres from the sheet's top-left corner), final string, cut
// and width is decided here; a painter only paints it.
namespace mailsheet::page {

// A filled area without outline (a band's or a text's background).
struct Fill {
    std::string element; // band or element name
    QRectF box;
    QRgb color;
};

// A rectangle: filled with brush, outlined in black one device pixel wide.
struct Frame {
    std::string element;
    QRectF box;
    QRgb brush;
};

// One line of text as shaped glyph runs. box is the element's painted box;
// the first glyph's origin is at origin (mm), on the baseline, and each glyph
// follows the one before it by its advance. The runs' clusters index text.
// fixed: the text is the layout's own (a caption no job changes), so it is
// the same in every document of the layout; outputs may share work on it.
struct Text {
    std::string element;
    QRectF box;
    QPointF origin;
    QString text;
    std::vector<fonts::GlyphRun> runs;
    QRgb color;
    bool fixed = false;
};

// A picture scaled to its box without smoothing.
struct Picture {
    std::string element;
    QRectF box;
    QImage image;
};

using Operation = std::variant<Fill, Frame, Text, Picture>;

struct BandPlacement {
    std::string name;
    double top;    // mm from the sheet's top edge
    double height; // mm
};

struct Page {
    std::vector<BandPlacement> bands;     // in print order
    std::vector<Operation> operations;    // in drawing order
};

// What the document is, for the outputs that record it (PDF information).
struct Info {
    QString title;
    QString author;
    QString subject;
    QString keywords;
};

struct Document {
    QSizeF paper{210.0, 297.0}; // mm
    std::vector<Page> pages;
    Info info;
};

// A small readable text dump of a document: bands, boxes and strings, for
// golden files and diffs.
std::string dump(const Document& document);

} // namespace mailsheet::page

#pragma once

#include "fonts/Font.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// The result of a report run: pages of positioned drawing operations. Every
// position (millimetres from the sheet's top-left corner), final string, cut
// and width is decided here; a painter only paints it.
namespace mailsheet::page {

// What an operation is to someone who reads the document rather than looks
// at it (a tagged PDF's structure): decoration, or which part of the text it
// belongs to. The report run decides it, with the positions.
struct Tag {
    enum class Role : std::uint8_t {
        Layout,     // decoration: band and box fills, rules, frames, pictures
        PageHeader, // repeated at the top of every page
        PageFooter, // repeated at the foot of every page
        Title,      // the document's heading
        Paragraph,
        Caption,    // a table's title
        HeaderCell, // a table's column heading
        DataCell,
    };
    Role role = Role::Layout;
    // The element's place in reading order: texts with the same number read
    // as one paragraph (or one table, for captions and cells); 0 reads each
    // text as a paragraph of its own, ahead of the numbered ones.
    int item = 0;
    int row = -1;    // data cells: the record's row in its table, from 0
    int column = -1; // cells: from 0

    bool artifact() const { return role <= Role::PageFooter; }
};

// A filled area without outline (a band's or a text's background).
struct Fill {
    std::string element; // band or element name
    QRectF box;
    QRgb color;
    Tag tag;
};

// A rectangle: filled with brush, outlined in black one device pixel wide.
struct Frame {
    std::string element;
    QRectF box;
    QRgb brush;
    Tag tag;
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
    Tag tag{Tag::Role::Paragraph};
};

// A picture scaled to its box without smoothing.
struct Picture {
    std::string element;
    QRectF box;
    QImage image;
    Tag tag;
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
    QString language; // BCP 47, as "zh-CN"; tagged PDF names it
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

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

// What a text lost between the job and the page. Kinds in the order in
// which a value meets them: the job's line, the table, the text's OnPrint,
// its box.
enum class LossKind : std::uint8_t {
    HeaderFromLine0, // no header record: the header values were read from line 0
    LineCut,         // the value's line was longer than a line reads: the value lost its end
    FieldDropped,    // the same, and the value lay wholly past the cut: lost whole
    ColumnCut,       // longer than its table column keeps
    BeyondLines,     // more display lines than the cell's texts show
    TitleCut,        // a label's caption from the job cut to its box (the statement title)
    BoxCut,          // a value cut to its text's box
};

// A figure loss changes what a value says; a name loss shortens a name the
// layout fits on purpose.
enum class LossClass : std::uint8_t { Figure, Name };

// A value lost whole, or read from somewhere else than it belongs, changes
// what the page says wherever it stands; a value cut short is a loss of the
// class of the text it belongs to.
constexpr LossClass lossClassOf(LossKind kind, LossClass textClass)
{
    return kind == LossKind::HeaderFromLine0 || kind == LossKind::FieldDropped ? LossClass::Figure : textClass;
}

// What a report knows, before the run, of a value that is not the job's
// whole: why, and the value the job had (code page 936 bytes).
struct LossOrigin {
    LossKind kind;
    std::string value;
};

// One text, or the texts of one table cell, that print less than the job's
// value. The value is the job's bytes (code page 936); printed is what the
// page shows, its display lines joined by "\n" (empty: nothing).
struct Loss {
    LossKind kind = LossKind::BoxCut;
    LossClass lossClass = LossClass::Figure;
    int page = 0;            // from 1
    std::string band;
    std::string element;     // the (first) text
    std::string name;        // what the text is (code page 936): its column's heading, or the label's meaning
    std::string table;       // a cell's data set; empty for a label
    int row = 0;             // a cell's record, from 1; 0 for a label
    std::string value;
    QString printed;
    QRectF box;              // where the texts stand on the page, mm
};

struct BandPlacement {
    std::string name;
    double top;    // mm from the sheet's top edge
    double height; // mm
};

struct Page {
    std::vector<BandPlacement> bands;     // in print order
    std::vector<Operation> operations;    // in drawing order
    std::vector<Loss> losses;             // in drawing order; not drawn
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

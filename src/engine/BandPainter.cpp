#include "engine/BandPainter.h"

#include "engine/LineCache.h"
#include "engine/TQuickRep.h"
#include "engine/Units.h"
#include "memdata/TRxMemoryData.h"
#include "text/Error.h"

#include <QStringList>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mailsheet {

namespace {

// A data text prints its column in the record its band prints; the field
// must exist even in the empty row, so a wrong binding never goes unnoticed.
std::string dataValue(const TQRDBText& text, const CurrentRecord& record)
{
    if (!text.dataSet)
        return {};
    const int column = text.dataSet->findField(text.dataField);
    if (column < 0)
        throw Error(text.dataSet->name() + ": Field '" + text.dataField + "' not found");
    if (text.dataSet != record.dataSet || record.row < 0)
        return {};
    return text.dataSet->value(record.row, column);
}

// The text's own value: its caption, or its column in the record.
std::string storedValue(const TQRTextElement& text, const CurrentRecord& record)
{
    if (text.caption)
        return text.caption->caption;
    return text.dataText ? dataValue(*text.dataText, record) : std::string();
}

// The bytes a text prints, after its OnPrint handler (never raised for an
// empty value) has had its say.
std::string printedValue(const TQRTextElement& text, const CurrentRecord& record)
{
    std::string value = storedValue(text, record);
    if (text.dataText && text.dataText->onPrint && !value.empty()) {
        text.dataText->restDropped = false;
        text.dataText->onPrint(*text.dataText, value);
    }
    return value;
}

// The row of a data text's own table that the band prints, or -1.
int rowOf(const TQRTextElement& text, const CurrentRecord& record)
{
    return text.dataText && text.dataText->dataSet && text.dataText->dataSet == record.dataSet ? record.row : -1;
}

// What the report knew of the text's value before the run.
const page::LossOrigin* originOf(const TQuickRep& report, const TQRTextElement& text, const CurrentRecord& record)
{
    if (!text.dataText)
        return report.lossOrigin(*text.label, nullptr, -1);
    const int row = rowOf(text, record);
    return row < 0 ? nullptr : report.lossOrigin(*text.label, record.dataSet, row);
}

// The texts of one table cell share their column: the three of a fitted
// cell show one value between them. A label is a cell of its own.
bool sameCell(const TQRTextElement& a, const TQRTextElement& b)
{
    if (!a.dataText || !b.dataText)
        return a.label == b.label;
    return a.dataText->dataSet == b.dataText->dataSet && a.dataText->dataField == b.dataText->dataField;
}

// Data texts have no font of their own: they use the report's.
const TFont& fontOf(const TQRTextElement& text, const TQuickRep& report)
{
    return text.dataText ? report.font : text.label->font;
}

// An auto-size box takes the line's width plus one pixel, keeping the edge
// (or centre) its alignment names.
QRectF autoSizedBox(QRectF box, double lineWidthMm, TAlignment alignment)
{
    const double width = lineWidthMm + units::pxToMm(1);
    const double left = alignment == TAlignment::Left    ? box.left()
                        : alignment == TAlignment::Right ? box.right() - width
                                                         : box.center().x() - width / 2;
    box.setLeft(left);
    box.setWidth(width);
    return box;
}

double lineLeft(const QRectF& box, double lineWidthMm, TAlignment alignment)
{
    switch (alignment) {
    case TAlignment::Left: return box.left();
    case TAlignment::Right: return box.right() - lineWidthMm;
    case TAlignment::Center: return box.left() + (box.width() - lineWidthMm) / 2;
    }
    return box.left();
}

} // namespace

BandPainter::BandPainter(const TQuickRep& report, page::Page& page, int pageNumber)
    : report_(report), page_(page), pageNumber_(pageNumber)
{
}

// What a page band prints is pagination, read at most once: on the first page
// as its elements say, on every other page as decoration.
page::Tag BandPainter::tagOf(const TQRElement& element, const CurrentRecord& record) const
{
    page::Tag tag = element.tag;
    if (repeated_ != page::Tag::Role::Layout && (tag.artifact() || pageNumber_ != 1))
        return {repeated_};
    if (tag.role == page::Tag::Role::DataCell)
        tag.row = record.row;
    return tag;
}

QRectF BandPainter::boxOf(const TQRElement& element) const
{
    return {origin_.x() + units::pxToMm(element.left), origin_.y() + units::pxToMm(element.top),
            units::pxToMm(element.width), units::pxToMm(element.height)};
}

void BandPainter::paint(TQRBand& band, double topMm, const CurrentRecord& record)
{
    const TPageSetup& setup = report_.page;
    origin_ = {setup.leftMargin, topMm};
    repeated_ = band.bandType == TBandType::PageHeader   ? page::Tag::Role::PageHeader
                : band.bandType == TBandType::PageFooter ? page::Tag::Role::PageFooter
                                                         : page::Tag::Role::Layout;
    const double printableWidth = setup.paperWidth - setup.leftMargin - setup.rightMargin;
    page_.operations.emplace_back(page::Fill{
        band.name, QRectF(origin_, QSizeF(printableWidth, units::pxToMm(band.height))), band.color, {repeated_}});

    for (const TQRShape* shape : band.shapes())
        paintShape(*shape, record);
    for (const TQRImage* image : band.images())
        paintImage(*image, record);
    const std::size_t firstOperation = page_.operations.size();
    for (const TQRTextElement& text : band.texts())
        paintText(text, record);
    if (!shortened_.empty())
        addLosses(band, record, firstOperation);
}

void BandPainter::paintShape(const TQRShape& shape, const CurrentRecord& record)
{
    page_.operations.emplace_back(page::Frame{shape.name, boxOf(shape), shape.brushColor, tagOf(shape, record)});
}

void BandPainter::paintImage(const TQRImage& image, const CurrentRecord& record)
{
    if (image.picture.isNull())
        return;
    page_.operations.emplace_back(page::Picture{image.name, boxOf(image), image.picture, tagOf(image, record)});
}

void BandPainter::paintText(const TQRTextElement& text, const CurrentRecord& record)
{
    const std::string value = printedValue(text, record);
    const bool fixed = text.caption && text.caption->captionFixed;
    // The width is read after OnPrint, which may have collapsed the text.
    const bool cut =
        text.label->width > 0 && paintLine(*text.label, fontOf(text, report_), value, fixed, tagOf(*text.label, record));

    // The layout's own captions are the layout's: only what a job brings is
    // reported. The earliest loss a value met names it.
    const page::LossOrigin* origin = originOf(report_, text, record);
    std::optional<page::LossKind> kind;
    if (origin)
        kind = origin->kind;
    else if (text.dataText && text.dataText->restDropped)
        kind = page::LossKind::BeyondLines;
    else if (cut && text.dataText)
        kind = page::LossKind::BoxCut;
    else if (cut && !fixed)
        kind = page::LossKind::TitleCut;
    if (kind)
        shortened_.push_back({&text, *kind, origin});
}

// Each cell that printed short of its value becomes one loss: the earliest
// kind any of its texts met, and the lines all of them printed.
void BandPainter::addLosses(const TQRBand& band, const CurrentRecord& record, std::size_t firstOperation)
{
    std::vector<bool> done(shortened_.size(), false);
    for (std::size_t i = 0; i < shortened_.size(); ++i) {
        if (done[i])
            continue;
        const TQRTextElement& cell = *shortened_[i].text;
        page::LossKind kind = shortened_[i].kind;
        const page::LossOrigin* origin = shortened_[i].origin;
        for (std::size_t j = i; j < shortened_.size(); ++j) {
            if (!sameCell(*shortened_[j].text, cell))
                continue;
            done[j] = true;
            kind = std::min(kind, shortened_[j].kind);
            origin = origin ? origin : shortened_[j].origin;
        }

        page::Loss loss;
        loss.kind = kind;
        loss.lossClass = page::lossClassOf(kind, cell.label->lossClass);
        loss.page = pageNumber_;
        loss.band = band.name;
        const TQRTextElement* first = nullptr;
        QStringList lines;
        QRectF boxes; // of the cell's texts, where nothing of it printed
        for (const TQRTextElement& text : band.texts()) {
            if (!sameCell(text, cell))
                continue;
            first = first ? first : &text;
            if (text.label->width > 0)
                boxes = boxes.united(boxOf(*text.label));
            for (std::size_t k = firstOperation; k < page_.operations.size(); ++k) {
                const auto* printed = std::get_if<page::Text>(&page_.operations[k]);
                if (printed && printed->element == text.label->name) {
                    lines << printed->text;
                    loss.box = loss.box.isNull() ? printed->box : loss.box.united(printed->box);
                }
            }
        }
        if (loss.box.isNull())
            loss.box = boxes.isNull() ? boxOf(*first->label) : boxes;
        loss.element = first->label->name;
        loss.name = first->label->reportName;
        if (cell.dataText) {
            loss.table = record.dataSet->name();
            loss.row = record.row + 1;
        }
        loss.value = origin ? origin->value : storedValue(cell, record);
        loss.printed = lines.join(u'\n');
        page_.losses.push_back(std::move(loss));
    }
    shortened_.clear();
}

bool BandPainter::paintLine(const TQRCustomLabel& label, const TFont& font, std::string_view bytes, bool fixed,
                             const page::Tag& tag)
{
    const fonts::Font& shaped = layoutFont(font);
    QRectF box = boxOf(label);
    const text_line::Line& line
        = LineCache::shared().line(shaped, label.autoSize ? LineCache::kWholeLine : label.width, bytes);
    const double lineWidth = units::pxToMm(line.widthPx);
    if (label.autoSize)
        box = autoSizedBox(box, lineWidth, label.alignment);

    // A text's box is decoration; its line is what it says.
    page_.operations.emplace_back(page::Fill{label.name, box, label.color, {repeated_}});
    if (line.text.isEmpty())
        return line.cut;
    const QPointF baseline(lineLeft(box, lineWidth, label.alignment), box.top() + units::pxToMm(shaped.ascentPx()));
    page_.operations.emplace_back(page::Text{label.name, box, baseline, line.text, line.runs, font.color, fixed, tag});
    return line.cut;
}

} // namespace mailsheet

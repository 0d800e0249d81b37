#include "engine/BandPainter.h"

#include "engine/LineCache.h"
#include "engine/TQuickRep.h"
#include "engine/Units.h"
#include "memdata/TRxMemoryData.h"
#include "text/Error.h"

#include <string>
#include <string_view>
#include <utility>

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

// The bytes a text prints, after its OnPrint handler (never raised for an
// empty value) has had its say.
std::string printedValue(const TQRTextElement& text, const CurrentRecord& record)
{
    if (text.caption)
        return text.caption->caption;
    if (!text.dataText)
        return {};
    std::string value = dataValue(*text.dataText, record);
    if (text.dataText->onPrint && !value.empty())
        text.dataText->onPrint(*text.dataText, value);
    return value;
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

BandPainter::BandPainter(const TQuickRep& report, page::Page& page, bool firstPage)
    : report_(report), page_(page), firstPage_(firstPage)
{
}

// What a page band prints is pagination, read at most once: on the first page
// as its elements say, on every other page as decoration.
page::Tag BandPainter::tagOf(const TQRElement& element, const CurrentRecord& record) const
{
    page::Tag tag = element.tag;
    if (repeated_ != page::Tag::Role::Layout && (tag.artifact() || !firstPage_))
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
    for (const TQRTextElement& text : band.texts())
        paintText(text, record);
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
    // The width is read after OnPrint, which may have collapsed the text.
    if (text.label->width <= 0)
        return;
    paintLine(*text.label, fontOf(text, report_), value, text.caption && text.caption->captionFixed,
              tagOf(*text.label, record));
}

void BandPainter::paintLine(const TQRCustomLabel& label, const TFont& font, std::string_view bytes, bool fixed,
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
        return;
    const QPointF baseline(lineLeft(box, lineWidth, label.alignment), box.top() + units::pxToMm(shaped.ascentPx()));
    page_.operations.emplace_back(page::Text{label.name, box, baseline, line.text, line.runs, font.color, fixed, tag});
}

} // namespace mailsheet

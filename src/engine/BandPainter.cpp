#include "engine/BandPainter.h"

#include "engine/TQuickRep.h"
#include "engine/TextLine.h"
#include "engine/Units.h"
#include "memdata/TRxMemoryData.h"
#include "text/Cp936.h"
#include "text/Error.h"

#include <string>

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
std::string printedValue(TQRCustomLabel& label, const CurrentRecord& record)
{
    if (const auto* caption = dynamic_cast<const TQRLabel*>(&label))
        return caption->caption;
    auto* text = dynamic_cast<TQRDBText*>(&label);
    if (!text)
        return {};
    std::string value = dataValue(*text, record);
    if (text->onPrint && !value.empty())
        text->onPrint(*text, value);
    return value;
}

// Data texts have no font of their own: they use the report's.
const TFont& fontOf(const TQRCustomLabel& label, const TQuickRep& report)
{
    return dynamic_cast<const TQRDBText*>(&label) ? report.font : label.font;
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

template <class T>
bool is(const TQRElement& element) { return dynamic_cast<const T*>(&element) != nullptr; }

} // namespace

BandPainter::BandPainter(const TQuickRep& report, page::Page& page) : report_(report), page_(page) {}

QRectF BandPainter::boxOf(const TQRElement& element) const
{
    return {origin_.x() + units::pxToMm(element.left), origin_.y() + units::pxToMm(element.top),
            units::pxToMm(element.width), units::pxToMm(element.height)};
}

void BandPainter::paint(TQRBand& band, double topMm, const CurrentRecord& record)
{
    const TPageSetup& setup = report_.page;
    origin_ = {setup.leftMargin, topMm};
    const double printableWidth = setup.paperWidth - setup.leftMargin - setup.rightMargin;
    page_.operations.push_back(
        page::Fill{band.name, QRectF(origin_, QSizeF(printableWidth, units::pxToMm(band.height))), band.color});

    for (const auto& element : band.elements()) {
        if (is<TQRShape>(*element))
            paintShape(static_cast<const TQRShape&>(*element));
    }
    for (const auto& element : band.elements()) {
        if (is<TQRImage>(*element))
            paintImage(static_cast<const TQRImage&>(*element));
    }
    for (const auto& element : band.elements()) {
        if (is<TQRCustomLabel>(*element))
            paintText(static_cast<TQRCustomLabel&>(*element), record);
    }
}

void BandPainter::paintShape(const TQRShape& shape)
{
    page_.operations.push_back(page::Frame{shape.name, boxOf(shape), shape.brushColor});
}

void BandPainter::paintImage(const TQRImage& image)
{
    if (image.picture.isNull())
        return;
    page_.operations.push_back(page::Picture{image.name, boxOf(image), image.picture});
}

void BandPainter::paintText(TQRCustomLabel& label, const CurrentRecord& record)
{
    const std::string value = printedValue(label, record);
    // The width is read after OnPrint, which may have collapsed the text.
    if (label.width <= 0)
        return;
    const auto* caption = dynamic_cast<const TQRLabel*>(&label);
    paintLine(label, fontOf(label, report_), cp936::toUnicode(value), caption && caption->captionFixed);
}

void BandPainter::paintLine(const TQRCustomLabel& label, const TFont& font, const QString& text, bool fixed)
{
    const fonts::Font& shaped = layoutFont(font);
    QRectF box = boxOf(label);
    text_line::Line line = label.autoSize ? text_line::wholeLine(text, shaped)
                                          : text_line::firstLine(text, shaped, label.width);
    const double lineWidth = units::pxToMm(line.widthPx);
    if (label.autoSize)
        box = autoSizedBox(box, lineWidth, label.alignment);

    page_.operations.push_back(page::Fill{label.name, box, label.color});
    if (line.text.isEmpty())
        return;
    const QPointF baseline(lineLeft(box, lineWidth, label.alignment), box.top() + units::pxToMm(shaped.ascentPx()));
    page_.operations.push_back(
        page::Text{label.name, box, baseline, std::move(line.text), std::move(line.runs), font.color, fixed});
}

} // namespace mailsheet

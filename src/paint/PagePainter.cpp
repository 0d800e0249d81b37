#include "paint/PagePainter.h"

#include "engine/Units.h"

#include <QPainter>
#include <QPen>

namespace mailsheet {
namespace {

// QColor(QRgb) ignores alpha: every colour of the page model is opaque.
QColor opaque(QRgb rgb) { return QColor(rgb); }

struct OperationPainter {
    QPainter& painter;

    void operator()(const page::Fill& fill) const
    {
        painter.fillRect(fill.box, opaque(fill.color));
    }

    void operator()(const page::Frame& frame) const
    {
        // Width 0 and cosmetic: one device pixel on every device.
        QPen pen(Qt::black, 0);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(opaque(frame.brush));
        painter.drawRect(frame.box);
    }

    void operator()(const page::Text& text) const
    {
        painter.save();
        painter.translate(text.origin);
        // The font's pixel size is in reference units; this scale brings it to mm.
        painter.scale(units::kMmPerReferenceUnit, units::kMmPerReferenceUnit);
        painter.setFont(text.font);
        painter.setPen(opaque(text.color));
        painter.drawText(QPointF(0, 0), text.text);
        painter.restore();
    }

    void operator()(const page::Picture& picture) const
    {
        // Pixels are dropped or repeated, never blended; lossless keeps a PDF
        // from storing the picture as JPEG, whose blocks would blend colours.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.setRenderHint(QPainter::LosslessImageRendering, true);
        painter.drawImage(picture.box, picture.image);
    }
};

} // namespace

void paintPage(const page::Page& page, QPainter& painter, const PaintGeometry& geometry)
{
    painter.save();
    painter.translate(geometry.sheetOrigin);
    painter.scale(geometry.dpiX / units::kMmPerInch, geometry.dpiY / units::kMmPerInch);
    const OperationPainter paintOne{painter};
    for (const auto& operation : page.operations)
        std::visit(paintOne, operation);
    painter.restore();
}

} // namespace mailsheet

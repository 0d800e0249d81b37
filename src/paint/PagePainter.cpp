#include "paint/PagePainter.h"

#include "engine/Units.h"
#include "paint/GlyphPaths.h"

#include <QPainter>
#include <QPen>

namespace mailsheet {
namespace {

// Synthetic bold strokes the outline with a pen of 1/24 em.
constexpr double kEmboldenStrokesPerEm = 24.0;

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

    // The glyphs of the page model, each at its whole-pixel position, from
    // the same outlines the PDF embeds. Synthetic bold is the outline filled
    // and stroked, as in the PDF.
    void operator()(const page::Text& text) const
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QColor color = opaque(text.color);
        double x = text.origin.x();
        for (const fonts::GlyphRun& run : text.runs) {
            const double unitsPerEm = run.face->unitsPerEm();
            const double scale = units::pxToMm(run.emPx) / unitsPerEm;
            QPen stroke(color, unitsPerEm / kEmboldenStrokesPerEm);
            stroke.setJoinStyle(Qt::RoundJoin);
            for (std::size_t g = 0; g < run.glyphs.size(); ++g) {
                const QPainterPath& path = glyphPath(*run.face, run.glyphs[g]);
                painter.save();
                painter.translate(x, text.origin.y());
                painter.scale(scale, scale);
                painter.fillPath(path, color);
                if (run.emboldened)
                    painter.strokePath(path, stroke);
                painter.restore();
                x += units::pxToMm(run.advances[g]);
            }
        }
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

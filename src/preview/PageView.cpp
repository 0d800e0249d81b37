/*
 * Sizes the widget and paints its page from the same dpiX() and dpiY(), so a new page or zoom
 * needs only a resize to sizeHint() and a repaint.
 */
#include "preview/PageView.h"

#include "engine/Units.h"
#include "paint/PagePainter.h"

#include <QPainter>

#include <cmath>

namespace mailsheet {

PageView::PageView(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PageView::setPage(const page::Page* page, QSizeF paperMm)
{
    // Only the pointer is kept: the page must outlive its time here, until another or null is set.
    page_ = page;
    paperMm_ = paperMm;
    resize(sizeHint());
    update();
}

void PageView::setZoom(double zoom)
{
    zoom_ = zoom;
    resize(sizeHint());
    update();
}

double PageView::zoomForWidth(int widthPx) const
{
    // At 96 dpi a 210 mm sheet is about 794 pixels wide at zoom 1, so 397 gives about 0.5.
    return widthPx / (paperMm_.width() / units::kMmPerInch * logicalDpiX());
}

double PageView::dpiX() const { return logicalDpiX() * zoom_; }
double PageView::dpiY() const { return logicalDpiY() * zoom_; }

QSize PageView::sizeHint() const
{
    return {int(std::lround(paperMm_.width() / units::kMmPerInch * dpiX())),
            int(std::lround(paperMm_.height() / units::kMmPerInch * dpiY()))};
}

void PageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (page_)
        paintPage(*page_, painter, PaintGeometry{dpiX(), dpiY(), {}});
}

} // namespace mailsheet

/*
 * Draws a page from stored state: the setters keep page, marks and zoom and ask for a repaint, and
 * paintEvent() paints the sheet, the page and then the frames on top. The page is not owned and
 * must stay alive while it is set; null leaves a blank sheet.
 */
#include "preview/PageView.h"

#include "engine/Units.h"
#include "paint/PagePainter.h"

#include <QPainter>

#include <cmath>
#include <utility>

namespace mailsheet {

PageView::PageView(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The marks stay as they were, so a new page needs its own setMarks().
void PageView::setPage(const page::Page* page, QSizeF paperMm)
{
    page_ = page;
    paperMm_ = paperMm;
    resize(sizeHint());
    update();
}

void PageView::setMarks(std::vector<Mark> marks)
{
    marks_ = std::move(marks);
    update();
}

void PageView::setZoom(double zoom)
{
    zoom_ = zoom;
    resize(sizeHint());
    update();
}

// Uses the screen's dpi without the current zoom, so the result does not depend on it. At 96 dpi a
// 210 mm sheet is about 794 pixels wide, so 397 gives about 0.5. The paper width must not be zero.
double PageView::zoomForWidth(int widthPx) const
{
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
    paintMarks(painter);
}

// A frame around each cut value, just outside its box: red where a figure
// changed, orange where a name was shortened.
void PageView::paintMarks(QPainter& painter) const
{
    constexpr double kMarginMm = 0.4;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    for (const Mark& mark : marks_) {
        const QRectF mm = mark.boxMm.adjusted(-kMarginMm, -kMarginMm, kMarginMm, kMarginMm);
        const QRectF px(mm.left() / units::kMmPerInch * dpiX(), mm.top() / units::kMmPerInch * dpiY(),
                        mm.width() / units::kMmPerInch * dpiX(), mm.height() / units::kMmPerInch * dpiY());
        painter.setPen(QPen(QColor::fromRgb(mark.lossClass == page::LossClass::Figure ? kFigureMark : kNameMark), 2));
        painter.drawRect(px);
    }
}

} // namespace mailsheet

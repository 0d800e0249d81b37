#pragma once

#include "engine/PageModel.h"

#include <QWidget>

namespace mailsheet {

// Shows one page of the page model as a white sheet at a zoom factor, where
// 1.0 is the sheet's real size on the screen.
class PageView : public QWidget {
public:
    explicit PageView(QWidget* parent = nullptr);

    void setPage(const page::Page* page, QSizeF paperMm);
    void setZoom(double zoom);
    double zoom() const { return zoom_; }
    QSizeF paperMm() const { return paperMm_; }

    // Zoom at which the sheet is exactly widthPx wide.
    double zoomForWidth(int widthPx) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double dpiX() const;
    double dpiY() const;

    const page::Page* page_ = nullptr;
    QSizeF paperMm_{210.0, 297.0};
    double zoom_ = 1.0;
};

} // namespace mailsheet

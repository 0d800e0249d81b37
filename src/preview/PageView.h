#pragma once

#include "engine/PageModel.h"

#include <QColor>
#include <QWidget>

#include <vector>

class QPainter;

namespace mailsheet {

// Shows one page of the page model as a white sheet at a zoom factor, where
// 1.0 is the sheet's real size on the screen.
class PageView : public QWidget {
public:
    explicit PageView(QWidget* parent = nullptr);

    // Where a value on the page was cut: marked on the screen, never on paper.
    struct Mark {
        QRectF boxMm;
        page::LossClass lossClass;
    };

    void setPage(const page::Page* page, QSizeF paperMm);
    void setMarks(std::vector<Mark> marks);
    const std::vector<Mark>& marks() const { return marks_; }
    void setZoom(double zoom);
    double zoom() const { return zoom_; }
    QSizeF paperMm() const { return paperMm_; }

    // Zoom at which the sheet is exactly widthPx wide.
    double zoomForWidth(int widthPx) const;

    QSize sizeHint() const override;

    // The marks' colours: a figure changed, a name shortened.
    static constexpr QRgb kFigureMark = 0xFFD00000;
    static constexpr QRgb kNameMark = 0xFFE08000;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintMarks(QPainter& painter) const;
    double dpiX() const;
    double dpiY() const;

    const page::Page* page_ = nullptr;
    std::vector<Mark> marks_;
    QSizeF paperMm_{210.0, 297.0};
    double zoom_ = 1.0;
};

} // namespace mailsheet

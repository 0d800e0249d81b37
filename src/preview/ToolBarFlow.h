#pragma once

#include <QLayout>
#include <QList>

#include <algorithm>

namespace mailsheet {

// Lays the tool bars out left to right and starts a new row where the next
// one would not fit: a bar given less than it asks for hides its last
// actions behind an extension button.
class ToolBarFlow : public QLayout {
public:
    ToolBarFlow()
    {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(0);
    }
    ~ToolBarFlow() override
    {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }

    // Every bar in one row.
    QSize sizeHint() const override
    {
        QSize size;
        for (const QLayoutItem* item : items_)
            size = QSize(size.width() + item->sizeHint().width(), std::max(size.height(), item->sizeHint().height()));
        return size;
    }
    // The widest bar alone.
    QSize minimumSize() const override
    {
        QSize size;
        for (const QLayoutItem* item : items_)
            size = size.expandedTo(item->sizeHint());
        return size;
    }

    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    // Returns the height the rows take; places the bars when asked to, each
    // row as high as its highest bar and its last bar reaching the right edge.
    int arrange(const QRect& rect, bool place) const
    {
        int top = rect.top();
        for (qsizetype first = 0; first < items_.size();) {
            qsizetype end = first;
            int width = 0;
            int height = 0;
            while (end < items_.size() &&
                   (end == first || width + items_[end]->sizeHint().width() <= rect.width())) {
                width += items_[end]->sizeHint().width();
                height = std::max(height, items_[end]->sizeHint().height());
                ++end;
            }
            int left = rect.left();
            for (qsizetype i = first; place && i < end; ++i) {
                const int itemWidth = i + 1 == end ? rect.right() + 1 - left : items_[i]->sizeHint().width();
                items_[i]->setGeometry(QRect(left, top, itemWidth, height));
                left += itemWidth;
            }
            top += height;
            first = end;
        }
        return top - rect.top();
    }

    QList<QLayoutItem*> items_;
};

} // namespace mailsheet

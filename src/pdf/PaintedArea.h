#pragma once

#include <QRectF>
#include <QRgb>

#include <vector>

namespace mailsheet::pdf {

constexpr QRgb kPaper = qRgb(255, 255, 255) & RGB_MASK;

// An axis-aligned box in millimetres, edges in order (left <= right, top <= bottom).
struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;

    static Box of(const QRectF& rect)
    {
        const QRectF r = rect.normalized();
        return {r.left(), r.top(), r.right(), r.bottom()};
    }
    Box grown(double by) const { return {left - by, top - by, right + by, bottom + by}; }
    // Sharing an edge is not overlapping: neither paints the other's area.
    bool overlaps(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
    bool contains(const Box& o) const { return left <= o.left && top <= o.top && o.right <= right && o.bottom <= bottom; }
};

// What an operation written to the page may have painted: ink anywhere in
// its reach, and, for a fill or a frame, one flat colour over flat (a fill's
// box; a frame's brush inside its outline's reach).
struct Painted {
    Box reach;
    Box flat;
    QRgb color = 0;
    bool isFlat = false;
};

// The operations written so far on a page, newest last, to tell a fill that
// cannot change a pixel: a white one on bare paper, or one inside a flat area
// of its own colour that nothing has painted over since.
class PaintedArea {
public:
    void clear() { painted_.clear(); }
    void add(const Painted& painted) { painted_.push_back(painted); }

    bool changesNothing(const Box& box, QRgb color) const
    {
        // The newest operation that reaches the box decides what is under it.
        for (auto it = painted_.rbegin(); it != painted_.rend(); ++it)
            if (it->reach.overlaps(box))
                return it->isFlat && it->color == color && it->flat.contains(box);
        return color == kPaper;
    }

private:
    std::vector<Painted> painted_; // kept from page to page, and document to document, for its capacity
};

} // namespace mailsheet::pdf

#pragma once

#include "engine/PageModel.h"
#include "engine/TQRBand.h"

#include <QPointF>
#include <QRectF>

#include <string_view>

namespace mailsheet {

class TQuickRep;
class TRxMemoryData;

// The record a band prints: row of dataSet, or no row (-1) for the empty row
// of a table without records and for bands outside a table.
struct CurrentRecord {
    const TRxMemoryData* dataSet = nullptr;
    int row = -1;
};

// Turns one placed band into drawing operations of a page: the band's area,
// then its rectangles, its picture and its texts, in that order, so that
// rectangles never cover the texts that lie on them.
class BandPainter {
public:
    BandPainter(const TQuickRep& report, page::Page& page);

    // Draws band with its top edge topMm from the sheet's top edge. Raises
    // the OnPrint events of its data texts, which may change them.
    void paint(TQRBand& band, double topMm, const CurrentRecord& record);

private:
    QRectF boxOf(const TQRElement& element) const;
    void paintShape(const TQRShape& shape);
    void paintImage(const TQRImage& image);
    void paintText(const TQRTextElement& text, const CurrentRecord& record);
    void paintLine(const TQRCustomLabel& label, const TFont& font, std::string_view bytes, bool fixed);

    const TQuickRep& report_;
    page::Page& page_;
    QPointF origin_; // the current band's top-left corner, mm
};

} // namespace mailsheet

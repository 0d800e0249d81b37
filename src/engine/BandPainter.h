#pragma once

#include "engine/PageModel.h"
#include "engine/TQRBand.h"

#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <string_view>
#include <vector>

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
// rectangles never cover the texts that lie on them. What a text prints
// short of its value is added to the page's losses.
class BandPainter {
public:
    // pageNumber from 1: on the first page what the page bands repeat on
    // every page reads as content once (as its elements' tags say).
    BandPainter(const TQuickRep& report, page::Page& page, int pageNumber);

    // Draws band with its top edge topMm from the sheet's top edge. Raises
    // the OnPrint events of its data texts, which may change them.
    void paint(TQRBand& band, double topMm, const CurrentRecord& record);

private:
    // A text of the band found to print short of its value.
    struct Shortened {
        const TQRTextElement* text;
        page::LossKind kind;
        const page::LossOrigin* origin;
    };

    QRectF boxOf(const TQRElement& element) const;
    page::Tag tagOf(const TQRElement& element, const CurrentRecord& record) const;
    void paintShape(const TQRShape& shape, const CurrentRecord& record);
    void paintImage(const TQRImage& image, const CurrentRecord& record);
    void paintText(const TQRTextElement& text, const CurrentRecord& record);
    // Whether the line leaves out some of bytes.
    bool paintLine(const TQRCustomLabel& label, const TFont& font, std::string_view bytes, bool fixed,
                   const page::Tag& tag);
    void addLosses(const TQRBand& band, const CurrentRecord& record, std::size_t firstOperation);

    const TQuickRep& report_;
    page::Page& page_;
    int pageNumber_;
    QPointF origin_; // the current band's top-left corner, mm
    std::vector<Shortened> shortened_;
    page::Tag::Role repeated_ = page::Tag::Role::Layout; // the current band's, when a page band repeats it
};

} // namespace mailsheet

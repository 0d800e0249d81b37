#pragma once

#include "engine/BandPainter.h"
#include "engine/PageModel.h"
#include "engine/PageStream.h"
#include "engine/TQRBand.h"

namespace mailsheet {

class TQuickRep;

// One report run: the detail pass over the report's bands, pagination on the
// 0.1 mm grid and the drawing of every placed band. Each page goes to the
// stream as soon as its footer is placed; only the page being filled is held.
// A run keeps no state for the next one; it changes the report only through
// OnPrint handlers.
class ReportRun {
public:
    explicit ReportRun(TQuickRep& report);
    void run(PageStream& out);

private:
    void detailPass();
    void printSubDetail(TQRSubDetail& band);
    void printBand(TQRBand& band, const CurrentRecord& record = {});
    bool needsNewPage(int heightTenths) const;
    void openPage();
    void finishPage(bool lastPage);
    bool hasPage() const { return pageCount_ > 0; }
    void place(TQRBand& band, int topTenths, const CurrentRecord& record = {});

    TQuickRep& report_;
    TQRBand* pageHeader_ = nullptr;
    TQRBand* pageFooter_ = nullptr;
    int footerTop_ = 0;       // tenths of a mm from the sheet's top edge
    int emptyPageHeight_ = 0; // tenths between top and bottom margins
    int position_ = 0;        // tenths; where the next band goes
    PageStream* out_ = nullptr;
    page::Page page_;         // the page being filled
    int pageCount_ = 0;       // pages opened so far
};

} // namespace mailsheet

#pragma once

#include "engine/PageModel.h"
#include "engine/PageSink.h"
#include "engine/PageStream.h"
#include "engine/TQRBand.h"

#include <functional>
#include <memory>
#include <vector>

namespace mailsheet {

struct TPageSetup {
    double paperWidth = 210.0;  // mm, A4 portrait
    double paperHeight = 297.0;
    double topMargin = 10.0;
    double bottomMargin = 10.0;
    double leftMargin = 5.0;
    double rightMargin = 5.0;
    bool firstPageHeader = true;
    bool lastPageFooter = true;
    bool printIfEmpty = true;
};

// A banded report. It owns its bands, kept in component order; sub-detail
// bands print in that order after the title band.
class TQuickRep {
public:
    TQuickRep() = default;
    virtual ~TQuickRep() = default;
    TQuickRep(const TQuickRep&) = delete;
    TQuickRep& operator=(const TQuickRep&) = delete;

    template <class T, class... Args>
    T* addBand(Args&&... args) {
        auto band = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = band.get();
        bands_.push_back(std::move(band));
        return raw;
    }
    const std::vector<std::unique_ptr<TQRBand>>& bands() const { return bands_; }

    // A preview run: BeforePrint, then the pages; there is no AfterPrint.
    page::Document prepare();
    // The same, each page handed to out as it is finished.
    void prepare(PageStream& out);

    enum class PrintResult { Printed, Cancelled, Refused };
    // A printer run: BeforePrint, the pages handed to sink as each is
    // finished, the sink's send(), then AfterPrint. AfterPrint also comes
    // when laying out or sending fails (the error is rethrown after it), but
    // not when the sink reports a cancel.
    PrintResult print(PageSink& sink);

    // Finds the installed faces of every font the report's texts use, so a
    // process can load them once before it starts workers. Throws Error when
    // a font has no installed face.
    void loadFonts() const;

    // What the laid-out document is (title, author, subject, keywords), read
    // at the end of each run, after BeforePrint has filled the captions.
    virtual page::Info documentInfo() const { return {}; }

    // What the report knows of a text's value before the run, when that
    // value is not the job's whole: a caption (dataSet null) or the value of
    // a data text in row of dataSet. Asked for every text a band prints.
    virtual const page::LossOrigin* lossOrigin(const TQRCustomLabel& /*text*/, const TRxMemoryData* /*dataSet*/,
                                               int /*row*/) const
    {
        return nullptr;
    }

    TPageSetup page;
    TFont font; // the report font, used by data texts
    std::function<void(TQuickRep& sender, bool& printReport)> beforePrint;
    std::function<void(TQuickRep& sender)> afterPrint;

private:
    std::vector<std::unique_ptr<TQRBand>> bands_;
};

} // namespace mailsheet

#include "engine/ReportRun.h"

#include "engine/TQuickRep.h"
#include "engine/Units.h"
#include "memdata/TRxMemoryData.h"

#include <algorithm>
#include <cstddef>

namespace mailsheet {

namespace {

// Heights and positions live on the 0.1 mm grid, so many rows never drift.
int heightTenths(const TQRBand& band) { return units::mmToTenths(units::pxToMm(band.height)); }

TQRBand* firstBandOfType(const TQuickRep& report, TBandType type)
{
    for (const auto& band : report.bands()) {
        if (band->bandType == type)
            return band.get();
    }
    return nullptr;
}

// The fullest page this thread's runs have made. A page starts with room for
// as much, rather than growing to it step by step, each step moving every
// operation: pages of one layout are much alike.
struct PageSize {
    std::size_t bands = 0;
    std::size_t operations = 0;
};

PageSize& fullestPage()
{
    thread_local PageSize fullest;
    return fullest;
}

// Rows are read by index, so only an open table has any.
int recordCount(const TRxMemoryData* dataSet)
{
    return dataSet && dataSet->active() ? dataSet->recordCount() : 0;
}

} // namespace

ReportRun::ReportRun(TQuickRep& report)
    : report_(report),
      pageHeader_(firstBandOfType(report, TBandType::PageHeader)),
      pageFooter_(firstBandOfType(report, TBandType::PageFooter))
{
    const TPageSetup& setup = report_.page;
    const double footerHeight = pageFooter_ ? units::pxToMm(pageFooter_->height) : 0.0;
    footerTop_ = units::mmToTenths(setup.paperHeight - setup.bottomMargin - footerHeight);
    emptyPageHeight_ = units::mmToTenths(setup.paperHeight - setup.topMargin - setup.bottomMargin);
}

void ReportRun::run(PageStream& out)
{
    out_ = &out;
    out.begin(QSizeF(report_.page.paperWidth, report_.page.paperHeight));
    // The report has no data set of its own: its detail pass runs once.
    if (report_.page.printIfEmpty)
        detailPass();
    if (hasPage())
        finishPage(true);
    out.end(report_.documentInfo());
}

void ReportRun::detailPass()
{
    for (const auto& band : report_.bands()) {
        if (band->bandType == TBandType::Title)
            printBand(*band);
    }
    for (const auto& band : report_.bands()) {
        auto* subDetail = dynamic_cast<TQRSubDetail*>(band.get());
        if (subDetail && !subDetail->printBefore)
            printSubDetail(*subDetail);
    }
}

void ReportRun::printSubDetail(TQRSubDetail& band)
{
    if (band.headerBand)
        printBand(*band.headerBand);
    const int records = recordCount(band.dataSet);
    for (int row = 0; row < records; ++row)
        printBand(band, {band.dataSet, row});
    if (records == 0 && band.printIfEmpty)
        printBand(band, {band.dataSet, -1});
    if (band.footerBand)
        printBand(*band.footerBand);
}

bool ReportRun::needsNewPage(int heightTenths) const
{
    const bool fits = heightTenths <= footerTop_ - position_;
    // A band that cannot fit any page prints where it stands.
    const bool wouldNeverFit = heightTenths > emptyPageHeight_;
    return !fits && !wouldNeverFit;
}

void ReportRun::printBand(TQRBand& band, const CurrentRecord& record)
{
    const int height = heightTenths(band);
    // The band that opens a page is printed on it even when it does not fit,
    // so no page is left with an empty body.
    if (!hasPage() || needsNewPage(height))
        openPage();
    place(band, position_, record);
    position_ += height;
}

void ReportRun::openPage()
{
    if (hasPage())
        finishPage(false);
    ++pageCount_;
    page_.bands.reserve(fullestPage().bands);
    page_.operations.reserve(fullestPage().operations);
    position_ = units::mmToTenths(report_.page.topMargin);
    const bool firstPage = pageCount_ == 1;
    if (pageHeader_ && (!firstPage || report_.page.firstPageHeader)) {
        place(*pageHeader_, position_);
        position_ += heightTenths(*pageHeader_);
    }
}

void ReportRun::finishPage(bool lastPage)
{
    if (pageFooter_ && (!lastPage || report_.page.lastPageFooter))
        place(*pageFooter_, footerTop_);
    PageSize& fullest = fullestPage();
    fullest.bands = std::max(fullest.bands, page_.bands.size());
    fullest.operations = std::max(fullest.operations, page_.operations.size());
    out_->addPage(std::move(page_));
    page_ = page::Page{};
}

void ReportRun::place(TQRBand& band, int topTenths, const CurrentRecord& record)
{
    const double top = units::tenthsToMm(topTenths);
    page_.bands.push_back({band.name, top, units::tenthsToMm(heightTenths(band))});
    BandPainter(report_, page_, pageCount_ == 1).paint(band, top, record);
}

} // namespace mailsheet

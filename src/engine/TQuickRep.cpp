#include "engine/TQuickRep.h"

#include "engine/ReportRun.h"

namespace mailsheet {

namespace {

// BeforePrint may refuse the run; an error out of it leaves before any page
// exists, so no AfterPrint follows.
bool runAllowed(TQuickRep& report)
{
    bool printReport = true;
    if (report.beforePrint)
        report.beforePrint(report, printReport);
    return printReport;
}

void notifyAfterPrint(TQuickRep& report)
{
    if (report.afterPrint)
        report.afterPrint(report);
}

} // namespace

void TQuickRep::prepare(PageStream& out)
{
    if (runAllowed(*this)) {
        ReportRun(*this).run(out);
        return;
    }
    out.begin(QSizeF(page.paperWidth, page.paperHeight));
    out.end({});
}

page::Document TQuickRep::prepare()
{
    DocumentCollector collector;
    prepare(collector);
    return collector.take();
}

TQuickRep::PrintResult TQuickRep::print(PageSink& sink)
{
    if (!runAllowed(*this))
        return PrintResult::Refused;
    PageSink::Result result = PageSink::Result::Finished;
    try {
        ReportRun(*this).run(sink);
        result = sink.send();
    } catch (...) {
        // A failed run still ends with AfterPrint, which releases what
        // BeforePrint built.
        notifyAfterPrint(*this);
        throw;
    }
    if (result == PageSink::Result::Cancelled)
        return PrintResult::Cancelled;
    notifyAfterPrint(*this);
    return PrintResult::Printed;
}

void TQuickRep::loadFonts() const
{
    layoutFont(font);
    for (const auto& band : bands_)
        for (const auto& element : band->elements())
            if (const auto* label = dynamic_cast<const TQRCustomLabel*>(element.get()))
                layoutFont(dynamic_cast<const TQRDBText*>(label) ? font : label->font); // data texts print in the report's
}

} // namespace mailsheet

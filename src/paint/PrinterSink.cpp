/*
 * Prints a document page by page through one painter on one printer, set up for the document's
 * paper size. The printer is configured before painting begins, and the drawing geometry is taken
 * from it afterwards. Cancel is polled before each page, so a click during the last page comes too
 * late and the result is still Finished.
 */
#include "paint/PrinterSink.h"

#include "paint/PagePainter.h"
#include "paint/PageSetup.h"
#include "paint/PrintProgress.h"
#include "text/Error.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <memory>

namespace mailsheet {
namespace {

std::unique_ptr<QPrinter> makePrinter(const QString& name, const QString& documentName,
                                      const QSizeF& paperMm)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPrinterName(name.isEmpty() ? QPrinterInfo::defaultPrinterName() : name);
    // Full page: device coordinates start at the sheet's corner, as on every
    // other output; the page model itself keeps out of the margins.
    printer->setFullPage(true);
    printer->setPageLayout(sheetLayout(paperMm));
    printer->setCopyCount(1);
    printer->setDuplex(QPrinter::DuplexNone);
    printer->setDocName(documentName);
    return printer;
}

} // namespace

PrinterSink::PrinterSink(QString printerName, QString documentName)
    : printerName_(std::move(printerName)), documentName_(std::move(documentName))
{
}

bool PrinterSink::hasDefaultPrinter()
{
    return !QPrinterInfo::defaultPrinterName().isEmpty();
}

PageSink::Result PrinterSink::send(const page::Document& document)
{
    // Declared before the painter, so it outlives it on every way out, exceptions included.
    const auto printer = makePrinter(printerName_, documentName_, document.paper);
    QPainter painter;
    if (!painter.begin(printer.get()))
        throw Error("Cannot start printing on " + printer->printerName().toStdString());
    const PaintGeometry geometry = PaintGeometry::forDevice(*printer);
    PrintProgress progress(int(document.pages.size()));
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        if (progress.cancelled()) {
            // Abort comes before end(), which would otherwise complete the job and let the pages
            // already painted print.
            printer->abort();
            painter.end();
            return Result::Cancelled;
        }
        // begin() has already opened the first page, so three pages take two newPage() calls.
        if (i > 0)
            printer->newPage();
        paintPage(document.pages[i], painter, geometry);
        progress.pageDone(int(i) + 1);
    }
    painter.end();
    return Result::Finished;
}

} // namespace mailsheet

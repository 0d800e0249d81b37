#pragma once

#include "engine/PageSink.h"

#include <QString>

namespace mailsheet {

// Sends a document to a printer as one print job, one copy, full sheet, no
// dialog, while a "Printing progress" window offers "Cancel".
class PrinterSink : public PageSink {
public:
    // An empty printerName means the system's default printer.
    explicit PrinterSink(QString printerName = {}, QString documentName = {});

    // Finished when every page was handed over; Cancelled when the user
    // cancelled (the job is aborted). Throws Error when printing cannot start.
    Result send(const page::Document& document) override;

    static bool hasDefaultPrinter();

private:
    QString printerName_;
    QString documentName_;
};

} // namespace mailsheet

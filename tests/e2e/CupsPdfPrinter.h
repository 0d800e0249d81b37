#pragma once

#include <QSet>
#include <QString>

namespace mailsheet::e2e {

// The CUPS PDF queue that scripts/cups-test-printer.sh sets up as the default
// printer, and the folder in which its printed PDFs appear.
class CupsPdfPrinter {
public:
    static constexpr const char* kQueue = "MailsheetPDF";

    // The output folder: $MAILSHEET_CUPS_PDF_DIR, or the script's default.
    static QString folder();

    // Empty when the scheduler runs and the queue is the default printer;
    // otherwise what is missing.
    static QString notReady();

    // The PDF files in the folder now.
    static QSet<QString> pdfs();

    // Waits (bounded) for a PDF that is not among `before` and whose text holds
    // `needle`; returns its path, or an empty text when none came.
    static QString waitForPdfWith(const QSet<QString>& before, const QString& needle);

    // The PDF's text, without white space (so words cut over lines still match).
    static QString text(const QString& pdf);

    // How many images the PDF holds.
    static int imageCount(const QString& pdf);
};

} // namespace mailsheet::e2e

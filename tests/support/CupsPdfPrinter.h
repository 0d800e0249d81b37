#pragma once

#include "support/TestCups.h"

#include <QSet>
#include <QString>

namespace mailsheet::e2e {

// The default printer of the tests' CUPS scheduler (support/TestCups.h), a
// queue that keeps what it prints as PDF files, and the folder in which they
// appear; the test queues of tests/print print there too.
class CupsPdfPrinter {
public:
    static constexpr const char* kQueue = test_cups::kQueue;

    // The output folder.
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

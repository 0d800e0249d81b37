#include "support/TestCups.h"

#include <QFileInfo>

#include <cstdlib>

namespace mailsheet::test_cups {
namespace {

// Before main, so that no client, in this process or started by it, can
// have asked another server first.
const bool kPointedAtTheTestScheduler = [] {
    ::setenv("CUPS_SERVER", MAILSHEET_TEST_CUPS_DIR "/cups.sock", 1);
    ::unsetenv("LPDEST");
    ::unsetenv("PRINTER");
    return true;
}();

} // namespace

QString folder() { return QStringLiteral(MAILSHEET_TEST_CUPS_DIR); }
QString socket() { return folder() + QStringLiteral("/cups.sock"); }
QString pdfFolder() { return folder() + QStringLiteral("/pdf"); }
QString deviceUri()
{
    // The printer runs as lp, which may not pass through the folders above
    // folder() (a link): it is given the folder the link leads to.
    const QString real = QFileInfo(pdfFolder()).canonicalFilePath();
    return QStringLiteral("mailsheet-pdf:") + (real.isEmpty() ? pdfFolder() : real);
}
QString ppd() { return QStringLiteral(MAILSHEET_SOURCE_DIR "/tests/print/mailsheet-test-pdf.ppd"); }

QString startHint()
{
    return QStringLiteral("ctest starts it as test_cups_start; by hand: " MAILSHEET_SOURCE_DIR
                          "/scripts/test-cups.sh start ") +
           folder();
}

} // namespace mailsheet::test_cups

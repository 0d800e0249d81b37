#pragma once

#include <QString>

// The CUPS scheduler of scripts/test-cups.sh that ctest starts for the tests
// that print (fixture test_cups), with all its state in one folder in /tmp,
// which folder() (a symbolic link in the build folder) leads to. A test
// program linking this talks to it from its first line on, and so does every
// program it starts: CUPS_SERVER names the scheduler's socket, and the
// caller's LPDEST and PRINTER are dropped. Nothing reaches the machine's own
// printing system.
namespace mailsheet::test_cups {

// Its one queue at the start, the default printer: the test printer.
inline constexpr const char* kQueue = "MailsheetPDF";

QString folder();
QString socket();
// Where the test printer writes each job as job_ID.pdf.
QString pdfFolder();
// The test printer, for more queues of it.
QString deviceUri();
QString ppd();
// How to start the scheduler by hand, for messages.
QString startHint();

} // namespace mailsheet::test_cups

/*
 * Fills the report form with a job's separators, period lines and record range, loads its optional
 * picture, and punctuates error messages for display.
 */
#include "launcher/JobHandOver.h"

#include "jobfile/JobLines.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "text/Error.h"

#include <QFileInfo>
#include <QImageReader>

namespace mailsheet {

namespace {
constexpr int kFirstRecordLine = 4;
constexpr int kPeriodStartLine = 2;
constexpr int kPeriodEndLine = 3;
} // namespace

void handOverJob(TfrmBillPrintJJJYDZD& form, const JobLines& lines, const std::string& separator,
                 const std::string& qualifier)
{
    form.FSeparator = separator;
    form.FQualifier = qualifier;
    form.FPeriodStart = lines.line(kPeriodStartLine);
    form.FPeriodEnd = lines.line(kPeriodEndLine);
    // Keeps the address, not a copy, so lines must outlive the form's use of it.
    form.FJobLines = &lines;
    form.FFirstRecordLine = kFirstRecordLine;
    // Inclusive index: 7 lines give records 4 to 6, while 4 lines give 3, below the first, so no
    // records.
    form.FLastRecordLine = lines.count() - 1;
}

void loadStatementPicture(TfrmBillPrintJJJYDZD& form, const QString& bitmapPath)
{
    // Cleared first, so a missing file leaves no earlier picture behind.
    form.QRImage2->picture = QImage();
    const QFileInfo file(bitmapPath);
    if (!file.exists() || file.isDir())
        return;
    // The file is a bitmap by its name; anything else in it is not valid.
    QImageReader reader(bitmapPath, "bmp");
    QImage picture = reader.read();
    if (picture.isNull())
        throw Error("Bitmap image is not valid");
    form.QRImage2->picture = std::move(picture);
}

std::string errorBoxText(std::string_view message)
{
    std::string text(message);
    // Letters and digits sort above '.', but '!' and '.' itself do not; unsigned keeps non-ASCII
    // bytes above it too.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

} // namespace mailsheet

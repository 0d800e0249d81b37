/*
 * Gets the report form ready to print: it checks fonts, sets the job's lines and record range, and
 * loads the picture. handOverJob() and fundAccountOf() use the same first and last record line, so
 * both look at the same records. A missing font stops a hand-over before any field of the form
 * changes.
 */
#include "render/JobHandOver.h"

#include "fonts/Font.h"
#include "jobfile/JobLines.h"
#include "render/BitmapFile.h"
#include "report/StatementSettings.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "text/Error.h"

#include <QFile>

namespace mailsheet {

namespace {
constexpr int kFirstRecordLine = 4;
constexpr int kPeriodStartLine = 2;
constexpr int kPeriodEndLine = 3;
} // namespace

void handOverJob(TfrmBillPrintJJJYDZD& form, const JobLines& lines, const std::string& separator,
                 const std::string& qualifier)
{
    requireStatementFonts();
    form.FSeparator = separator;
    form.FQualifier = qualifier;
    form.FPeriodStart = lines.line(kPeriodStartLine);
    form.FPeriodEnd = lines.line(kPeriodEndLine);
    form.FJobLines = &lines;
    form.FFirstRecordLine = kFirstRecordLine;
    // With count() 10 the records run from 4 to 9; with 4 the end is 3, before the start.
    form.FLastRecordLine = lines.count() - 1;
}

std::string fundAccountOf(const JobLines& lines, const std::string& separator, const std::string& qualifier)
{
    return TfrmBillPrintJJJYDZD::fundAccountOf(lines, kFirstRecordLine, lines.count() - 1, separator, qualifier);
}

void requireStatementFonts()
{
    // Any size serves: a family is looked up once, whatever its sizes.
    constexpr double kPointSize = 9;
    for (const StatementFontPackage& face : statementFontPackages()) {
        try {
            fonts::Font::get(face.families, kPointSize, false, fonts::Metrics::WholePixel);
        } catch (const Error& e) {
            throw Error(std::string(e.what()) + " (install " + face.package + ")");
        }
    }
}

void loadStatementFonts(const TfrmBillPrintJJJYDZD& form)
{
    requireStatementFonts();
    form.loadFonts();
}

void loadStatementPicture(TfrmBillPrintJJJYDZD& form, const std::string& bitmapPath)
{
    // Cleared first, so that the form does not keep its earlier picture when readBitmapFile()
    // throws.
    form.QRImage2->picture = QImage();
    form.QRImage2->picture = readBitmapFile(bitmapPath);
}

void loadStatementPicture(TfrmBillPrintJJJYDZD& form, const QString& bitmapPath)
{
    loadStatementPicture(form, QFile::encodeName(bitmapPath).toStdString());
}

std::string errorBoxText(std::string_view message)
{
    std::string text(message);
    // The cast keeps bytes from 0x80 up above '.' where char is signed: "file" gains a stop, "(1)"
    // does not.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

} // namespace mailsheet

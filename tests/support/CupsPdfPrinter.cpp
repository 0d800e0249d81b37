#include "support/CupsPdfPrinter.h"

#include "support/TestData.h"
#include "support/Tool.h"
#include "support/TestCups.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QThread>

namespace mailsheet::e2e {
namespace {

// CUPS runs the job through its filters to the test printer; that takes seconds.
constexpr int kPdfWaitMs = 60'000;
constexpr int kPollMs = 250;

QString lpstat(const QStringList& arguments)
{
    return QString::fromLocal8Bit(runTool(QStringLiteral("lpstat"), arguments).output).trimmed();
}

} // namespace

QString CupsPdfPrinter::folder()
{
    return test_cups::pdfFolder();
}

QString CupsPdfPrinter::notReady()
{
    const QString hint = QStringLiteral(" (") + test_cups::startHint() + QLatin1Char(')');
    if (lpstat({QStringLiteral("-r")}) != QLatin1String("scheduler is running"))
        return QStringLiteral("the test CUPS scheduler at ") + test_cups::socket() + QStringLiteral(" is not running") +
               hint;
    const QString defaultLine = lpstat({QStringLiteral("-d")});
    if (defaultLine != QStringLiteral("system default destination: ") + QLatin1String(kQueue))
        return QStringLiteral("the default printer is not ") + QLatin1String(kQueue) + QStringLiteral(" but '") +
               defaultLine + QLatin1Char('\'') + hint;
    if (!QDir(folder()).exists())
        return QStringLiteral("the PDF folder ") + folder() + QStringLiteral(" is missing") + hint;
    return {};
}

QSet<QString> CupsPdfPrinter::pdfs()
{
    const QStringList names = QDir(folder()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    QSet<QString> paths;
    for (const QString& name : names)
        paths.insert(QDir(folder()).filePath(name));
    return paths;
}

QString CupsPdfPrinter::waitForPdfWith(const QSet<QString>& before, const QString& needle)
{
    // Other programs may print to the same queue meanwhile: only a PDF with
    // the needle is ours. A PDF is read once its size has held still for one
    // poll, so that a file still being written is not taken for a whole one.
    const QString wanted = compact(needle);
    const QDeadlineTimer deadline(kPdfWaitMs);
    QSet<QString> others = before;
    QHash<QString, qint64> lastSize;
    while (!deadline.hasExpired()) {
        for (const QString& pdf : pdfs() - others) {
            const qint64 size = QFileInfo(pdf).size();
            const bool settled = size > 0 && lastSize.value(pdf, -1) == size;
            lastSize[pdf] = size;
            if (!settled)
                continue;
            const QString content = text(pdf);
            if (content.contains(wanted))
                return pdf;
            if (!content.isEmpty())
                others.insert(pdf);
        }
        QThread::msleep(kPollMs);
    }
    return {};
}

QString CupsPdfPrinter::text(const QString& pdf)
{
    const ToolResult result = runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (!result.ok())
        return {};
    return compact(QString::fromUtf8(result.output));
}

int CupsPdfPrinter::imageCount(const QString& pdf)
{
    const ToolResult result = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    // Two heading lines, then one line per image.
    return result.ok() ? int(QString::fromUtf8(result.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size()) - 2
                       : -1;
}

} // namespace mailsheet::e2e

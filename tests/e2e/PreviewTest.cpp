// The preview under a virtual X server: the window "Print Preview" shows the
// statement while the job file waits; closing the window ends the job.

#include "e2e/CupsPdfPrinter.h"
#include "e2e/JobChecks.h"
#include "e2e/MailsheetSandbox.h"
#include "e2e/StatementJobFile.h"
#include "e2e/TestData.h"
#include "e2e/Tool.h"
#include "e2e/XvfbServer.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace mailsheet::e2e {
namespace {

constexpr int kWindowTimeoutMs = 30'000;
constexpr int kPaintTimeoutMs = 10'000;
constexpr int kCloseTimeoutMs = 30'000;

// The window's title as a window manager shows it (_NET_WM_NAME).
QString windowTitle(const QString& display, const QString& window)
{
    const ToolResult title = runTool(QStringLiteral("xprop"), {QStringLiteral("-display"), display, QStringLiteral("-notype"),
                                                                QStringLiteral("-id"), window, QStringLiteral("_NET_WM_NAME")});
    return QString::fromUtf8(title.output).trimmed();
}

QImage grabWindow(const QString& display, const QString& window)
{
    const ToolResult shot = runTool(QStringLiteral("import"), {QStringLiteral("-display"), display,
                                                                QStringLiteral("-window"), window, QStringLiteral("png:-")});
    return shot.ok() ? QImage::fromData(shot.output, "PNG") : QImage();
}

// Dark pixels (text, rules) and white pixels (paper) of an image.
struct Ink {
    int dark = 0;
    int white = 0;
};

Ink inkOf(const QImage& image)
{
    Ink ink;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const int gray = qGray(rgb.pixel(x, y));
            ink.dark += gray < 96 ? 1 : 0;
            ink.white += gray > 240 ? 1 : 0;
        }
    }
    return ink;
}

// A page on screen: a good share of white paper, and on it text and rules.
// The tool bar's captions alone come to about 1,500 dark pixels; the
// statement's first page adds well over 10,000.
bool showsAPage(const Ink& ink, const QImage& image)
{
    const int area = image.width() * image.height();
    return area > 0 && ink.white > area / 10 && ink.dark > 6'000;
}

TEST(E2ePreviewTest, ShowsTheStatementUntilClosedThenDeletesTheJob)
{
    ASSERT_TRUE(CupsPdfPrinter::notReady().isEmpty()) << CupsPdfPrinter::notReady().toStdString();
    const XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running()) << "cannot start a virtual X server: " << xvfb.failure().toStdString();
    const MailsheetSandbox sandbox;
    StatementJobFile job;
    job.mode = QStringLiteral(" 1 ");
    const QString tag = uniqueTag();
    job.customerName = QStringLiteral("张三丰") + tag;
    const std::string written = job.bytes();
    sandbox.writeJob(written);

    const auto process = sandbox.start({sandbox.jobPath(), QStringLiteral("/FieldSeparator,"),
                                        QStringLiteral("/TextQualifier@")},
                                       sandbox.onDisplay(xvfb.display()));
    const QString window = xvfb.findWindow(QStringLiteral("Print Preview"), kWindowTimeoutMs);
    ASSERT_FALSE(window.isEmpty()) << "no \"Print Preview\" window; standard error: ["
                                   << process->readAllStandardError().toStdString() << "]";

    EXPECT_EQ(windowTitle(xvfb.display(), window).toStdString(), "_NET_WM_NAME = \"Print Preview\"");

    // The window may be mapped before its first paint.
    QImage shot = grabWindow(xvfb.display(), window);
    for (const QDeadlineTimer painted(kPaintTimeoutMs); !showsAPage(inkOf(shot), shot) && !painted.hasExpired();) {
        QThread::msleep(200);
        shot = grabWindow(xvfb.display(), window);
    }
    const Ink ink = inkOf(shot);
    EXPECT_TRUE(showsAPage(ink, shot)) << shot.width() << "x" << shot.height() << " window, " << ink.white
                                       << " white and " << ink.dark << " dark pixels";
    EXPECT_EQ(sandbox.jobBytes().value_or("(gone)").toStdString(), written) << "the job file changed while previewing";
    EXPECT_EQ(process->state(), QProcess::Running);

    // Print from the window, twice: each press prints the statement afresh.
    QSet<QString> before = CupsPdfPrinter::pdfs();
    for (int press = 1; press <= 2; ++press) {
        const ToolResult print = runTool(QStringLiteral("xdotool"),
                                         {QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("ctrl+p")},
                                         kCloseTimeoutMs, xvfb.display());
        ASSERT_TRUE(print.ok()) << print.errorText.toStdString();
        const QString pdf = CupsPdfPrinter::waitForPdfWith(before, QStringLiteral("张三丰") + tag);
        ASSERT_FALSE(pdf.isEmpty()) << "press " << press << " of Print printed nothing";
        before.insert(pdf);
    }
    EXPECT_EQ(process->state(), QProcess::Running) << "printing from the window ended the job";
    EXPECT_TRUE(sandbox.jobBytes().has_value()) << "the job file went while the window was open";

    // Escape closes the window. Only the key press is sent: the window may be
    // gone before a key release could reach it.
    const ToolResult escape = runTool(QStringLiteral("xdotool"),
                                      {QStringLiteral("keydown"), QStringLiteral("--window"), window, QStringLiteral("Escape")},
                                      kCloseTimeoutMs, xvfb.display());
    ASSERT_TRUE(escape.ok()) << escape.errorText.toStdString();
    ASSERT_TRUE(process->waitForFinished(kCloseTimeoutMs)) << "still running after the window was closed";
    EXPECT_TRUE(finishedJob(MailsheetSandbox::resultOf(*process), sandbox));
}

} // namespace
} // namespace mailsheet::e2e

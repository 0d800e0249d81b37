// The preview under a virtual X server: the window "Print Preview" shows the
// statement while the job file waits; closing the window ends the job. Under
// a Chinese locale the window is in Chinese ("打印预览"), fits a screen that
// is small for it, and saves the statement under the job's name.

#include "support/CupsPdfPrinter.h"
#include "e2e/JobChecks.h"
#include "e2e/MailsheetSandbox.h"
#include "e2e/StatementJobFile.h"
#include "support/Pixels.h"
#include "support/TestData.h"
#include "support/Tool.h"
#include "support/XvfbServer.h"
#include "support/PrintChecks.h"
#include "support/TestQueue.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

namespace mailsheet::e2e {
namespace {

constexpr int kPaintTimeoutMs = 10'000;
constexpr int kCloseTimeoutMs = 30'000;

// The window's title as a window manager shows it (_NET_WM_NAME).
QString windowTitle(const QString& display, const QString& window)
{
    const ToolResult title = runTool(QStringLiteral("xprop"), {QStringLiteral("-display"), display, QStringLiteral("-notype"),
                                                                QStringLiteral("-id"), window, QStringLiteral("_NET_WM_NAME")});
    return QString::fromUtf8(title.output).trimmed();
}

ToolResult xdotool(const QString& display, const QStringList& arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments, kCloseTimeoutMs, display);
}

// Gives the window the input focus and presses the keys there as typed
// ones: keys sent to a window that has not got the focus yet (a dialog just
// mapped, a preview after a print) can be lost.
ToolResult pressIn(const QString& display, const QString& window, const QString& keys)
{
    return xdotool(display, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window, QStringLiteral("key"), keys});
}

ToolResult typeIn(const QString& display, const QString& window, const QString& text)
{
    return xdotool(display, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window, QStringLiteral("type"), text});
}

QString windowName(const QString& display, const QString& window)
{
    const ToolResult name = xdotool(display, {QStringLiteral("getwindowname"), window});
    return QString::fromUtf8(name.output).trimmed();
}

// The visible windows of the process, by title.
QMap<QString, QString> windowsOf(const QString& display, const QProcess& process)
{
    const ToolResult found = xdotool(display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                      QString::number(process.processId())});
    QMap<QString, QString> windows;
    for (const QString& window : QString::fromLatin1(found.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        windows.insert(windowName(display, window), window);
    return windows;
}

std::string titlesOf(const QString& display, const QProcess& process)
{
    return QStringList(windowsOf(display, process).keys()).join(QStringLiteral(", ")).toStdString();
}

// The visible window of the process titled `title`, waiting up to timeoutMs
// for it. (Searching by a name that is not Latin-1 finds nothing: xdotool
// matches the name through the C library's locale.)
QString windowOf(const QString& display, const QProcess& process, const QString& title, int timeoutMs = kWindowTimeoutMs)
{
    for (const QDeadlineTimer deadline(timeoutMs);; QThread::msleep(200)) {
        if (const QString window = windowsOf(display, process).value(title); !window.isEmpty())
            return window;
        if (deadline.hasExpired() || process.state() != QProcess::Running)
            return {};
    }
}

// Gives the window the input focus and presses `key` until a window titled
// `title` opens (the key is lost while the program still handles an earlier
// change of focus), and returns that window.
QString openedWith(const QString& display, const QProcess& process, const QString& window, const QString& key,
                   const QString& title)
{
    for (const QDeadlineTimer deadline(kWindowTimeoutMs); !deadline.hasExpired();) {
        pressIn(display, window, key);
        if (const QString opened = windowOf(display, process, title, 2'000); !opened.isEmpty())
            return opened;
    }
    return {};
}

// Presses Return in a dialog until it closes: a Return that comes while the
// dialog is still busy with what was typed (its completion list) is taken
// by that.
bool closedWithReturn(const QString& display, const QProcess& process, const QString& dialog)
{
    for (const QDeadlineTimer deadline(kWindowTimeoutMs); !deadline.hasExpired();) {
        pressIn(display, dialog, QStringLiteral("Return"));
        for (const QDeadlineTimer settled(1'000); !settled.hasExpired(); QThread::msleep(100))
            if (!windowsOf(display, process).values().contains(dialog))
                return true;
    }
    return false;
}

// Gives the window the input focus and presses Escape until the program
// ends (only the key press: the window may be gone before a release could
// reach it).
bool closedWithEscape(const QString& display, QProcess& process, const QString& window)
{
    for (const QDeadlineTimer deadline(kCloseTimeoutMs); process.state() == QProcess::Running && !deadline.hasExpired();) {
        xdotool(display, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        xdotool(display, {QStringLiteral("keydown"), QStringLiteral("--window"), window, QStringLiteral("Escape")});
        process.waitForFinished(2'000);
    }
    return process.state() == QProcess::NotRunning;
}

// Where a window is on the screen, and the screen.
QRect windowGeometry(const QString& display, const QString& window)
{
    const ToolResult shell = xdotool(display, {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    QMap<QString, int> values;
    for (const QString& line : QString::fromLatin1(shell.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
    return {values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")), values.value(QStringLiteral("WIDTH")),
            values.value(QStringLiteral("HEIGHT"))};
}

QRect screenGeometry(const QString& display)
{
    const ToolResult size = xdotool(display, {QStringLiteral("getdisplaygeometry")});
    const QStringList wh = QString::fromLatin1(size.output).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return wh.size() == 2 ? QRect(0, 0, wh[0].toInt(), wh[1].toInt()) : QRect();
}

// Waits (bounded) for a PDF whose text holds `needle`.
bool pdfWith(const QString& path, const QString& needle)
{
    for (const QDeadlineTimer deadline(kPaintTimeoutMs);; QThread::msleep(200)) {
        if (QFile::exists(path) && CupsPdfPrinter::text(path).contains(needle))
            return true;
        if (deadline.hasExpired())
            return false;
    }
}

// Gives the window the input focus and presses Print until the statement
// is being printed: the progress window is up, or the PDF came. (While the
// progress window is up a further press prints nothing: it holds the program.)
QString printedWith(const QString& display, const QProcess& process, const QString& window, const QString& needle)
{
    const QSet<QString> before = CupsPdfPrinter::pdfs();
    for (const QDeadlineTimer deadline(kWindowTimeoutMs); !deadline.hasExpired();) {
        pressIn(display, window, QStringLiteral("ctrl+p"));
        if (!windowOf(display, process, QStringLiteral("Printing progress"), 5'000).isEmpty() ||
            CupsPdfPrinter::pdfs() != before)
            return CupsPdfPrinter::waitForPdfWith(before, needle);
    }
    return {};
}

// The CUPS job that printed a PDF of the test printer (DIR/job_ID.pdf).
int jobOf(const QString& pdf)
{
    const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("job_(\\d+)\\.pdf$")).match(pdf);
    return id.hasMatch() ? id.captured(1).toInt() : -1;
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

    // English where there is no translation: the C locale.
    const auto process = sandbox.start(jobArguments(sandbox), sandbox.onDisplay(xvfb, QStringLiteral("C")));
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
        // After a print the preview need not have the focus back.
        const ToolResult print = pressIn(xvfb.display(), window, QStringLiteral("ctrl+p"));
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

TEST(E2ePreviewTest, ChineseUnderAChineseLocaleFitsTheScreenAndSavesUnderTheJobsName)
{
    const XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running()) << "cannot start a virtual X server: " << xvfb.failure().toStdString();
    const MailsheetSandbox sandbox;
    StatementJobFile job;
    job.mode = QStringLiteral("1");
    const QString tag = uniqueTag();
    job.customerName = QStringLiteral("李四") + tag;
    sandbox.writeJob(job.bytes());

    // Scale factor 2 makes the 1280 x 1024 screen one of 640 x 512 to the
    // program: smaller than the window would be at its wish.
    QProcessEnvironment environment = sandbox.onDisplay(xvfb, QStringLiteral("zh_CN.UTF-8"));
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    const auto process = sandbox.start(jobArguments(sandbox), environment);
    const QString window = windowOf(xvfb.display(), *process, QStringLiteral("打印预览"));
    ASSERT_FALSE(window.isEmpty()) << "no window \"打印预览\" among [" << titlesOf(xvfb.display(), *process)
                                   << "]; standard error: [" << process->readAllStandardError().toStdString() << "]";

    const QRect screen = screenGeometry(xvfb.display());
    const QRect placed = windowGeometry(xvfb.display(), window);
    EXPECT_TRUE(!placed.isEmpty() && screen.contains(placed))
        << "window at " << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height()
        << " on a screen of " << screen.width() << "x" << screen.height();

    // The screen as it looks, kept beside the job for whoever reads a failure.
    const ToolResult shot = runTool(QStringLiteral("import"), {QStringLiteral("-display"), xvfb.display(), QStringLiteral("-window"),
                                                               QStringLiteral("root"), sandbox.outside(QStringLiteral("screen.png"))});
    EXPECT_TRUE(shot.ok()) << shot.errorText.toStdString();
    QImage page = grabWindow(xvfb.display(), window);
    for (const QDeadlineTimer painted(kPaintTimeoutMs); !showsAPage(inkOf(page), page) && !painted.hasExpired();) {
        QThread::msleep(200);
        page = grabWindow(xvfb.display(), window);
    }
    EXPECT_TRUE(showsAPage(inkOf(page), page));

    // Save: the dialog suggests the job's name as PDF, in the working folder;
    // a name typed without ".pdf" gets it. Keys go to the window that has the
    // input focus: there is no window manager to give it.
    struct Save {
        QString typed; // empty: the suggested name
        QString file;
    };
    const Save saves[] = {{QString(), QStringLiteral("statement.pdf")},
                          {QStringLiteral("copy"), QStringLiteral("copy.pdf")},
                          {QStringLiteral("2026.11"), QStringLiteral("2026.11.pdf")}};
    for (const Save& save : saves) {
        const QString dialog = openedWith(xvfb.display(), *process, window, QStringLiteral("ctrl+s"), QStringLiteral("另存为 PDF"));
        ASSERT_FALSE(dialog.isEmpty()) << "no dialog \"另存为 PDF\" among [" << titlesOf(xvfb.display(), *process) << "]";
        if (!save.typed.isEmpty()) {
            // In place of the suggested name, in the file name field that has the dialog's focus.
            ASSERT_TRUE(pressIn(xvfb.display(), dialog, QStringLiteral("ctrl+a")).ok());
            ASSERT_TRUE(typeIn(xvfb.display(), dialog, save.typed).ok());
        }
        ASSERT_TRUE(closedWithReturn(xvfb.display(), *process, dialog)) << "the dialog stays open";
        EXPECT_TRUE(pdfWith(sandbox.outside(save.file), QStringLiteral("李四") + tag))
            << save.file.toStdString() << " holds no statement";
    }

    ASSERT_TRUE(closedWithEscape(xvfb.display(), *process, window)) << "still running after the window was closed";
    EXPECT_TRUE(finishedJob(MailsheetSandbox::resultOf(*process), sandbox));
}

// A value the statement prints cut: standard error says so, the window
// frames it in red on the screen, and Save writes the statement as
// mailsheet-render makes it, without the frame.
TEST(E2ePreviewTest, CutValueIsMarkedOnScreenOnlyAndReported)
{
    const XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running()) << "cannot start a virtual X server: " << xvfb.failure().toStdString();
    const MailsheetSandbox sandbox;
    StatementJobFile job;
    job.mode = QStringLiteral("1");
    const QString tag = uniqueTag();
    job.customerName = QStringLiteral("钱七") + tag;
    job.unpaidIncome = QStringLiteral("-1234567890.12");
    sandbox.writeJob(job.bytes());

    const auto process = sandbox.start(jobArguments(sandbox), sandbox.onDisplay(xvfb, QStringLiteral("C")));
    const QString window = windowOf(xvfb.display(), *process, QStringLiteral("Print Preview"));
    ASSERT_FALSE(window.isEmpty()) << "no window \"Print Preview\" among [" << titlesOf(xvfb.display(), *process)
                                   << "]; standard error: [" << process->readAllStandardError().toStdString() << "]";
    constexpr QRgb kFigureMark = 0xFFD00000; // PageView's mark of a figure cut
    QImage shot = grabWindow(xvfb.display(), window);
    for (const QDeadlineTimer painted(kPaintTimeoutMs);
         !(showsAPage(inkOf(shot), shot) && test::pixelsOf(shot, kFigureMark) > 0) && !painted.hasExpired();) {
        QThread::msleep(200);
        shot = grabWindow(xvfb.display(), window);
    }
    // A frame two pixels wide about the 82 x 13 px cell, at the zoom the window opened at.
    EXPECT_GT(test::pixelsOf(shot, kFigureMark), 100) << "no mark about the cut value";

    const QString render = sandbox.path(QStringLiteral("mailsheet-render"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(MAILSHEET_RENDER_PROGRAM), render));
    const QString rendered = sandbox.outside(QStringLiteral("rendered.pdf"));
    const RunResult run = sandbox.run({QStringLiteral("-q"), QStringLiteral("-o"), rendered, sandbox.jobPath()},
                                      sandbox.headless(), render);
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.standardError.toStdString();

    const QString dialog = openedWith(xvfb.display(), *process, window, QStringLiteral("ctrl+s"), QStringLiteral("Save as PDF"));
    ASSERT_FALSE(dialog.isEmpty()) << "no dialog \"Save as PDF\" among [" << titlesOf(xvfb.display(), *process) << "]";
    ASSERT_TRUE(closedWithReturn(xvfb.display(), *process, dialog)) << "the dialog stays open";
    const QString saved = sandbox.outside(QStringLiteral("statement.pdf"));
    ASSERT_TRUE(pdfWith(saved, job.customerName)) << "Save wrote no statement";
    QFile savedFile(saved), renderedFile(rendered);
    ASSERT_TRUE(savedFile.open(QIODevice::ReadOnly) && renderedFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(savedFile.readAll() == renderedFile.readAll()) << "the saved statement is not the rendered one";

    ASSERT_TRUE(closedWithEscape(xvfb.display(), *process, window)) << "still running after the window was closed";
    const RunResult ended = MailsheetSandbox::resultOf(*process);
    EXPECT_TRUE(finishedJob(ended, sandbox));
    EXPECT_EQ(ended.standardError.toStdString(),
              sandbox.jobPath().toStdString() + ": 未付收益 row 1 \"-1234567890.12\" prints \"-\"\n");
}

// "Printer setup" is the print dialog, started from the settings' printer;
// each Print goes where and as it says.
TEST(E2ePreviewTest, PrinterSetupChoosesWhereAndHowTheNextPrintGoes)
{
    ASSERT_TRUE(CupsPdfPrinter::notReady().isEmpty()) << CupsPdfPrinter::notReady().toStdString();
    const print_test::TestQueue queue("Setup", {});
    ASSERT_EQ(queue.failure(), "");
    const XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running()) << "cannot start a virtual X server: " << xvfb.failure().toStdString();
    const MailsheetSandbox sandbox;
    sandbox.writeFile(QStringLiteral("mailsheet.ini"),
                      QStringLiteral("[Printer]\nQueue=%1\nCopies=2\nSides=two-sided-short-edge\n")
                          .arg(QString::fromStdString(queue.name()))
                          .toUtf8());
    StatementJobFile job;
    job.mode = QStringLiteral("1");
    const QString tag = uniqueTag();
    job.customerName = QStringLiteral("王五") + tag;
    sandbox.writeJob(job.bytes());
    const auto process = sandbox.start(jobArguments(sandbox), sandbox.onDisplay(xvfb, QStringLiteral("C")));
    const QString window = windowOf(xvfb.display(), *process, QStringLiteral("Print Preview"));
    ASSERT_FALSE(window.isEmpty()) << "no window \"Print Preview\" among [" << titlesOf(xvfb.display(), *process)
                                   << "]; standard error: [" << process->readAllStandardError().toStdString() << "]";

    struct Setup {
        QString typed; // in the printer's name field; empty: nothing changed
        std::string queue;
        std::string sides;
    };
    // Another printer: the copies stay, and so do the sides where that
    // printer offers them (the dialog keeps them chosen); where it does not,
    // the dialog falls back to one side.
    const bool otherOffersSides = print_test::printerOffers(CupsPdfPrinter::kQueue, "sides", "two-sided-short-edge");
    const Setup setups[] = {
        {QString(), queue.name(), "two-sided-short-edge"},
        {QString::fromLatin1(CupsPdfPrinter::kQueue), CupsPdfPrinter::kQueue,
         otherOffersSides ? "two-sided-short-edge" : "one-sided"},
    };
    for (const Setup& setup : setups) {
        const QString dialog = openedWith(xvfb.display(), *process, window, QStringLiteral("ctrl+shift+p"),
                                          QStringLiteral("Printer setup"));
        ASSERT_FALSE(dialog.isEmpty()) << "no dialog \"Printer setup\" among [" << titlesOf(xvfb.display(), *process) << "]";
        if (!setup.typed.isEmpty()) {
            // The printer list has the focus; typing a name picks that printer.
            ASSERT_TRUE(typeIn(xvfb.display(), dialog, setup.typed).ok());
        }
        ASSERT_TRUE(closedWithReturn(xvfb.display(), *process, dialog)) << "the dialog stays open";

        const QString pdf = printedWith(xvfb.display(), *process, window, QStringLiteral("王五") + tag);
        ASSERT_FALSE(pdf.isEmpty()) << "Print printed nothing after choosing " << setup.queue;
        const std::map<std::string, std::string> attributes = print_test::jobAttributes(jobOf(pdf));
        const auto attribute = [&attributes](const std::string& name) {
            const auto found = attributes.find(name);
            return found == attributes.end() ? std::string("(none)") : found->second;
        };
        EXPECT_TRUE(attribute("job-printer-uri").ends_with("/" + setup.queue)) << attribute("job-printer-uri");
        EXPECT_EQ(attribute("copies"), "2") << "on " << setup.queue;
        EXPECT_EQ(attribute("sides"), setup.sides) << "on " << setup.queue;
    }

    ASSERT_TRUE(closedWithEscape(xvfb.display(), *process, window)) << "still running after the window was closed";
    EXPECT_TRUE(finishedJob(MailsheetSandbox::resultOf(*process), sandbox));
}

// No queue named: Print sends the settings' tray to the default printer, as a
// print without the preview does, before and after a Printer setup that
// changes nothing.
TEST(E2ePreviewTest, PrintSendsTheSettingsTrayToTheDefaultPrinter)
{
    ASSERT_TRUE(CupsPdfPrinter::notReady().isEmpty()) << CupsPdfPrinter::notReady().toStdString();
    const XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running()) << "cannot start a virtual X server: " << xvfb.failure().toStdString();
    const MailsheetSandbox sandbox;
    sandbox.writeFile(QStringLiteral("mailsheet.ini"), "[Printer]\nMedia=A4\nInputSlot=Tray2\n");
    StatementJobFile job;
    job.mode = QStringLiteral("1");
    const QString customer = QStringLiteral("赵六") + uniqueTag();
    job.customerName = customer;
    sandbox.writeJob(job.bytes());
    const auto process = sandbox.start(jobArguments(sandbox), sandbox.onDisplay(xvfb, QStringLiteral("C")));
    const QString window = windowOf(xvfb.display(), *process, QStringLiteral("Print Preview"));
    ASSERT_FALSE(window.isEmpty()) << "no window \"Print Preview\" among [" << titlesOf(xvfb.display(), *process)
                                   << "]; standard error: [" << process->readAllStandardError().toStdString() << "]";

    for (const bool setUp : {false, true}) {
        if (setUp) {
            const QString dialog = openedWith(xvfb.display(), *process, window, QStringLiteral("ctrl+shift+p"),
                                              QStringLiteral("Printer setup"));
            ASSERT_FALSE(dialog.isEmpty()) << "no dialog \"Printer setup\"";
            ASSERT_TRUE(closedWithReturn(xvfb.display(), *process, dialog)) << "the dialog stays open";
        }
        const QString pdf = printedWith(xvfb.display(), *process, window, customer);
        ASSERT_FALSE(pdf.isEmpty()) << "Print printed nothing" << (setUp ? " after Printer setup" : "");
        std::map<std::string, std::string> attributes = print_test::jobAttributes(jobOf(pdf));
        for (const auto& [name, value] : {std::pair<std::string, std::string>{"InputSlot", "Tray2"}, {"media", "A4"}}) {
            const auto found = attributes.find(name);
            EXPECT_EQ(found == attributes.end() ? "(none)" : found->second, value)
                << name << (setUp ? " after Printer setup" : "");
        }
        EXPECT_TRUE(attributes["job-printer-uri"].ends_with(std::string("/") + CupsPdfPrinter::kQueue))
            << attributes["job-printer-uri"];
    }

    ASSERT_TRUE(closedWithEscape(xvfb.display(), *process, window)) << "still running after the window was closed";
    EXPECT_TRUE(finishedJob(MailsheetSandbox::resultOf(*process), sandbox));
}

} // namespace
} // namespace mailsheet::e2e

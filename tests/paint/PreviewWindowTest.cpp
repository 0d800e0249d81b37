/*
 * Drives a PreviewWindow as a user would and checks what it shows and what it hands on. Tests find
 * actions by their text and other controls by type, trigger them, and then read the window's page,
 * zoom and labels, or the choices recorded by the print callback given to the constructor. Dialogs
 * that block the caller are reached by a zero timer queued beforehand, which runs inside the
 * dialog's own event loop. The last tests replace the document with a PDF read from disk. The
 * widgets need a running QApplication.
 */
#include "paint/PreviewWindow.h"

#include "paint/PdfLoader.h"
#include "paint/SampleDocument.h"
#include "text/Error.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace mailsheet {
namespace {

const std::string kJob = "statement.job";

// The text must match exactly and is the English one, so this works only while no translation is
// installed. If nothing matches, a failure is recorded and null returned.
QAction* action(const QWidget& window, const QString& text)
{
    for (QAction* a : window.findChildren<QAction*>())
        if (a->text() == text)
            return a;
    ADD_FAILURE() << "no action " << text.toStdString();
    return nullptr;
}

// The label's text is trimmed before comparing, so padding around it does not matter.
bool showsTotal(const QWidget& window, int pageCount)
{
    const QString total = QStringLiteral("of %1").arg(pageCount);
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (label->text().trimmed() == total)
            return true;
    return false;
}

TEST(PreviewWindow, CaptionAndPageCount)
{
    // The last two arguments are the starting print choices and the callback that prints. They
    // stay empty here because nothing is printed.
    PreviewWindow window(test::sampleDocument(3), kJob, {}, {});
    window.show();
    EXPECT_EQ(window.windowTitle(), "Print Preview");
    EXPECT_EQ(window.pageCount(), 3);
    EXPECT_TRUE(showsTotal(window, 3));
    EXPECT_EQ(window.findChild<QSpinBox*>()->maximum(), 3);
}

TEST(PreviewWindow, NavigationStaysWithinThePages)
{
    PreviewWindow window(test::sampleDocument(3), kJob, {}, {});
    struct Step {
        const char* action;
        int page;
    };
    // Each row gives an action and the page expected after it, starting from page 1. "Previous
    // page" on page 1 stays there, and so does "Next page" on page 3.
    const Step steps[] = {{"Previous page", 1}, {"Next page", 2}, {"Last page", 3},
                          {"Next page", 3},     {"First page", 1}, {"Next page", 2}};
    for (const Step& step : steps) {
        action(window, step.action)->trigger();
        EXPECT_EQ(window.currentPage(), step.page) << step.action;
        EXPECT_EQ(window.findChild<QSpinBox*>()->value(), step.page) << step.action;
    }
    // The other direction: the loop showed the spin box following the window, and here a number
    // entered in the box has to move the window.
    window.findChild<QSpinBox*>()->setValue(3);
    EXPECT_EQ(window.currentPage(), 3);
}

TEST(PreviewWindow, ZoomStepsAndFitWidth)
{
    PreviewWindow window(test::sampleDocument(1), kJob, {}, {});
    window.show();
    struct Step {
        const char* action;
        double zoom;
    };
    // From the smallest step, whatever zoom the window opened at.
    for (int press = 0; press < 10; ++press)
        action(window, "Zoom out")->trigger();
    // Ten presses go past the lower end from the opening zoom, so this also shows that the zoom
    // stops at 0.25.
    EXPECT_DOUBLE_EQ(window.zoom(), 0.25);
    const Step steps[] = {{"Zoom in", 0.5}, {"Zoom in", 0.75}, {"Zoom in", 1.0}, {"Zoom in", 1.25}, {"Zoom out", 1.0}};
    for (const Step& step : steps) {
        action(window, step.action)->trigger();
        EXPECT_DOUBLE_EQ(window.zoom(), step.zoom) << step.action;
    }
    action(window, "Fit width")->trigger();
    // The scroll area's widget is the page view. Its width may miss the viewport by one pixel
    // through rounding.
    const QWidget* view = window.findChild<QScrollArea*>()->widget();
    EXPECT_NEAR(view->width(), window.findChild<QScrollArea*>()->viewport()->width(), 1);
}

TEST(PreviewWindow, PrintCallsTheOwnerEachTimeWithTheChoices)
{
    const PrintChoices choices{"Office", 2, "two-sided-short-edge"};
    std::vector<PrintChoices> runs;
    // The callback keeps a reference to runs, so runs is declared before the window and outlives
    // it.
    PreviewWindow window(test::sampleDocument(1), kJob, choices, [&runs](const PrintChoices& c) { runs.push_back(c); });
    for (int press = 1; press <= 3; ++press) {
        action(window, "Print")->trigger();
        // One more run for each press: a press must neither be lost nor print twice, and the
        // window must stay usable after printing.
        ASSERT_EQ(runs.size(), std::size_t(press));
        EXPECT_EQ(runs.back(), choices);
    }
}

// Runs `inDialog` on the print dialog that "Printer setup" opens.
void inPrinterSetup(PreviewWindow& window, const std::function<void(QPrintDialog&)>& inDialog)
{
    bool seen = false;
    // Triggering the action blocks until the dialog closes, so the timer is queued first and fires
    // once the dialog's event loop runs. That is also why capturing local variables by reference
    // works here.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        // ASSERT only leaves this lambda. The flag then stays false, and the check after the
        // trigger fails as well.
        ASSERT_NE(dialog, nullptr) << "Printer setup opened no print dialog";
        seen = true;
        inDialog(*dialog);
        // A failed ASSERT inside inDialog can return before the dialog was accepted or rejected.
        // Without this the dialog would stay open and the trigger below would never return.
        if (dialog->isVisible())
            dialog->reject();
    });
    action(window, "Printer setup")->trigger();
    EXPECT_TRUE(seen);
}

TEST(PreviewWindow, PrinterSetupChoicesGoToTheNextPrint)
{
    // Only sides every destination takes: a queue without duplex turns two-sided into one-sided.
    std::vector<PrintChoices> runs;
    PreviewWindow window(test::sampleDocument(1), kJob, {"", 2, "one-sided"},
                         [&runs](const PrintChoices& c) { runs.push_back(c); });
    // The window starts with an empty queue name. Once the dialog is accepted, the choices must
    // carry the name of the default queue instead, so it is read here for comparison.
    const QString defaultQueue = QPrinter().printerName();

    inPrinterSetup(window, [](QPrintDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Printer setup");
        EXPECT_EQ(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text(), "OK")
            << "the dialog's button prints nothing";
        // What a print of the statement does not take is not offered (the
        // names Qt gives those controls: a Qt that renames them shows them).
        for (const char* ignored : {"gbPrintRange", "reverse", "colorMode"}) {
            const auto* control = dialog.findChild<QWidget*>(ignored);
            // isHidden() is true only for a control that was itself hidden. isVisible() would also
            // be false for one lying in a closed part of the dialog, which the user could still
            // open.
            EXPECT_TRUE(control && control->isHidden()) << ignored << (control ? " is shown" : " is not found");
        }
        auto* copies = dialog.findChild<QSpinBox*>("copies");
        ASSERT_NE(copies, nullptr);
        EXPECT_EQ(copies->value(), 2) << "the dialog starts from the window's choices";
        copies->setValue(3);
        dialog.accept();
    });
    action(window, "Print")->trigger();
    ASSERT_EQ(runs.size(), 1u);
    // From {"", 2, "one-sided"} the dialog has made {default queue, 3, "one-sided"}: the copies
    // were edited, the queue filled in and the sides kept.
    EXPECT_EQ(runs.back(), (PrintChoices{defaultQueue.toStdString(), 3, "one-sided"}));

    // Cancel keeps what was chosen before.
    inPrinterSetup(window, [](QPrintDialog& dialog) {
        dialog.findChild<QSpinBox*>("copies")->setValue(5);
        dialog.reject();
    });
    action(window, "Print")->trigger();
    ASSERT_EQ(runs.size(), 2u);
    // The 5 entered before the cancel must be gone, leaving the 3 accepted in the first dialog.
    EXPECT_EQ(runs.back().copies, 3);
}

TEST(PreviewWindow, SaveSuggestsTheJobsNameAsPdf)
{
    struct Case {
        std::string job;
        const char* suggested;
    };
    // The folder and the last suffix are dropped: "2026.11.job" gives "2026.11.pdf". A name that
    // is nothing but a dot and a suffix counts as a name, so ".job" gives ".job.pdf". An empty job
    // name gives no suggestion.
    const Case jobs[] = {
        {"statement.job", "statement.pdf"},
        {"0001", "0001.pdf"},
        {"2026.11.job", "2026.11.pdf"},
        {".job", ".job.pdf"},
        {"/data/jobs/0002.txt", "0002.pdf"},
        {"对账单.job", "对账单.pdf"},
        {"\xb6\xd4\xd5\xcb\xb5\xa5.job", "对账单.pdf"}, // code page 936 bytes
        {"", ""},
    };
    for (const Case& c : jobs)
        EXPECT_EQ(pdfNameForJob(c.job), QString::fromUtf8(c.suggested)) << c.job;

    struct Typed {
        const char* typed;
        const char* saved;
    };
    // ".pdf" is added unless the name already ends in it in either case. Another suffix is kept,
    // not replaced: "/tmp/2026.11" becomes "/tmp/2026.11.pdf".
    const Typed names[] = {{"/tmp/copy", "/tmp/copy.pdf"},
                           {"/tmp/copy.pdf", "/tmp/copy.pdf"},
                           {"/tmp/COPY.PDF", "/tmp/COPY.PDF"},
                           {"/tmp/2026.11", "/tmp/2026.11.pdf"},
                           {"/tmp/copy.pdf.bak", "/tmp/copy.pdf.bak.pdf"}};
    for (const Typed& t : names)
        EXPECT_EQ(withPdfSuffix(QString::fromUtf8(t.typed)), QString::fromUtf8(t.saved)) << t.typed;
}

// Every action of every tool bar on screen: none hidden behind an extension button.
::testing::AssertionResult everyActionShown(const PreviewWindow& window)
{
    const QList<QToolBar*> bars = window.findChildren<QToolBar*>();
    // With no tool bar the loop below would check nothing and report success.
    if (bars.isEmpty())
        return ::testing::AssertionFailure() << "no tool bar";
    for (const QToolBar* bar : bars) {
        for (QAction* a : bar->actions()) {
            const QWidget* shown = bar->widgetForAction(a);
            // A tool bar too narrow for its actions hides their widgets behind the extension
            // button, so an action counts as shown only if its widget is visible. Separators carry
            // no command and are skipped.
            if (!a->isSeparator() && !(shown && shown->isVisible()))
                return ::testing::AssertionFailure() << "\"" << a->text().toStdString() << "\" is hidden at width "
                                                     << window.width();
        }
        // right() is the last column inside the bar, so in a window 720 wide it may be at most
        // 719.
        if (bar->geometry().right() >= window.width())
            return ::testing::AssertionFailure() << "a tool bar reaches past the window at width " << window.width();
    }
    return ::testing::AssertionSuccess();
}

// English, and Chinese with its own translation installed (the launcher
// installs it for a Chinese locale).
class PreviewWindowLanguages : public ::testing::TestWithParam<const char*> {
protected:
    // The translator is installed before the test body builds its window. For "en" nothing is
    // installed and the source texts show. If loading fails, the ASSERT keeps the test body from
    // running.
    void SetUp() override
    {
        if (std::string(GetParam()) == "zh_CN") {
            ASSERT_TRUE(translator_.load(QStringLiteral(":/i18n/mailsheet_zh_CN.qm")));
            QCoreApplication::installTranslator(&translator_);
        }
    }
    // Other tests look actions up by their English text, so the translation must not outlast its
    // test. Removing a translator that was not installed does nothing.
    void TearDown() override { QCoreApplication::removeTranslator(&translator_); }

    QTranslator translator_;
};

TEST_P(PreviewWindowLanguages, OpensInsideTheScreenWithEveryAction)
{
    PreviewWindow window(test::sampleDocument(51), kJob, {}, {});
    window.show();
    const QRect screen = window.screen()->availableGeometry();
    // On a wide screen the window would fit without effort and the checks below would prove
    // little, so the test insists on a narrow one.
    ASSERT_LT(screen.width(), 1000) << "a screen too wide for this case";
    const QScrollArea* scroll = window.findChild<QScrollArea*>();
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << "the page opens as wide as the window";
    // The frame geometry includes the title bar and borders, which must be on the screen too.
    EXPECT_TRUE(screen.contains(window.frameGeometry())) << "window " << window.frameGeometry().width() << "x"
                                                         << window.frameGeometry().height() << " on a screen of "
                                                         << screen.width() << "x" << screen.height();
    EXPECT_TRUE(everyActionShown(window));
    // Screens of 800 and 1024 pixels, less the room left around the window.
    for (const int width : {720, 944}) {
        window.resize(width, 500);
        // Lets the resize and the new tool bar layout take effect before the positions are read.
        QCoreApplication::processEvents();
        EXPECT_TRUE(everyActionShown(window));
    }
    // With room for them, the bars share one row.
    window.resize(1600, 500);
    QCoreApplication::processEvents();
    // A bar in a second row starts about one bar height down, so a top edge above its own height
    // means the first row.
    for (const QToolBar* bar : window.findChildren<QToolBar*>())
        EXPECT_LT(bar->y(), bar->height()) << "a bar in a second row";
}

TEST_P(PreviewWindowLanguages, EveryTextIsInTheLanguage)
{
    PreviewWindow window(test::sampleDocument(3), kJob, {}, {});
    const bool chinese = std::string(GetParam()) == "zh_CN";
    EXPECT_EQ(window.windowTitle(), chinese ? QStringLiteral("打印预览") : QStringLiteral("Print Preview"));
    // A text with a Chinese character, or none: no English text left in the Chinese window.
    const auto isChinese = [](const QString& text) {
        // The range is the block of CJK Unified Ideographs; one such character is enough for a
        // text to count as Chinese.
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
    };
    const QList<QAction*> actions = window.findChildren<QAction*>();
    // The loop below proves something only if there are actions to look at, so a minimum is asked
    // for.
    EXPECT_GE(actions.size(), 12);
    for (const QAction* a : actions) {
        if (!a->text().isEmpty()) {
            // Works both ways: in the Chinese window each text needs a Chinese character, in the
            // English one none may have any.
            EXPECT_EQ(isChinese(a->text()), chinese) << a->text().toStdString();
        }
    }
    const QString total = chinese ? QStringLiteral("共 3 页") : QStringLiteral("of 3");
    const QList<QLabel*> labels = window.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const QLabel* l) { return l->text().trimmed() == total; }))
        << total.toStdString();
}

// The empty first argument leaves the test names without a prefix.
INSTANTIATE_TEST_SUITE_P(, PreviewWindowLanguages, ::testing::Values("en", "zh_CN"));

TEST(PreviewWindow, PrintFailureClosesTheWindowAndReachesTheOwner)
{
    // showModal blocks, so the press on "Print" is queued first and happens inside the window's
    // event loop.
    QTimer::singleShot(0, [] {
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        action(*window, "Print")->trigger();
    });
    // The callback throws while the window is handling the action, yet the same type of error has
    // to come out of showModal, which can only return control once the window has closed.
    EXPECT_THROW(PreviewWindow::showModal(test::sampleDocument(1), kJob, {}, [](const PrintChoices&) { throw Error("printer gone"); }),
                 Error);
}

// The colour the view shows at a point of the sheet (mm from its corner).
QRgb shownAt(const PreviewWindow& window, QPointF mm)
{
    QWidget* view = window.findChild<QScrollArea*>()->widget();
    // Zoom 1 means true size at the view's logical resolution: at 96 dpi a point 100 mm in lies at
    // pixel 378.
    const double pxPerMm = view->logicalDpiX() * window.zoom() / 25.4;
    // grab() draws the whole view, including what is scrolled out of sight, so the point need not
    // be on screen. Using it as an image pixel takes a device pixel ratio of 1.
    return view->grab().toImage().pixel((mm * pxPerMm).toPoint());
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

TEST(PreviewWindow, LoadedPdfReplacesTheDocumentAndRendersOnlyWhatIsShown)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("saved.pdf");
    PreviewWindow saved(test::sampleDocument(51), kJob, {}, {});
    saved.save(pdf);

    page::Document blank;
    // Two blank pages let "Next page" leave page 1, so the check after showPdf can tell that the
    // window went back to the start.
    blank.pages.resize(2);
    PreviewWindow window(std::move(blank), kJob, {}, {});
    window.show();
    action(window, "Next page")->trigger();
    action(window, "Zoom in")->trigger(); // from the zoom it opened at to one of the steps
    // The test keeps its own share of the loaded file, so it can read the render count while the
    // window uses it.
    const auto loaded = std::make_shared<LoadedPdf>(pdf);
    window.showPdf(loaded);
    EXPECT_EQ(window.pageCount(), 51);
    EXPECT_EQ(window.currentPage(), 1);
    EXPECT_TRUE(showsTotal(window, 51));
    EXPECT_EQ(window.findChild<QSpinBox*>()->maximum(), 51);
    EXPECT_EQ(loaded->renderCount(), 1) << "the first page, and no other";

    struct Step {
        const char* action;
        int page;
        int renders;
    };
    // The last column is the running total of renderings, which starts at 1. Pages 51 and 50 are
    // new and make 2 and 3, and going back to 51 costs nothing. The larger zoom needs a fourth.
    // Zooming out and returning to page 1 use pictures made earlier at that zoom, so the total
    // stays at 4.
    const Step steps[] = {{"Last page", 51, 2}, {"Previous page", 50, 3}, {"Next page", 51, 3},
                          {"Zoom in", 51, 4},   {"Zoom out", 51, 4},      {"First page", 1, 4}};
    for (const Step& step : steps) {
        action(window, step.action)->trigger();
        EXPECT_EQ(window.currentPage(), step.page) << step.action;
        EXPECT_EQ(loaded->renderCount(), step.renders) << step.action;
    }

    // Inside the boxes of the sample page, away from their edges.
    using namespace test::sample;
    EXPECT_EQ(QColor(shownAt(window, kFill.center())), QColor(kFillColor));
    EXPECT_EQ(QColor(shownAt(window, {kFrame.left() + 5, kFrame.top() + 25})), QColor(kSilver));
    // The sample picture is red on the left and blue on the right, so testing both ends would also
    // show a mirrored picture.
    EXPECT_EQ(QColor(shownAt(window, {kPicture.left() + 5, kPicture.center().y()})), QColor(Qt::red));
    EXPECT_EQ(QColor(shownAt(window, {kPicture.right() - 5, kPicture.center().y()})), QColor(Qt::blue));
    // A point outside the boxes shows the bare paper.
    EXPECT_EQ(QColor(shownAt(window, {100, 250})), QColor(Qt::white));
}

TEST(PreviewWindow, LoadedPdfSavesAsItWasRead)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("saved.pdf");
    PreviewWindow(test::sampleDocument(3), kJob, {}, {}).save(pdf);

    PreviewWindow loaded(test::sampleDocument(1), kJob, {}, {});
    // The window starts with one page, so the count of 3 can only come from the file.
    loaded.load(pdf);
    EXPECT_EQ(loaded.pageCount(), 3);
    EXPECT_EQ(loaded.currentPage(), 1);
    EXPECT_TRUE(showsTotal(loaded, 3));
    loaded.save(dir.filePath("again.pdf"));
    // The files are compared byte for byte, so saving a loaded PDF has to pass on the contents it
    // read.
    EXPECT_EQ(contents(dir.filePath("again.pdf")), contents(pdf));
}

TEST(PreviewWindow, FailedLoadKeepsWhatIsShown)
{
    QTemporaryDir dir;
    PreviewWindow window(test::sampleDocument(3), kJob, {}, {});
    // Standing on the last page makes a failed load that resets the position visible; from page 1
    // it would go unnoticed.
    action(window, "Last page")->trigger();
    const QString missing = dir.filePath("missing.pdf");
    try {
        window.load(missing);
        ADD_FAILURE() << "loaded a missing file";
    } catch (const Error& error) {
        EXPECT_EQ(error.what(), "Cannot open file " + missing.toStdString());
    }
    // The load must fail before anything in the window changes, or else put it back: both the
    // document and the page stay as they were.
    EXPECT_EQ(window.pageCount(), 3);
    EXPECT_EQ(window.currentPage(), 3);
}

} // namespace
} // namespace mailsheet

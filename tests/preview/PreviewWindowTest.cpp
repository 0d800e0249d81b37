#include "preview/PreviewWindow.h"

#include "paint/PngOutput.h"
#include "paint/WindowActions.h"
#include "pdf/PdfWriter.h"
#include "preview/PageView.h"
#include "preview/PdfLoader.h"
#include "support/Pixels.h"
#include "support/SampleDocument.h"
#include "text/Cp936.h"
#include "text/Error.h"

#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace mailsheet {
namespace {

using test::action;

const std::string kJob = "statement.job";

// Looks for the English wording only, so it serves windows opened without a translator. The whole
// trimmed text must match: "of 3" is not found in a label reading "of 30".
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
    PreviewWindow window(test::samplePdf(3), kJob, {}, {});
    window.show();
    EXPECT_EQ(window.windowTitle(), "Print Preview");
    EXPECT_EQ(window.pageCount(), 3);
    EXPECT_TRUE(showsTotal(window, 3));
    EXPECT_EQ(window.findChild<QSpinBox*>()->maximum(), 3);
}

TEST(PreviewWindow, NavigationStaysWithinThePages)
{
    PreviewWindow window(test::samplePdf(3), kJob, {}, {});
    struct Step {
        const char* action;
        int page;
    };
    // The first and the fourth step push against an end: page 1 stays 1 and page 3 stays 3.
    // Triggering a disabled QAction does nothing, so the test passes whether the window disables
    // the action or limits the page itself.
    const Step steps[] = {{"Previous page", 1}, {"Next page", 2}, {"Last page", 3},
                          {"Next page", 3},     {"First page", 1}, {"Next page", 2}};
    for (const Step& step : steps) {
        action(window, step.action)->trigger();
        EXPECT_EQ(window.currentPage(), step.page) << step.action;
        EXPECT_EQ(window.findChild<QSpinBox*>()->value(), step.page) << step.action;
    }
    // The other direction: above, the actions moved the spin box; here the spin box has to move
    // the page.
    window.findChild<QSpinBox*>()->setValue(3);
    EXPECT_EQ(window.currentPage(), 3);
}

TEST(PreviewWindow, ZoomStepsAndFitWidth)
{
    PreviewWindow window(test::samplePdf(1), kJob, {}, {});
    window.show();
    struct Step {
        const char* action;
        double zoom;
    };
    // From the smallest step, whatever zoom the window opened at.
    for (int press = 0; press < 10; ++press)
        action(window, "Zoom out")->trigger();
    // Ten presses are more than the steps there are below the opening zoom, so this also checks
    // that further presses stay at the lowest step.
    EXPECT_DOUBLE_EQ(window.zoom(), 0.25);
    const Step steps[] = {{"Zoom in", 0.5}, {"Zoom in", 0.75}, {"Zoom in", 1.0}, {"Zoom in", 1.25}, {"Zoom out", 1.0}};
    for (const Step& step : steps) {
        action(window, step.action)->trigger();
        EXPECT_DOUBLE_EQ(window.zoom(), step.zoom) << step.action;
    }
    action(window, "Fit width")->trigger();
    const QWidget* view = window.findChild<QScrollArea*>()->widget();
    // One pixel of tolerance, because the page width is a rounded product of paper size and zoom.
    EXPECT_NEAR(view->width(), window.findChild<QScrollArea*>()->viewport()->width(), 1);
}

TEST(PreviewWindow, PrintCallsTheOwnerEachTimeWithTheChoices)
{
    const PrintChoices choices{"Office", 2, "two-sided-short-edge", "A4", "Tray2"};
    std::vector<PrintChoices> runs;
    // The callback holds a reference to runs, which is declared before the window and so outlives
    // it.
    PreviewWindow window(test::samplePdf(1), kJob, choices, [&runs](const PrintChoices& c) { runs.push_back(c); });
    for (int press = 1; press <= 3; ++press) {
        action(window, "Print")->trigger();
        // Fatal on purpose: runs.back() on the next line needs at least one entry. It also catches
        // a press that calls back twice.
        ASSERT_EQ(runs.size(), std::size_t(press));
        EXPECT_EQ(runs.back(), choices);
    }
}

// Sets the zoom with the tool bar's steps.
void zoomTo(PreviewWindow& window, double zoom)
{
    // Going to the lowest step first makes the result independent of the opening zoom, which may
    // lie between two steps. The target must be one of the steps.
    for (int press = 0; press < 10; ++press)
        action(window, "Zoom out")->trigger();
    // The small margin keeps a zoom that is a rounding error below the target from being taken one
    // step too far.
    while (window.zoom() < zoom - 1e-6)
        action(window, "Zoom in")->trigger();
    ASSERT_DOUBLE_EQ(window.zoom(), zoom);
}

// The preview draws a report run's pages from the PDF it writes of them; a
// page looks as the page model's painter drew it when the preview held the
// model: the same colour inside every box, and the same text, but for the
// shading of stroke edges, which each rasteriser anti-aliases its own way.
TEST(PreviewWindow, PageLooksAsThePagePainterDrawsIt)
{
    PreviewWindow window(test::samplePdf(3), kJob, {}, {});
    window.show();
    // Moves to page 2, the page that samplePage(2) paints for the comparison below.
    action(window, "Next page")->trigger();
    QWidget* view = window.findChild<QScrollArea*>()->widget();
    for (const double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        zoomTo(window, zoom);
        // grab() draws the whole widget, including what is scrolled out of the viewport, so the
        // image covers the full sheet even at zoom 2.
        const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The resolution at which one painted pixel falls on one view pixel: a view of 96 dpi at
        // zoom 2 needs 192 dpi, which makes A4 about 1587 pixels wide.
        const double dpi = view->logicalDpiX() * zoom;
        const QImage painted = renderPage(test::samplePage(2), {210, 297}, dpi);
        // The loops below read both images at the same coordinates, so they must not run on images
        // of different sizes.
        ASSERT_EQ(shown.size(), painted.size());

        for (const test::Probe& probe : test::sampleProbes()) {
            if (probe.onEdge)
                continue; // a box edge may round to the next pixel
            // Probe positions are given in pixels at kProbeDpi and are scaled to the current
            // resolution. With 254 probe dpi and a 96 dpi view, x = 1000 becomes 377.95 and rounds
            // to 378.
            const QPoint at = (QPointF(probe.pixel) * (dpi / test::kProbeDpi)).toPoint();
            EXPECT_EQ(QColor(shown.pixel(at)), QColor(probe.color)) << probe.what;
        }
        // The texts: the title and the note, each with white or silver
        // around it. Pixels that are dark in one image and light in the
        // other (grey levels more than half the range apart) are where the
        // rasterisers anti-alias stroke edges differently; text out of place
        // or another text makes many more.
        const auto differences = [&](const QImage& other, int* ink = nullptr) {
            int differing = 0;
            for (const QRectF mm : {QRectF(25, 20, 95, 14), QRectF(28, 55, 40, 7)}) {
                // Millimetres to pixels, 25.4 mm to the inch: at 96 dpi the title's left edge of
                // 25 mm lies about 94.5 pixels in.
                const QRect area = QRectF(mm.topLeft() * dpi / 25.4, mm.size() * dpi / 25.4).toRect();
                // QRect's bottom() and right() are the last row and column inside the rectangle,
                // hence <= in both loops.
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    for (int x = area.left(); x <= area.right(); ++x) {
                        const int gray = qGray(other.pixel(x, y));
                        // Counts the dark pixels of the other image, not of the view. It adds to
                        // the caller's value, which therefore has to start at 0.
                        if (ink)
                            *ink += gray < 128 ? 1 : 0;
                        // The difference must exceed 128: black against grey 128 does not count,
                        // black against 129 does.
                        differing += std::abs(qGray(shown.pixel(x, y)) - gray) > 128 ? 1 : 0;
                    }
                }
            }
            return differing;
        };
        int ink = 0;
        const int differing = differences(painted, &ink);
        // The control: the title of page 3 is measured against the shown page 2 in the same way,
        // without counting ink again.
        const int otherTitle = differences(renderPage(test::samplePage(3), {210, 297}, dpi));
        // Besides proving that there is text, this keeps the limit below usable: ink / 100 is an
        // integer division and would be 0 for fewer than 100 dark pixels.
        EXPECT_GT(ink, 500) << "no text painted";
        EXPECT_LT(differing, ink / 100) << "of " << ink << " dark pixels";
        // Same limit, opposite side: with 2350 dark pixels the right page must differ in fewer
        // than 23 and the wrong one in more than 23. Without this, the check above could pass on a
        // measure too coarse to tell two titles apart.
        EXPECT_GT(otherTitle, ink / 100) << "the next page's title looks the same";
    }
}

// A long report run reaches the preview page by page, and each page's model
// is gone once it is written: the picture every page shares is then held by
// no page. The window still pages through all of them.
TEST(PreviewWindow, LongRunIsNotHeldPageByPage)
{
    constexpr int kPages = 1000;
    QImage shared(2, 2, QImage::Format_RGB32);
    shared.fill(Qt::red);
    int heldAfterHandOver = 0;
    const auto pdf = LoadedPdf::written([&](PageStream& out) {
        out.begin({210, 297});
        for (int n = 1; n <= kPages; ++n) {
            {
                page::Page page = test::samplePage(n);
                page.operations.push_back(page::Picture{"shared", {20, 200, 40, 40}, shared, {}});
                out.addPage(std::move(page));
            }
            heldAfterHandOver += shared.isDetached() ? 0 : 1;
        }
        out.end({});
    });
    EXPECT_EQ(heldAfterHandOver, 0) << "pages kept after they were handed over";

    PreviewWindow window(pdf, kJob, {}, {});
    EXPECT_EQ(window.pageCount(), kPages);
    EXPECT_TRUE(showsTotal(window, kPages));
    action(window, "Last page")->trigger();
    EXPECT_EQ(window.currentPage(), kPages);
    EXPECT_EQ(pdf->renderCount(), 2) << "the first and the last page, and no other";
}

TEST(PreviewWindow, SaveSuggestsTheJobsNameAsPdf)
{
    struct Case {
        std::string job;
        const char* suggested;
    };
    // Folders are dropped and only the last suffix is replaced, so "2026.11.job" keeps its ".11".
    // A leading dot does not start a suffix, which leaves ".job" whole, and an empty job name
    // yields no suggestion.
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
    // The suffix is appended, never exchanged for another, unless the name already ends in it in
    // either case: "2026.11" must not lose its ".11", and "COPY.PDF" stays as typed.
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
    // Without this, a window with no bars would pass, as the loop would have nothing to check.
    if (bars.isEmpty())
        return ::testing::AssertionFailure() << "no tool bar";
    for (const QToolBar* bar : bars) {
        for (QAction* a : bar->actions()) {
            // The button that stands for the action in this bar. QToolBar hides the buttons that
            // do not fit, so the window must be shown, and laid out at its current width, before
            // this is called.
            const QWidget* shown = bar->widgetForAction(a);
            if (!a->isSeparator() && !(shown && shown->isVisible()))
                return ::testing::AssertionFailure() << "\"" << a->text().toStdString() << "\" is hidden at width "
                                                     << window.width();
        }
        // right() is the last pixel inside the bar: in a window 720 wide, a bar ending at 719 fits
        // and one ending at 720 does not.
        if (bar->geometry().right() >= window.width())
            return ::testing::AssertionFailure() << "a tool bar reaches past the window at width " << window.width();
    }
    return ::testing::AssertionSuccess();
}

// English, and Chinese with its own translation installed (the launcher
// installs it for a Chinese locale).
class PreviewWindowLanguages : public ::testing::TestWithParam<const char*> {
protected:
    // Runs before the test body, so the translator is in place when the window is constructed. A
    // failed load here keeps the body from running.
    void SetUp() override
    {
        if (std::string(GetParam()) == "zh_CN") {
            ASSERT_TRUE(translator_.load(QStringLiteral(":/i18n/mailsheet_zh_CN.qm")));
            QCoreApplication::installTranslator(&translator_);
        }
    }
    // The application object outlives the test, so a translator left installed would turn later
    // windows Chinese. For "en" nothing was installed and the call has no effect.
    void TearDown() override { QCoreApplication::removeTranslator(&translator_); }

    // Qt keeps only a pointer to an installed translator, so it lives in the fixture, for as long
    // as the test runs.
    QTranslator translator_;
};

TEST_P(PreviewWindowLanguages, OpensInsideTheScreenWithEveryAction)
{
    PreviewWindow window(test::samplePdf(51), kJob, {}, {});
    window.show();
    const QRect screen = window.screen()->availableGeometry();
    // The checks below show that the window adapts to a small screen; on a wide one they could
    // pass without any adapting.
    ASSERT_LT(screen.width(), 1000) << "a screen too wide for this case";
    const QScrollArea* scroll = window.findChild<QScrollArea*>();
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << "the page opens as wide as the window";
    EXPECT_TRUE(screen.contains(window.frameGeometry())) << "window " << window.frameGeometry().width() << "x"
                                                         << window.frameGeometry().height() << " on a screen of "
                                                         << screen.width() << "x" << screen.height();
    EXPECT_TRUE(everyActionShown(window));
    // Screens of 800 and 1024 pixels, less the room left around the window.
    for (const int width : {720, 944}) {
        window.resize(width, 500);
        // Lets the resize and the new layout take effect; the check would otherwise see the
        // buttons as they were at the previous width.
        QCoreApplication::processEvents();
        EXPECT_TRUE(everyActionShown(window));
    }
    // With room for them, the bars share one row.
    window.resize(1600, 500);
    QCoreApplication::processEvents();
    // A bar in the top row starts above its own height. One placed under another of 30 pixels
    // starts at about y = 30 and fails.
    for (const QToolBar* bar : window.findChildren<QToolBar*>())
        EXPECT_LT(bar->y(), bar->height()) << "a bar in a second row";
}

TEST_P(PreviewWindowLanguages, EveryTextIsInTheLanguage)
{
    PreviewWindow window(test::samplePdf(3), kJob, {}, {});
    const bool chinese = std::string(GetParam()) == "zh_CN";
    EXPECT_EQ(window.windowTitle(), chinese ? QStringLiteral("打印预览") : QStringLiteral("Print Preview"));
    // A text with a Chinese character, or none: no English text left in the Chinese window.
    const auto isChinese = [](const QString& text) {
        // The basic block of CJK ideographs. One such character is enough, so a Chinese text that
        // also contains "PDF" still counts as Chinese.
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
    };
    const QList<QAction*> actions = window.findChildren<QAction*>();
    // Guards the loop below against passing because few or no actions were found.
    EXPECT_GE(actions.size(), 12);
    for (const QAction* a : actions) {
        // Separators are actions too, and have no text to translate.
        if (!a->text().isEmpty()) {
            EXPECT_EQ(isChinese(a->text()), chinese) << a->text().toStdString();
        }
    }
    const QString total = chinese ? QStringLiteral("共 3 页") : QStringLiteral("of 3");
    const QList<QLabel*> labels = window.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const QLabel* l) { return l->text().trimmed() == total; }))
        << total.toStdString();
}

// What a statement lost, as the report run recorded it: on page 2 a figure
// cut to its box and a name fitted past its two lines.
std::vector<page::Loss> twoLosses()
{
    page::Loss figure;
    figure.kind = page::LossKind::BoxCut;
    figure.page = 2;
    figure.band = "QRBand5";
    figure.element = "qrdbe4";
    figure.name = cp936::fromUnicode(QStringLiteral("未付收益"));
    figure.table = "mdtTemp2";
    figure.row = 3;
    figure.value = "-1234567890.12";
    figure.printed = QStringLiteral("-");
    figure.box = QRectF(85.7, 110.8, 21.7, 3.4);
    page::Loss name = figure;
    name.kind = page::LossKind::BeyondLines;
    name.lossClass = page::LossClass::Name;
    name.element = "qrdbe9";
    name.name = cp936::fromUnicode(QStringLiteral("销售机构"));
    name.row = 1;
    name.value = cp936::fromUnicode(QStringLiteral("华信银行股份有限公司"));
    name.printed = QStringLiteral("华信银行\n股份有限");
    name.box = QRectF(187.0, 93.1, 14.8, 8.2);
    return {figure, name};
}

// The line under the tool bars counts the cut values and lists them, each
// with its page, place, value and what prints, in the window's language;
// choosing one shows its page.
TEST_P(PreviewWindowLanguages, LossLineCountsAndListsTheCutValues)
{
    const bool chinese = std::string(GetParam()) == "zh_CN";
    PreviewWindow window(test::samplePdf(3), kJob, {}, {});
    window.showLosses(twoLosses());
    window.show();
    const auto* count = window.findChild<QLabel*>(QStringLiteral("lossCount"));
    const auto* list = window.findChild<QComboBox*>(QStringLiteral("lossList"));
    ASSERT_NE(count, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(count->isVisible() && list->isVisible());
    EXPECT_EQ(count->text(), chinese ? QStringLiteral("2 个值被截断") : QStringLiteral("2 values cut"));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), chinese ? QStringLiteral("第 2 页：未付收益 第 3 行 “-1234567890.12” 印为 “-”")
                                         : QStringLiteral("Page 2: 未付收益 row 3 \"-1234567890.12\" prints \"-\""));
    EXPECT_EQ(list->itemText(1),
              chinese ? QStringLiteral("第 2 页：销售机构 第 1 行 “华信银行股份有限公司” 印为 “华信银行” / “股份有限”")
                      : QStringLiteral("Page 2: 销售机构 row 1 \"华信银行股份有限公司\" prints \"华信银行\" / \"股份有限\""));
    EXPECT_EQ(window.currentPage(), 1);
    const_cast<QComboBox*>(list)->activated(1);
    EXPECT_EQ(window.currentPage(), 2);
}

// Runs each test of the fixture twice, first in English and then in Chinese.
INSTANTIATE_TEST_SUITE_P(, PreviewWindowLanguages, ::testing::Values("en", "zh_CN"));

TEST(PreviewWindow, PrintFailureClosesTheWindowAndReachesTheOwner)
{
    // showModal blocks, so the press is queued beforehand and is delivered by the event loop that
    // runs while the window is open.
    QTimer::singleShot(0, [] {
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        action(*window, "Print")->trigger();
    });
    EXPECT_THROW(PreviewWindow::showModal(test::samplePdf(1), kJob, {}, [](const PrintChoices&) { throw Error("printer gone"); }),
                 Error);
}

// The colour the view shows at a point of the sheet (mm from its corner).
QRgb shownAt(const PreviewWindow& window, QPointF mm)
{
    QWidget* view = window.findChild<QScrollArea*>()->widget();
    // Pixels per millimetre of the sheet as shown: at 96 dpi and zoom 1 that is about 3.78, so a
    // point 100 mm in lies at pixel 378.
    const double pxPerMm = view->logicalDpiX() * window.zoom() / 25.4;
    return view->grab().toImage().pixel((mm * pxPerMm).toPoint());
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    // ASSERT_TRUE cannot be used in a function that returns a value. After a failed open the test
    // goes on with empty contents.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

TEST(PreviewWindow, LoadedPdfReplacesTheDocumentAndRendersOnlyWhatIsShown)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("saved.pdf");
    PreviewWindow saved(test::samplePdf(51), kJob, {}, {});
    saved.save(pdf);
    // The PDF an archive gets: tagged, as mailsheet-render writes it.
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished(30000));
    EXPECT_TRUE(info.readAllStandardOutput().contains("Tagged:          yes"));

    PreviewWindow window(test::samplePdf(2), kJob, {}, {});
    window.show();
    action(window, "Next page")->trigger();
    action(window, "Zoom in")->trigger(); // from the zoom it opened at to one of the steps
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
    EXPECT_EQ(QColor(shownAt(window, {kPicture.left() + 5, kPicture.center().y()})), QColor(Qt::red));
    EXPECT_EQ(QColor(shownAt(window, {kPicture.right() - 5, kPicture.center().y()})), QColor(Qt::blue));
    EXPECT_EQ(QColor(shownAt(window, {100, 250})), QColor(Qt::white));
}

TEST(PreviewWindow, LoadedPdfSavesAsItWasRead)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("saved.pdf");
    PreviewWindow(test::samplePdf(3), kJob, {}, {}).save(pdf);
    EXPECT_EQ(contents(pdf).toStdString(), pdf::render(test::sampleDocument(3))) << "not the PDF an archive gets";

    // Opened on one page, so that a count of 3 can come only from the loaded file.
    PreviewWindow loaded(test::samplePdf(1), kJob, {}, {});
    loaded.load(pdf);
    EXPECT_EQ(loaded.pageCount(), 3);
    EXPECT_EQ(loaded.currentPage(), 1);
    EXPECT_TRUE(showsTotal(loaded, 3));
    loaded.save(dir.filePath("again.pdf"));
    // Compared byte for byte: saving a loaded PDF must give back the file's own contents, not
    // merely pages that look alike.
    EXPECT_EQ(contents(dir.filePath("again.pdf")), contents(pdf));
}

TEST(PreviewWindow, FailedLoadKeepsWhatIsShown)
{
    QTemporaryDir dir;
    PreviewWindow window(test::samplePdf(3), kJob, {}, {});
    // Away from page 1, so that a failed load that reset the position would be noticed as well as
    // one that dropped the document.
    action(window, "Last page")->trigger();
    const QString missing = dir.filePath("missing.pdf");
    try {
        window.load(missing);
        ADD_FAILURE() << "loaded a missing file";
    } catch (const Error& error) {
        EXPECT_EQ(error.what(), "Cannot open file " + missing.toStdString());
    }
    EXPECT_EQ(window.pageCount(), 3);
    EXPECT_EQ(window.currentPage(), 3);
}

// Pixels of the view in exactly this colour.
int pixelsOf(const PreviewWindow& window, QRgb color)
{
    return test::pixelsOf(window.findChild<QScrollArea*>()->widget()->grab().toImage(), color);
}

// Each cut value is framed on the page it stands on, in the colour of its
// class; pages without one, and a PDF loaded in place of the statement, are
// shown as they are.
TEST(PreviewWindow, CutValuesAreMarkedOnTheirPageOnScreen)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("saved.pdf");
    PreviewWindow(test::samplePdf(3), kJob, {}, {}).save(pdf);

    PreviewWindow window(test::samplePdf(3), kJob, {}, {});
    window.showLosses(twoLosses());
    window.show();
    zoomTo(window, 1.0);
    EXPECT_EQ(pixelsOf(window, PageView::kFigureMark), 0) << "page 1 has no cut value";
    action(window, "Next page")->trigger();
    const double pxPerMm = window.findChild<QScrollArea*>()->widget()->logicalDpiX() / 25.4;
    // A frame two pixels wide around each box.
    const int figurePerimeter = int(2 * (21.7 + 3.4) * pxPerMm);
    EXPECT_GT(pixelsOf(window, PageView::kFigureMark), figurePerimeter);
    EXPECT_GT(pixelsOf(window, PageView::kNameMark), int(2 * (14.8 + 8.2) * pxPerMm));
    action(window, "Last page")->trigger();
    EXPECT_EQ(pixelsOf(window, PageView::kFigureMark), 0);

    window.save(dir.filePath("shown.pdf"));
    EXPECT_EQ(contents(dir.filePath("shown.pdf")), contents(pdf)) << "Save gives the statement without the marks";

    window.load(pdf);
    action(window, "Next page")->trigger();
    EXPECT_EQ(pixelsOf(window, PageView::kFigureMark), 0) << "a loaded PDF is not the statement";
    EXPECT_FALSE(window.findChild<QComboBox*>(QStringLiteral("lossList"))->isVisible());
}

TEST(PreviewWindow, NoLossNoLine)
{
    PreviewWindow window(test::samplePdf(1), kJob, {}, {});
    window.showLosses({});
    window.show();
    EXPECT_FALSE(window.findChild<QLabel*>(QStringLiteral("lossCount"))->isVisible());
}

} // namespace
} // namespace mailsheet

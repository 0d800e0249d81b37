#include "paint/PreviewWindow.h"

#include "paint/PdfLoader.h"
#include "paint/SampleDocument.h"
#include "text/Error.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace mailsheet {
namespace {

QAction* action(const QWidget& window, const QString& text)
{
    for (QAction* a : window.findChildren<QAction*>())
        if (a->text() == text)
            return a;
    ADD_FAILURE() << "no action " << text.toStdString();
    return nullptr;
}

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
    PreviewWindow window(test::sampleDocument(3), {});
    window.show();
    EXPECT_EQ(window.windowTitle(), "Print Preview");
    EXPECT_EQ(window.pageCount(), 3);
    EXPECT_TRUE(showsTotal(window, 3));
    EXPECT_EQ(window.findChild<QSpinBox*>()->maximum(), 3);
}

TEST(PreviewWindow, NavigationStaysWithinThePages)
{
    PreviewWindow window(test::sampleDocument(3), {});
    struct Step {
        const char* action;
        int page;
    };
    const Step steps[] = {{"Previous page", 1}, {"Next page", 2}, {"Last page", 3},
                          {"Next page", 3},     {"First page", 1}, {"Next page", 2}};
    for (const Step& step : steps) {
        action(window, step.action)->trigger();
        EXPECT_EQ(window.currentPage(), step.page) << step.action;
        EXPECT_EQ(window.findChild<QSpinBox*>()->value(), step.page) << step.action;
    }
    window.findChild<QSpinBox*>()->setValue(3);
    EXPECT_EQ(window.currentPage(), 3);
}

TEST(PreviewWindow, ZoomStepsAndFitWidth)
{
    PreviewWindow window(test::sampleDocument(1), {});
    window.show();
    struct Step {
        const char* action;
        double zoom;
    };
    const Step steps[] = {{"Zoom in", 1.25}, {"Zoom in", 1.5}, {"Zoom out", 1.25}, {"Zoom out", 1.0}, {"Zoom out", 0.75}};
    for (const Step& step : steps) {
        action(window, step.action)->trigger();
        EXPECT_DOUBLE_EQ(window.zoom(), step.zoom) << step.action;
    }
    action(window, "Fit width")->trigger();
    const QWidget* view = window.findChild<QScrollArea*>()->widget();
    EXPECT_NEAR(view->width(), window.findChild<QScrollArea*>()->viewport()->width(), 1);
}

TEST(PreviewWindow, PrintCallsTheOwnerEachTime)
{
    int runs = 0;
    PreviewWindow window(test::sampleDocument(1), [&runs] { ++runs; });
    for (int press = 1; press <= 3; ++press) {
        action(window, "Print")->trigger();
        EXPECT_EQ(runs, press);
    }
}

TEST(PreviewWindow, PrintFailureClosesTheWindowAndReachesTheOwner)
{
    QTimer::singleShot(0, [] {
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        action(*window, "Print")->trigger();
    });
    EXPECT_THROW(PreviewWindow::showModal(test::sampleDocument(1), [] { throw Error("printer gone"); }), Error);
}

// The colour the view shows at a point of the sheet (mm from its corner).
QRgb shownAt(const PreviewWindow& window, QPointF mm)
{
    QWidget* view = window.findChild<QScrollArea*>()->widget();
    const double pxPerMm = view->logicalDpiX() * window.zoom() / 25.4;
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
    PreviewWindow saved(test::sampleDocument(51), {});
    saved.save(pdf);

    page::Document blank;
    blank.pages.resize(2);
    PreviewWindow window(std::move(blank), {});
    window.show();
    action(window, "Next page")->trigger();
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
    PreviewWindow(test::sampleDocument(3), {}).save(pdf);

    PreviewWindow loaded(test::sampleDocument(1), {});
    loaded.load(pdf);
    EXPECT_EQ(loaded.pageCount(), 3);
    EXPECT_EQ(loaded.currentPage(), 1);
    EXPECT_TRUE(showsTotal(loaded, 3));
    loaded.save(dir.filePath("again.pdf"));
    EXPECT_EQ(contents(dir.filePath("again.pdf")), contents(pdf));
}

TEST(PreviewWindow, FailedLoadKeepsWhatIsShown)
{
    QTemporaryDir dir;
    PreviewWindow window(test::sampleDocument(3), {});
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

} // namespace
} // namespace mailsheet

#include "paint/PreviewWindow.h"

#include "paint/SampleDocument.h"
#include "text/Error.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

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

TEST(PreviewWindow, SavedPdfLoadsBackWithItsPages)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("saved.pdf");
    PreviewWindow saved(test::sampleDocument(3), {});
    saved.save(pdf);

    PreviewWindow loaded(test::sampleDocument(1), {});
    loaded.load(pdf);
    EXPECT_EQ(loaded.pageCount(), 3);
    EXPECT_EQ(loaded.currentPage(), 1);
    EXPECT_TRUE(showsTotal(loaded, 3));
    EXPECT_THROW(loaded.load(dir.filePath("missing.pdf")), Error);
    EXPECT_EQ(loaded.pageCount(), 3) << "a failed load keeps what is shown";
}

} // namespace
} // namespace mailsheet

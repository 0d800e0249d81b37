/*
 * Renders sample pages to images and writes them as PNG files, then checks both against the page
 * model. The first tests work on the image in memory: exact colours at probe points, and the
 * extent of the text's ink against its origin, font size and measured width. The later ones write
 * files, read them back and compare them with a fresh rendering, and check the error for a folder
 * that does not exist.
 */
#include "paint/PngOutput.h"

#include "engine/Units.h"
#include "support/SampleDocument.h"
#include "support/TextWidth.h"
#include "text/Error.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace mailsheet {
namespace {

using namespace test::sample;

// The first test expects 2100 pixels for 210 mm at this resolution, which is ten pixels to the
// millimetre.
constexpr double kPxPerMm = test::kProbeDpi / 25.4;
const QSizeF kA4{210, 297};

// Rounds to the nearest pixel instead of cutting off: at ten pixels to the millimetre 12.37 mm
// become 124.
int px(double mm) { return int(std::lround(mm * kPxPerMm)); }

// Bounding box of every pixel that differs from the background in area.
QRect inkBox(const QImage& image, const QRect& area, QRgb background)
{
    // A default QRect is null, and uniting it with a pixel gives just that pixel. It stays empty
    // when the area holds only background, which callers test for.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(PngOutput, ProbedPixelsMatchTheBoxes)
{
    const QImage image = renderPage(test::samplePage(1), kA4, test::kProbeDpi);
    ASSERT_EQ(image.size(), QSize(2100, 2970));
    for (const test::Probe& probe : test::sampleProbes())
        EXPECT_EQ(QColor(image.pixel(probe.pixel)), QColor(probe.color)) << probe.what;
}

// The text lands where the page model put it and at the measured size: its
// ink starts at the origin, ends within the measured advance and sits on the
// baseline.
TEST(PngOutput, TextInkMatchesOriginAndMeasuredWidth)
{
    const page::Page page = test::samplePage(1);
    const QImage image = renderPage(page, kA4, test::kProbeDpi);
    struct Case {
        std::size_t operation;
        QRgb background;
    };
    // Operation 2 stands on white and operation 3 on silver. The background must be exact, because
    // inkBox takes every other colour for ink. std::get throws if the operation is not a text.
    for (const Case c : {Case{2, qRgb(255, 255, 255)}, Case{3, kSilver}}) {
        const auto& text = std::get<page::Text>(page.operations[c.operation]);
        const double width = test::drawnWidthMm(text);
        const fonts::GlyphRun& run = text.runs.front();
        // The face gives its ascender in font units; dividing by the units per em scales it. An em
        // of 4 mm with an ascender of 900 in 1000 gives 3.6 mm.
        const double ascent = units::pxToMm(run.emPx) * run.face->ascender() / run.face->unitsPerEm();
        const double em = units::pxToMm(run.emPx);
        const QPointF o = text.origin;
        // The search area is wider than the limits checked below, so ink slightly out of place is
        // found and reported, not cut off.
        const QRect search(QPoint(px(o.x() - 2), px(o.y() - ascent - 1)), QPoint(px(o.x() + width + 2), px(o.y() + 2)));
        const QRect ink = inkBox(image, search, c.background);
        SCOPED_TRACE(text.text.toStdString());
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GE(ink.left(), px(o.x()) - 1);
        // A glyph may start a little right of its origin. For an em of 4 mm the ink may begin up
        // to 0.6 mm in, and end up to 1.2 mm before the measured width.
        EXPECT_LE(ink.left(), px(o.x() + 0.15 * em));
        EXPECT_LE(ink.right(), px(o.x() + width) + 1);
        EXPECT_GE(ink.right(), px(o.x() + width - 0.3 * em));
        EXPECT_GE(ink.top(), px(o.y() - ascent) - 1);
        EXPECT_LE(ink.top(), px(o.y() - 0.6 * em));
        EXPECT_GE(ink.bottom(), px(o.y() - 0.1 * em));
        EXPECT_LE(ink.bottom(), px(o.y() + 0.2 * em));
        // Strokes are in the op's colour where they cover whole pixels.
        bool fullColour = false;
        // Edge pixels are blended with the background, so one pixel in the pure text colour is
        // enough.
        for (int y = ink.top(); y <= ink.bottom(); ++y)
            for (int x = ink.left(); x <= ink.right(); ++x)
                fullColour = fullColour || image.pixel(x, y) == text.color;
        EXPECT_TRUE(fullColour);
    }
}

TEST(PngOutput, WritesOneFilePerPageInOrder)
{
    QTemporaryDir dir;
    const page::Document document = test::sampleDocument(2);
    const std::string base = dir.filePath("out").toStdString();
    const std::vector<std::string> paths = pngPagePaths(base, document.pages.size());
    ASSERT_EQ(paths, (std::vector<std::string>{base + "-1.png", base + "-2.png"}));
    writePngPages(document, paths, 150);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"out-1.png", "out-2.png"}));
    for (int i = 0; i < 2; ++i) {
        const QImage expected = renderPage(document.pages[i], document.paper, 150);
        // 210 mm at 150 dpi are 1240.16 pixels and 297 mm are 1753.94, each rounded to the
        // nearest.
        EXPECT_EQ(expected.size(), QSize(1240, 1754));
        // The file may load in another pixel format than the renderer uses, so it is converted
        // before the comparison.
        EXPECT_EQ(QImage(QString::fromStdString(paths[i])).convertToFormat(expected.format()), expected) << i;
    }
    // Guards the loop above: were both sample pages alike, files written in the wrong order would
    // pass it.
    EXPECT_NE(QImage(QString::fromStdString(paths[0])), QImage(QString::fromStdString(paths[1])))
        << "pages carry different titles";
}

TEST(PngOutput, UnwritableFolderThrows)
{
    QTemporaryDir dir;
    const std::string page = dir.filePath("missing/out").toStdString() + "-1.png";
    try {
        writePngPages(test::sampleDocument(1), {page}, 72);
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        // The message must name the full path of the page file, not just the folder.
        EXPECT_EQ(error.what(), "Cannot create file " + page);
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

} // namespace
} // namespace mailsheet

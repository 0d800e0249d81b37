/*
 * Writes sample documents as PDF files into a temporary folder and judges them by what the poppler
 * tools read back: page count, title, sheet size, text, fonts, positions and rendered pixels. A
 * test calls writePdf, runs a tool through poppler(), then parses its output or loads the image it
 * made. One test also sets the rendered PDF against renderPage's picture of the same page. The
 * last two tests compare folder listings, to see what a failed or repeated write leaves behind.
 */
#include "pdf/PdfWriter.h"

#include "paint/PagePainter.h"
#include "paint/PngOutput.h"
#include "support/SampleDocument.h"
#include "text/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mailsheet {
namespace {

using test::sampleDocument;

// A point is 1/72 inch and an inch is 25.4 mm, so 100 mm are about 283.46 pt.
constexpr double kPtPerMm = 72.0 / 25.4;
// wqy-microhei.ttc; the other face, uming.ttc, is four times larger.
constexpr qint64 kSmallestFontFileBytes = 5'000'000;

// The document comes by value because its title is overwritten here; the caller's copy keeps its
// own. Leaving out the title writes an empty one.
void writePdf(page::Document document, const QString& path, const QString& title = {})
{
    document.info.title = title;
    pdf::writeFile(document, QFile::encodeName(path).toStdString());
}

// Runs a poppler tool and returns its standard output.
QString poppler(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    // -1 waits without a time limit. A failed tool is recorded but does not stop the caller, which
    // goes on with whatever output there was.
    const bool finished = process.waitForFinished(-1);
    EXPECT_TRUE(finished && process.exitCode() == 0)
        << tool.toStdString() << ": " << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// MultilineOption lets ^ and $ match at each line of the output. The colon after the name keeps
// "Page" from matching the "Pages" line. A missing field gives a null string, which toInt() turns
// into 0. The name goes into the pattern unescaped, so it must hold no special characters.
QString field(const QString& pdfinfo, const QString& name)
{
    const auto match = QRegularExpression("^" + name + ":\\s*(.*)$", QRegularExpression::MultilineOption)
                           .match(pdfinfo);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

// The -layout output pads text with spaces to keep its place on the sheet. Comparisons drop them,
// so the strings looked for must contain none either.
QString withoutSpaces(QString text) { return text.remove(QRegularExpression("\\s")); }

class PdfOutputTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Hidden entries are listed too, so a temporary file with a leading dot would not go
    // unnoticed.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

    // Each test gets its own fixture and so its own folder, which is deleted with its contents
    // when the fixture goes.
    QTemporaryDir dir;
};

// The parameter interface is added to the plain fixture, so these tests share path() and the
// folder with the TEST_F tests below.
class PdfPagesTest : public PdfOutputTest, public ::testing::WithParamInterface<int> {};

TEST_P(PdfPagesTest, PagesSizeTextAndFontsReadBack)
{
    const int pageCount = GetParam();
    const QString pdf = path("statement.pdf");
    writePdf(sampleDocument(pageCount), pdf, QStringLiteral("对账单"));

    const QString info = poppler("pdfinfo", {pdf});
    EXPECT_EQ(field(info, "Pages").toInt(), pageCount);
    EXPECT_EQ(field(info, "Title"), QStringLiteral("对账单"));
    // The pattern needs the "(A4)" label as well, so pdfinfo itself must recognise the sheet as
    // upright A4.
    const auto size = QRegularExpression(R"(([\d.]+) x ([\d.]+) pts \(A4\))").match(field(info, "Page size"));
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    // 210 mm are 595.276 pt and 297 mm are 841.890 pt; the margin of 0.01 allows for rounded
    // decimals.
    EXPECT_NEAR(size.captured(1).toDouble(), 210 * kPtPerMm, 0.01);
    EXPECT_NEAR(size.captured(2).toDouble(), 297 * kPtPerMm, 0.01);

    // pdftotext ends each page with a form feed, so three pages split into four pieces, the last
    // one empty. The check below therefore asks for at least the page count.
    const QStringList pages = poppler("pdftotext", {"-layout", pdf, "-"}).split('\f');
    ASSERT_GE(pages.size(), pageCount);
    for (int i = 0; i < pageCount; ++i) {
        const QString text = withoutSpaces(pages[i]);
        // Titles count from 1 and the pieces from 0. Checking each piece for its own title also
        // proves the page order.
        EXPECT_TRUE(text.contains(test::pageTitle(i + 1))) << i << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(test::sample::kNote)) << i << ": " << text.toStdString();
    }

    // Rows after the two heading lines; columns counted from the end because
    // a type may be two words: ... emb sub uni object-number generation.
    QStringList fonts = poppler("pdffonts", {pdf}).split('\n', Qt::SkipEmptyParts).mid(2);
    // The count stays at two for three pages as well, so the fonts must be shared between pages.
    EXPECT_EQ(fonts.size(), 2) << "one font per family";
    for (const QString& row : fonts) {
        const QStringList columns = row.split(' ', Qt::SkipEmptyParts);
        // The checks below reach back five places from the end, so a shorter row has to stop here
        // before an index leaves the list.
        ASSERT_GE(columns.size(), 6) << row.toStdString();
        EXPECT_EQ(columns[columns.size() - 5], "yes") << "embedded: " << row.toStdString();
        EXPECT_EQ(columns[columns.size() - 4], "yes") << "subset: " << row.toStdString();
        EXPECT_EQ(columns[columns.size() - 3], "yes") << "to Unicode: " << row.toStdString();
    }
    // The limit is 500,000 bytes, a tenth of the smaller font file, so embedding a whole font
    // would show.
    EXPECT_LT(QFileInfo(pdf).size(), kSmallestFontFileBytes / 10);
}

INSTANTIATE_TEST_SUITE_P(PageCounts, PdfPagesTest, ::testing::Values(1, 3));

TEST_F(PdfOutputTest, TextStandsAtItsOrigin)
{
    const QString pdf = path("statement.pdf");
    writePdf(sampleDocument(1), pdf);
    // With -bbox the tool writes one element per word, with its box in points measured from the
    // top left corner of the page.
    const QString html = poppler("pdftotext", {"-bbox", pdf, "-"});
    struct Case {
        QString text;
        QPointF originMm;
    };
    const Case cases[] = {
        {test::pageTitle(1), test::sample::kTitleOrigin},
        {test::sample::kNote, test::sample::kNoteOrigin},
    };
    // Captures 1 to 4 are the left, top, right and bottom edges; capture 5 is the word itself.
    const QRegularExpression word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (const Case& c : cases) {
        bool found = false;
        for (const auto& match : word.globalMatch(html)) {
            // The whole word must be equal, so a sample text has to come out of the tool as one
            // word, not split at a space.
            if (match.captured(5) != c.text)
                continue;
            found = true;
            const double baseline = c.originMm.y() * kPtPerMm;
            EXPECT_NEAR(match.captured(1).toDouble(), c.originMm.x() * kPtPerMm, 1.0) << c.text.toStdString();
            // y grows downwards: the top of the box has to lie at a smaller y than the baseline
            // and the bottom at a larger one.
            EXPECT_LT(match.captured(2).toDouble(), baseline) << c.text.toStdString();
            EXPECT_GT(match.captured(4).toDouble(), baseline) << c.text.toStdString();
        }
        // Without this a text missing from the page would pass, since no word would have reached
        // the checks above.
        EXPECT_TRUE(found) << c.text.toStdString() << " in\n" << html.toStdString();
    }
}

TEST_F(PdfOutputTest, RendersLikeThePagePainter)
{
    const QString pdf = path("statement.pdf");
    writePdf(sampleDocument(1), pdf);
    // Rendering at the probes' own resolution lets their pixel positions be used unchanged.
    // Anti-aliasing is off so that areas keep their exact colours, and -singlefile names the image
    // page.png without a page number.
    poppler("pdftoppm", {"-r", QString::number(test::kProbeDpi), "-aa", "no", "-aaVector", "no", "-png",
                         "-singlefile", pdf, path("page")});
    const QImage image(path("page.png"));
    ASSERT_FALSE(image.isNull());
    for (const test::Probe& probe : test::sampleProbes()) {
        // On an edge, the rounding of the renderer decides which colour a pixel gets, so no exact
        // colour can be asked for there.
        if (probe.onEdge)
            continue;
        EXPECT_EQ(QColor(image.pixel(probe.pixel)), QColor(probe.color)) << probe.what;
    }
}

// The preview paints the page model with QPainter, the PDF is read by
// poppler: both place the same glyphs from the same outlines, so the page
// images differ only where anti-aliasing lands differently on edge pixels.
TEST_F(PdfOutputTest, PreviewPageLooksLikeThePdfPage)
{
    // At lower resolutions the reader widens the thin bold stroke to a whole
    // device pixel and the two weights drift apart.
    constexpr int kDpi = 200;
    const page::Document document = sampleDocument(1);
    const QString pdf = path("statement.pdf");
    writePdf(document, pdf);
    poppler("pdftoppm", {"-r", QString::number(kDpi), "-png", "-singlefile", pdf, path("pdf")});
    const QImage fromPdf = QImage(path("pdf.png")).convertToFormat(QImage::Format_RGB32);
    const QImage fromPainter = renderPage(document.pages[0], document.paper, kDpi).convertToFormat(QImage::Format_RGB32);
    // The reader rounds the sheet's size up, the painter to the nearest pixel.
    ASSERT_LE((fromPdf.size() - fromPainter.size()).width(), 1);
    ASSERT_LE((fromPdf.size() - fromPainter.size()).height(), 1);
    // One image may be a row or column larger, so the comparison stays within the area both have.
    const QSize common = fromPdf.size().boundedTo(fromPainter.size());

    const auto gray = [](QRgb c) { return qGray(c); };
    // Counts pixels whose gray values lie more than 96 of 255 steps apart; a smaller difference
    // passes as an edge smoothed in another way.
    long differing = 0;
    for (int y = 0; y < common.height(); ++y)
        for (int x = 0; x < common.width(); ++x)
            differing += std::abs(gray(fromPdf.pixel(x, y)) - gray(fromPainter.pixel(x, y))) > 96;
    const long pixels = long(common.width()) * common.height();
    // At 200 dpi an A4 sheet of 1654 by 2339 pixels has 3,868,706 pixels, so fewer than 3,868 may
    // differ.
    EXPECT_LT(differing, pixels / 1000) << differing << " of " << pixels << " pixels differ";

    // Each line carries as much ink in both: same glyphs, same weight (a bold
    // drawn without its stroke on one side shows here).
    const double pxPerMm = kDpi / 25.4;
    // Adds up darkness: a white pixel counts 0, a black one 255. Both edges of the area are
    // included.
    const auto ink = [&](const QImage& image, const QRect& area) {
        long sum = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                sum += 255 - gray(image.pixel(x, y));
        return sum;
    };
    for (const auto& operation : document.pages[0].operations) {
        const auto* text = std::get_if<page::Text>(&operation);
        if (!text)
            continue;
        // Advances are in pixels of 1/96 inch, hence the factor 25.4 / 96 to get millimetres
        // below.
        double widthPx = 0;
        for (const auto& run : text->runs)
            for (const double advance : run.advances)
                widthPx += advance;
        // The area runs from one em above the baseline to 0.3 em below it, with two pixels to
        // spare on each side. For an em of 16 px that is 4.23 mm, or about 33 image pixels above
        // the baseline and 10 below.
        const double em = text->runs.front().emPx * 25.4 / 96;
        const QRect area(QPoint(int(text->origin.x() * pxPerMm) - 2, int((text->origin.y() - em) * pxPerMm) - 2),
                         QPoint(int((text->origin.x() + widthPx * 25.4 / 96) * pxPerMm) + 2,
                                int((text->origin.y() + 0.3 * em) * pxPerMm) + 2));
        // If the PDF side had no ink, the floating-point division would give infinity or NaN, and
        // either fails the check below.
        const double ratio = double(ink(fromPainter, area)) / double(ink(fromPdf, area));
        EXPECT_NEAR(ratio, 1.0, 0.06) << text->text.toStdString();
    }
}

TEST_F(PdfOutputTest, FailedWriteThrowsAndLeavesNothing)
{
    QFile(path("file.txt")).open(QIODevice::WriteOnly);
    QDir(dir.path()).mkdir("folder");
    // Taken after the file and the folder are made, so the listing holds the obstacles and nothing
    // that a write produced.
    const QStringList before = entries();
    struct Case {
        QString target;
        const char* message;
    };
    // The first parent folder does not exist, the second "folder" is a plain file, and the third
    // target is itself a folder.
    const Case cases[] = {
        {path("missing/out.pdf"), "Cannot create file "},
        {path("file.txt/out.pdf"), "Cannot create file "},
        {path("folder"), "Cannot write file "}, // the file is made beside it; a folder cannot be replaced
    };
    for (const Case& c : cases) {
        try {
            writePdf(sampleDocument(1), c.target);
            ADD_FAILURE() << "no error for " << c.target.toStdString();
        } catch (const Error& error) {
            EXPECT_EQ(error.what(), c.message + c.target.toStdString());
        }
        // Checked after each case, so leftovers are reported for the target that caused them.
        EXPECT_EQ(entries(), before) << c.target.toStdString();
    }
}

TEST_F(PdfOutputTest, SuccessLeavesOnlyTheTargetAndReplacesIt)
{
    const QString pdf = path("out.pdf");
    // The second round writes three pages over the one-page file; reading back 3 shows that the
    // old contents were replaced.
    for (const int pageCount : {1, 3}) {
        writePdf(sampleDocument(pageCount), pdf);
        EXPECT_EQ(entries(), QStringList{"out.pdf"});
        EXPECT_EQ(field(poppler("pdfinfo", {pdf}), "Pages").toInt(), pageCount);
    }
}

} // namespace
} // namespace mailsheet

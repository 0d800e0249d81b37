// A saved PDF read back for the preview: pages are rasterised only when asked
// for, and what comes back is the page that was saved.

#include "preview/PdfLoader.h"

#include "paint/PngOutput.h"
#include "pdf/PdfWriter.h"
#include "support/SampleDocument.h"
#include "text/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

#include <gtest/gtest.h>

namespace mailsheet {
namespace {

constexpr int kPages = 60;
const QSizeF kA4{210, 297};

class PdfLoaderTest : public ::testing::Test {
protected:
    // One statement-like PDF of many pages for every test of the suite.
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        pdf::writeFile(test::sampleDocument(kPages), QFile::encodeName(path()).toStdString());
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static QString path() { return dir_->filePath("statement.pdf"); }

    static QTemporaryDir* dir_;
};

QTemporaryDir* PdfLoaderTest::dir_ = nullptr;

const QImage& imageOf(const page::Page& page)
{
    return std::get<page::Picture>(page.operations.at(0)).image;
}

// Pixels of area that are dark in one image and light in the other.
int darkDifferences(const QImage& a, const QImage& b, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += (qGray(a.pixel(x, y)) < 128) != (qGray(b.pixel(x, y)) < 128);
    return count;
}

int darkPixels(const QImage& image, const QRect& area)
{
    QImage white(image.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    return darkDifferences(image, white, area);
}

TEST_F(PdfLoaderTest, OpensManyPagesWithoutRasterisingThem)
{
    LoadedPdf pdf(path());
    EXPECT_EQ(pdf.pageCount(), kPages);
    EXPECT_EQ(pdf.renderCount(), 0);
    EXPECT_NEAR(pdf.paperMm(kPages - 1).width(), 210, 0.01);
    EXPECT_NEAR(pdf.paperMm(kPages - 1).height(), 297, 0.01);

    const auto shown = pdf.page(41, 96);
    EXPECT_EQ(pdf.renderCount(), 1);
    EXPECT_EQ(imageOf(*shown).size(), QSize(794, 1123)) << "one pixel per pixel of the view";
    EXPECT_EQ(pdf.page(41, 96), shown) << "shown again from the cache";
    EXPECT_EQ(pdf.renderCount(), 1);
    pdf.page(41, 120);
    EXPECT_EQ(pdf.renderCount(), 2) << "another zoom is another rendering";
}

// Each page is drawn at its resolution where the page model put its boxes, and
// it is the page asked for: its title "对账单第N页" matches, its neighbours' not.
TEST_F(PdfLoaderTest, RenderedPageMatchesThePageModel)
{
    LoadedPdf pdf(path());
    for (const int number : {7, 42}) {
        SCOPED_TRACE(number);
        const auto loaded = pdf.page(number - 1, test::kProbeDpi);
        const QImage image = renderPage(*loaded, pdf.paperMm(number - 1), test::kProbeDpi);
        ASSERT_EQ(image.size(), QSize(2100, 2970));
        for (const test::Probe& probe : test::sampleProbes()) {
            if (probe.onEdge)
                continue; // PDFium may round box edges differently
            EXPECT_EQ(QColor(image.pixel(probe.pixel)), QColor(probe.color)) << probe.what;
        }

        // The title alone: 25..119 x 20..33 mm. Anti-aliasing differs between
        // renderers at the strokes' edges, a different digit by whole strokes.
        const QRect titleArea(250, 200, 940, 140);
        const auto differences = [&](int title) {
            return darkDifferences(image, renderPage(test::samplePage(title), kA4, test::kProbeDpi), titleArea);
        };
        const int own = differences(number);
        EXPECT_LT(own, darkPixels(image, titleArea) / 40);
        for (const int neighbour : {number - 1, number + 1})
            EXPECT_GT(differences(neighbour), 3 * own) << "title of page " << neighbour;
    }
}

// Paging back to the page before is free; the memory of pages long gone is
// given back, so reading through a long document holds a few pages at most:
// a few small ones, or fewer large ones.
TEST_F(PdfLoaderTest, KeepsOnlyTheLastFewRenderings)
{
    for (const double dpi : {96.0, 254.0}) { // about 3.5 and 25 MB a page
        SCOPED_TRACE(dpi);
        LoadedPdf pdf(path());
        for (int index = 0; index < 10; ++index)
            pdf.page(index, dpi);
        EXPECT_EQ(pdf.renderCount(), 10);
        pdf.page(8, dpi);
        EXPECT_EQ(pdf.renderCount(), 10);
        pdf.page(0, dpi);
        EXPECT_EQ(pdf.renderCount(), 11);
    }
}

// A PDF of these objects (numbered from 1, the first the catalogue) with a
// cross-reference table that finds them.
QByteArray withCrossReference(const std::vector<QByteArray>& objects)
{
    QByteArray pdf = "%PDF-1.4\n";
    QByteArray table = "xref\n0 " + QByteArray::number(qsizetype(objects.size()) + 1) + "\n0000000000 65535 f \n";
    for (std::size_t i = 0; i < objects.size(); ++i) {
        table += QByteArray::number(pdf.size()).rightJustified(10, '0') + " 00000 n \n";
        pdf += QByteArray::number(qsizetype(i) + 1) + " 0 obj " + objects[i] + " endobj\n";
    }
    const QByteArray start = QByteArray::number(pdf.size());
    return pdf + table + "trailer <</Size " + QByteArray::number(qsizetype(objects.size()) + 1)
           + "/Root 1 0 R>>\nstartxref\n" + start + "\n%%EOF\n";
}

TEST(PdfLoader, UnreadableFilesAreNotOpened)
{
    QTemporaryDir dir;
    const auto write = [&dir](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QByteArray saved;
    {
        const QString whole = dir.filePath("whole.pdf");
        pdf::writeFile(test::sampleDocument(2), QFile::encodeName(whole).toStdString());
        QFile file(whole);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        saved = file.readAll();
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.pdf"));
    const QString cases[] = {
        dir.filePath("missing.pdf"),
        dir.filePath("folder.pdf"),
        write("empty.pdf", {}),
        write("text.pdf", "not a PDF\n"),
        write("cut.pdf", saved.left(saved.size() / 3)),
        // The page tree's root among its own kids: the PDF reader behind the
        // preview never came back from this one.
        write("loop.pdf", withCrossReference({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 1/Kids[2 0 R]>>",
                                              "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>"})),
        // A page taller than the reader's numbers reach: of no finite size
        // to lay out or draw (found by the fuzzer).
        write("endless.pdf", withCrossReference({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 2/Kids[3 0 R 4 0 R]>>",
                                                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>",
                                                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 3" + QByteArray(60, '3') + ".5]>>"})),
    };
    for (const QString& path : cases) {
        try {
            LoadedPdf pdf(path);
            ADD_FAILURE() << "opened " << path.toStdString() << " with " << pdf.pageCount() << " pages";
        } catch (const Error& error) {
            EXPECT_EQ(error.what(), "Cannot open file " + path.toStdString());
        }
    }
}

// A table that no longer matches the objects, and a page cut short: the PDF
// reader behind the preview never came back from its own repair of this
// file. Shown from qpdf's repaired copy, it is saved as it was.
TEST(PdfLoader, DamagedFileIsShownRepairedAndSavedAsItWas)
{
    const QByteArray damaged = R"(%PDF-1.4
1 0 obj
<</Type/Catalog/Pages 2 0 R>>
endobj
2 0 obj
<</Type/Pages/Count 1/Kids[3 0 R]>>
endobj
3 0 obj
<</Type/Page/Parent 2
2 0 obj
<</Type/Pages/Count 1/Kids[3 0 R]>>
endobj
3 0 obj
<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.28 841.89]/Resources<</Font<</F1 5 0 R>>>>/Contents 4 0 R>>
endobj
4 0 obj
<</Length 61>>
stream
0 0 1 rg 10 10 100 50 re f BT /F1 12 Tf 20 80 Tdica>>
endobj
xref
0 6
0000000000 65535 f 
0000000009 00000 n 
0000000054 00000 n 
0000000105 00000 n 
0000000223 00000 n 
0000000332 00000 n 
trailer
<</Size 6/Root 1 0 R>>
startxref
395
%%EOF
)";
    QTemporaryDir dir;
    const QString path = dir.filePath("damaged.pdf");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    LoadedPdf pdf(path);
    ASSERT_EQ(pdf.pageCount(), 1);
    EXPECT_GT(pdf.paperMm(0).width(), 0.0);
    EXPECT_TRUE(pdf.page(0, LoadedPdf::kMinDpi));
    const QString copy = dir.filePath("saved.pdf");
    pdf.save(QFile::encodeName(copy).toStdString());
    QFile saved(copy);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), damaged);
}

} // namespace
} // namespace mailsheet

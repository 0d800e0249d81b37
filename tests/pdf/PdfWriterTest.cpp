/*
 * Renders page documents to PDF and judges the files from outside, through what qpdf and the
 * pdftotext, pdfinfo, pdffonts, pdfimages and pdftoppm tools report. Many tests share the constant
 * document from statement(), which also keeps the strings expected back from each page. Structure
 * and text are checked for both subsetters with and without PDF/A; painting tests turn pages into
 * pixels, and the fill test also reads the decoded content stream. The last tests write straight
 * to a path and look at what is left in the folder after success, an error or a kill.
 */
#include "pdf/PdfWriter.h"

#include "pdf/PdfTestSupport.h"
#include "text/Error.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mailsheet::pdf {
namespace {

using namespace pdftest;

// Page positions are in millimetres, advances in pixels of 1/96 inch and PDF sizes in points of
// 1/72 inch. A width of 210 mm is 595.276 pt, and 10 px are 2.6458 mm or 7.5 pt.
constexpr double kPtPerMm = 72.0 / 25.4;
constexpr double kMmPerPx = 25.4 / 96.0;

Options pdfaOptions()
{
    Options o;
    o.pdfa = PdfA::A1b;
    return o;
}

// Pixels of a 4 x 2 picture, one of them fully transparent.
const QRgb kPictureColors[2][4] = {
    {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)},
    {qRgb(0, 0, 0), qRgb(255, 255, 0), qRgb(0, 128, 255), qRgba(200, 0, 200, 0)},
};

// ARGB32 keeps the alpha channel, so the last pixel holds the colour 200, 0, 200 at alpha 0.
// Seeing that colour on a page would mean the alpha was ignored.
QImage picture()
{
    QImage image(4, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixel(x, y, kPictureColors[y][x]);
    return image;
}

// Two pages of the kinds of things a statement holds; each page's strings are
// on lines of their own, so a text extractor gives them back one per line.
struct StatementDocument {
    page::Document document;
    std::vector<std::vector<QString>> strings; // per page

    StatementDocument()
    {
        document.info.title = "基金账户对账单 2024";
        document.info.author = "某某基金管理有限公司";
        document.info.subject = "Statement (annual)";
        const QImage logo = picture();

        page::Page first;
        first.operations.push_back(page::Fill{"band", QRectF(10, 10, 190, 20), qRgb(224, 224, 224), {}});
        first.operations.push_back(page::Frame{"frame", QRectF(10, 40, 190, 30), qRgb(255, 255, 240), {}});
        add(first, textItem(uming(), 21, "基金账户对账单", QPointF(15, 22)), 0);
        add(first, textItem(uming(), 16, "客户名称：张三", QPointF(15, 50), true), 0);
        page::Text mixed = textItem(uming(), 16, "份额 Units 1,234.56", QPointF(15, 62), false, qRgb(0, 0, 128));
        // Characters 0 to 2 are two Chinese ones and a blank, set in UMing; DejaVu takes the rest
        // from index 3. The two ranges meet without a gap, so the item changes font inside the
        // line and still extracts as one string.
        mixed.runs = {shapeRun(uming(), 16, mixed.text, 0, 3), shapeRun(dejaVu(), 16, mixed.text, 3, int(mixed.text.size()))};
        add(first, mixed, 0);
        first.operations.push_back(page::Picture{"logo", QRectF(150, 100, 40, 20), logo, {}});
        document.pages.push_back(first);

        page::Page second;
        add(second, textItem(microHei(), 16, "交易明细 申购 赎回", QPointF(15, 20)), 1);
        add(second, textItem(uming(), 16, "合计 ¥99.00", QPointF(15, 40), true), 1);
        second.operations.push_back(page::Picture{"logo", QRectF(20, 200, 20, 10), logo, {}});
        document.pages.push_back(second);
    }

    void add(page::Page& page, page::Text text, std::size_t pageIndex)
    {
        // The list grows to reach pageIndex and does not shrink when an earlier page gets another
        // text.
        strings.resize(std::max(strings.size(), pageIndex + 1));
        // The string is copied before text is moved into the page; after the move it could no
        // longer be relied on.
        strings[pageIndex].push_back(text.text);
        page.operations.push_back(std::move(text));
    }
};

// Built at the first call, so no font is opened before a test needs one, and shared as const
// afterwards. Tests that want a variation copy the document and change the copy.
const StatementDocument& statement()
{
    static const StatementDocument document;
    return document;
}

struct PdfCase {
    Subsetter subsetter;
    bool pdfa;
};

// gtest wants these names unique and made of letters, digits or underscores. The four cases become
// Minimal, HarfBuzz, MinimalPdfA and HarfBuzzPdfA.
std::string caseName(const ::testing::TestParamInfo<PdfCase>& info)
{
    return std::string(info.param.subsetter == Subsetter::Minimal ? "Minimal" : "HarfBuzz") + (info.param.pdfa ? "PdfA" : "");
}

class PdfWriterTest : public ::testing::TestWithParam<PdfCase> {
protected:
    Options options() const
    {
        Options o;
        o.pdfa = GetParam().pdfa ? PdfA::A1b : PdfA::None;
        o.subsetter = GetParam().subsetter;
        return o;
    }

    std::string writeStatement()
    {
        const std::string path = dir.file("statement.pdf");
        writeBytes(path, render(statement().document, options()));
        return path;
    }

    // gtest makes a new fixture object for each test, so each case writes its statement.pdf into a
    // folder of its own, removed when the object goes.
    TempDir dir;
};

TEST_P(PdfWriterTest, ReadersFindAValidFileWithEmbeddedSubsetUnicodeFonts)
{
    const std::string path = writeStatement();

    const CommandResult check = runCommand("qpdf --check " + path);
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("No syntax or stream encoding errors found"), std::string::npos) << check.output;

    // One font per face: no text is the layout's own.
    std::multiset<std::string> names;
    for (const FontListing& font : listFonts(path)) {
        SCOPED_TRACE(font.name);
        EXPECT_TRUE(std::regex_match(font.name, std::regex("[A-Z]{6}\\+.+")));
        EXPECT_EQ(font.type, "CID TrueType");
        EXPECT_EQ(font.encoding, "Identity-H");
        EXPECT_EQ(font.flags, "yesyesyes");
        // Drops the six-letter subset tag and the plus sign: "ABCDEF+UMingCN" becomes "UMingCN".
        // The multiset keeps duplicates, so a second font for the same face would fail the
        // comparison below.
        names.insert(font.name.substr(7));
    }
    EXPECT_EQ(names, (std::multiset<std::string>{"UMingCN", "DejaVuSans", "WenQuanYiMicroHei"}));

    const CommandResult info = runCommand("pdfinfo " + path);
    // The expected strings carry pdfinfo's column padding and the line end, so a value with
    // something added behind it does not match.
    EXPECT_NE(info.output.find("Title:           基金账户对账单 2024\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Author:          某某基金管理有限公司\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Subject:         Statement (annual)\n"), std::string::npos) << info.output;
    // The statement sets no keywords; the entry has to be absent, not present and empty.
    EXPECT_EQ(info.output.find("Keywords:"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Creator:         Mailsheet\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Producer:        Mailsheet\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Pages:           2\n"), std::string::npos) << info.output;
    // The statement sets no paper size, so A4 is expected as the default: 210 x 72 / 25.4 =
    // 595.276 and 297 x 72 / 25.4 = 841.89.
    EXPECT_NE(info.output.find("Page size:       595.276 x 841.89 pts (A4)"), std::string::npos) << info.output;
    // A time of writing in the file would make two renders of one document differ, against
    // SameDocumentGivesTheSameBytes.
    EXPECT_EQ(info.output.find("CreationDate"), std::string::npos) << info.output;
    // Comparing two truth values checks both directions: the subtype must be there with PDF/A and
    // missing without it.
    EXPECT_EQ(info.output.find("PDF subtype:    PDF/A-1b\n") != std::string::npos, GetParam().pdfa) << info.output;
}

TEST_P(PdfWriterTest, TextExtractsAsTheStringsOfEachPage)
{
    const std::string path = writeStatement();
    const auto& pages = statement().strings;
    // Pages are extracted one at a time, so a text that landed on the wrong page is noticed.
    // pdftotext counts from 1, the list from 0.
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const std::string number = std::to_string(p + 1);
        const CommandResult text = runCommand("pdftotext -f " + number + " -l " + number + " " + path + " -");
        ASSERT_EQ(text.status, 0) << text.output;
        std::vector<std::string> expected;
        for (const QString& s : pages[p])
            expected.push_back(s.toStdString());
        EXPECT_EQ(nonEmptyLines(text.output), expected) << "page " << number;
    }
}

TEST_P(PdfWriterTest, SameDocumentGivesTheSameBytes)
{
    const std::string first = render(statement().document, options());
    EXPECT_EQ(render(statement().document, options()), first);

    // The identifier follows the content.
    page::Document retitled = statement().document;
    // The title alone changes and the pages stay as they were, so a different identifier shows
    // that the document information goes into it.
    retitled.info.title = "另一份对账单";
    // Captures both halves of the trailer's ID, 32 hexadecimal digits or 16 bytes each; the first
    // halves are compared.
    const std::regex id("/ID\\[<([0-9A-F]{32})><([0-9A-F]{32})>\\]");
    std::smatch a, b;
    const std::string other = render(retitled, options());
    // The match results point into first and other, so both strings have to live unchanged until
    // the groups are read. Stopping here on a failed search keeps unmatched groups out of the
    // comparison.
    ASSERT_TRUE(std::regex_search(first, a, id));
    ASSERT_TRUE(std::regex_search(other, b, id));
    EXPECT_NE(a[1].str(), b[1].str());
}

INSTANTIATE_TEST_SUITE_P(Outputs, PdfWriterTest,
                         ::testing::Values(PdfCase{Subsetter::Minimal, false}, PdfCase{Subsetter::HarfBuzz, false},
                                           PdfCase{Subsetter::Minimal, true}, PdfCase{Subsetter::HarfBuzz, true}),
                         caseName);

// Runs as the fonts room shapes them: one line falls back from a Latin face to
// a Chinese one, the other is bold in a family without a bold face.
TEST(PdfShapedTextTest, ShapedLinesExtractAsTheirText)
{
    const QStringList families = {"DejaVu Sans", "AR PL UMing CN"};
    const std::vector<std::pair<QString, bool>> lines = {
        {"Fund 基金 NAV 1.0234 (单位净值)", false},
        {"赎回确认 Redemption", true},
    };
    page::Document document;
    page::Page page;
    double y = 20;
    for (const auto& [line, bold] : lines) {
        const fonts::ShapedText shaped = fonts::Font::get(families, 10.5, bold, fonts::Metrics::WholePixel).shape(line);
        page::Text text;
        // Text and runs come from the same shaping result, so the cluster indices belong to the
        // string stored beside them.
        text.text = shaped.text;
        text.runs = shaped.runs;
        // y is raised before it is used, which puts the baselines at 30 and 40 mm, far enough
        // apart to extract as two lines.
        text.origin = QPointF(20, y += 10);
        text.color = qRgb(0, 0, 0);
        page.operations.push_back(text);
    }
    document.pages.push_back(page);
    TempDir dir;
    const std::string path = dir.file("shaped.pdf");
    writeBytes(path, render(document));
    const CommandResult text = runCommand("pdftotext " + path + " -");
    EXPECT_EQ(nonEmptyLines(text.output), (std::vector<std::string>{lines[0].first.toStdString(), lines[1].first.toStdString()}));
    EXPECT_EQ(runCommand("qpdf --check " + path).status, 0);
}

// PDF/A-1b: what a reader can see of it here (no PDF/A validator is installed).
TEST(PdfATest, CarriesMetadataOutputIntentAndCharacterSets)
{
    TempDir dir;
    const std::string path = dir.file("a.pdf");
    writeBytes(path, render(statement().document, pdfaOptions()));

    const CommandResult meta = runCommand("pdfinfo -meta " + path);
    // Part 1 with conformance B is how the metadata states PDF/A-1b.
    EXPECT_NE(meta.output.find("<pdfaid:part>1</pdfaid:part>"), std::string::npos) << meta.output;
    EXPECT_NE(meta.output.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
    EXPECT_NE(meta.output.find("<rdf:li xml:lang=\"x-default\">基金账户对账单 2024</rdf:li>"), std::string::npos);
    EXPECT_NE(meta.output.find("<rdf:li>某某基金管理有限公司</rdf:li>"), std::string::npos);
    EXPECT_NE(meta.output.find("<pdf:Producer>Mailsheet</pdf:Producer>"), std::string::npos);
    EXPECT_NE(meta.output.find("<xmp:CreatorTool>Mailsheet</xmp:CreatorTool>"), std::string::npos);

    // Uncompressed, every object readable: one CIDSet per font, the intent and its profile.
    const std::string qdf = dir.file("qdf.pdf");
    ASSERT_EQ(runCommand("qpdf --qdf --object-streams=disable " + path + " " + qdf).status, 0);
    const std::string body = readBytes(qdf);
    const auto count = [&](const std::string& s) {
        std::size_t n = 0;
        for (std::size_t at = body.find(s); at != std::string::npos; at = body.find(s, at + 1))
            ++n;
        return n;
    };
    // The statement uses three faces and marks none of its texts as fixed, so there are three
    // fonts, each with one character set and one embedded TrueType program.
    EXPECT_EQ(count("/CIDSet"), 3u);
    EXPECT_EQ(count("/FontFile2"), 3u);
    EXPECT_EQ(count("/S /GTS_PDFA1"), 1u);
    EXPECT_EQ(count("/DestOutputProfile"), 1u);
    EXPECT_NE(body.find(readBytes("/usr/share/color/icc/sRGB.icc")), std::string::npos); // the profile, decoded
    // PDF/A-1 allows no soft masks, although the picture has a transparent pixel.
    EXPECT_EQ(count("/SMask"), 0u);
    // Read from the file as written, since qpdf writes a header of its own into the other. The 15
    // bytes are the version line (9), a percent sign, four bytes above 127 that mark the file as
    // binary, and a line end.
    EXPECT_EQ(readBytes(path).substr(0, 15), std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
}

// A rendered page as grey or RGB samples (pdftoppm's PGM or PPM output).
struct Raster {
    int width = 0, height = 0, channels = 0;
    std::string samples;
    // Samples lie row by row from the top without padding: in an RGB raster 400 wide, at(2, 1)
    // points at byte (400 + 2) * 3 = 1206. The caller keeps x and y in range, and the pointer
    // lasts as long as samples is unchanged.
    const unsigned char* at(int x, int y) const
    {
        return reinterpret_cast<const unsigned char*>(samples.data()) + (std::size_t(y) * width + x) * channels;
    }
};

// crop: device pixels to render, when only a part of the page is looked at.
Raster rasterize(const std::string& pdf, int page, int dpi, bool gray, const QRect& crop = {})
{
    // The image goes beside the PDF, into the test's folder. Its name holds the page but neither
    // resolution nor crop, so a later call for the same page and colour mode overwrites it; the
    // samples have been read into memory by then.
    const std::string out = pdf + "-" + std::to_string(page);
    std::string area;
    // A default QRect is invalid, which leaves the options out and renders the whole page.
    if (crop.isValid())
        area = " -x " + std::to_string(crop.x()) + " -y " + std::to_string(crop.y()) + " -W " +
               std::to_string(crop.width()) + " -H " + std::to_string(crop.height());
    // With -singlefile pdftoppm adds no page number to the output name, so the name read below is
    // known beforehand.
    const CommandResult r = runCommand("pdftoppm -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                       " -singlefile -r " + std::to_string(dpi) + area + (gray ? " -gray " : " ") +
                                       pdf + " " + out);
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string data = readBytes(out + (gray ? ".pgm" : ".ppm"));
    Raster raster;
    std::istringstream header(data);
    std::string magic;
    int maxValue = 0;
    header >> magic >> raster.width >> raster.height >> maxValue;
    raster.channels = magic == "P5" ? 1 : 3;
    // One whitespace byte separates the header from the samples, and the last >> stops in front of
    // it. For "P6", "400 200" and "255" on three lines, tellg is 14 and the samples start at 15.
    // Skipping whitespace in general could swallow samples that have the value of a blank or a
    // line end.
    const auto start = static_cast<std::size_t>(header.tellg()) + 1;
    raster.samples = data.substr(start);
    // at() trusts these three numbers, so a short or misread file has to show up here.
    EXPECT_EQ(raster.samples.size(), std::size_t(raster.width) * raster.height * raster.channels);
    return raster;
}

// Counts samples darker than mid-grey. Called on grey rasters, where a sample is a pixel, so blank
// paper at 255 adds nothing and a smoothed edge counts once it is more than about half covered.
std::size_t inkOf(const Raster& raster)
{
    std::size_t dark = 0;
    for (const char c : raster.samples)
        dark += static_cast<unsigned char>(c) < 128;
    return dark;
}

TEST(PdfPaintingTest, SyntheticBoldPutsVisiblyMoreInkOnThePage)
{
    TempDir dir;
    const QString line = "基金账户对账单 Statement 2024";
    page::Document document;
    // The order fixes the page numbers used below: page 1 is regular, page 2 bold.
    for (const bool bold : {false, true}) {
        page::Page page;
        page.operations.push_back(textItem(uming(), 16, line, QPointF(20, 30), bold));
        document.pages.push_back(page);
    }
    const std::string path = dir.file("bold.pdf");
    writeBytes(path, render(document));
    const std::size_t regular = inkOf(rasterize(path, 1, 150, true));
    const std::size_t bold = inkOf(rasterize(path, 2, 150, true));
    // A floor for the regular line, so that the ratio is not taken between two nearly empty pages.
    // With 5000 dark pixels there, the bold line needs more than 6000.
    EXPECT_GT(regular, 1000u);
    EXPECT_GT(double(bold), 1.2 * double(regular)) << regular << " " << bold;
}

TEST(PdfPaintingTest, PicturePixelsKeepTheirColoursUnblended)
{
    TempDir dir;
    page::Document document;
    page::Page page;
    // 10 device pixels per millimetre at 254 dpi: each picture pixel is 100 x 100.
    page.operations.push_back(page::Picture{"logo", QRectF(20, 30, 40, 20), picture(), {}});
    document.pages.push_back(page);
    const std::string path = dir.file("picture.pdf");
    writeBytes(path, render(document));
    const Raster raster = rasterize(path, 1, 254, false);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const QRgb c = kPictureColors[y][x];
            // Through the transparent pixel the white paper has to show, not the colour stored
            // under it.
            const QRgb expected = qAlpha(c) == 0 ? qRgb(255, 255, 255) : c;
            // The centre and three points 8 device pixels inside the corners. A reader that
            // smoothed the enlarged picture would mix neighbouring colours near the corners first.
            for (const auto& [dx, dy] : {std::pair{50, 50}, {8, 8}, {92, 92}, {8, 92}}) {
                // The picture starts at 20 and 30 mm, which is 200 and 300 device pixels. The
                // centre of picture pixel (1, 0) is therefore read at (350, 350).
                const unsigned char* p = raster.at(200 + 100 * x + dx, 300 + 100 * y + dy);
                EXPECT_EQ(qRgb(p[0], p[1], p[2]), expected) << "pixel " << x << "," << y << " +" << dx << "," << dy;
            }
        }
}

TEST(PdfPaintingTest, RepeatedPictureIsStoredOnce)
{
    TempDir dir;
    const std::string path = dir.file("statement.pdf");
    writeBytes(path, render(statement().document));
    const CommandResult list = runCommand("pdfimages -list " + path);
    ASSERT_EQ(list.status, 0) << list.output;
    std::set<std::string> objects;
    const std::vector<std::string> lines = nonEmptyLines(list.output);
    // pdfimages lists a soft mask on a line of its own, so the count also shows that the
    // transparent pixel brought none with it.
    ASSERT_EQ(lines.size(), 4u) << list.output; // heading, rule, one line per page
    for (std::size_t i = 2; i < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        std::string page, num, type, width, height, color, comp, bpc, enc, interp, object;
        fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object;
        // The picture keeps its 4 x 2 size in the file although the pages draw it at 40 x 20 and
        // 20 x 10 mm. The "no" is the interpolation flag: readers are not asked to smooth it.
        EXPECT_EQ(width + "x" + height + " " + color + " " + interp, "4x2 rgb no") << lines[i];
        objects.insert(object);
    }
    // Both lines must name the same object number, which means the two pages refer to one stored
    // image.
    EXPECT_EQ(objects.size(), 1u) << list.output;
}

// Each glyph at its whole-pixel position: a word starts where the layout's
// advances put its first glyph, whatever the fonts' own widths say.
TEST(PdfPaintingTest, WordsStartAtTheirWholePixelPositions)
{
    TempDir dir;
    const QString line = "Net asset 基金 value 1,234.56 units";
    page::Text text = textItem(dejaVu(), 17, line, QPointF(12.3, 40));
    // The cuts at 10 and 13 fall just after blanks, so no word is split between runs. The middle
    // run has another size and the extra bold pixel in its advances, so an error there would shift
    // the words that follow.
    text.runs = {shapeRun(dejaVu(), 17, line, 0, 10), shapeRun(uming(), 15, line, 10, 13, true),
                 shapeRun(dejaVu(), 17, line, 13, int(line.size()))};
    std::vector<double> expectedStarts; // pt
    double x = text.origin.x();
    // Starts as true so that the line's first glyph counts as the start of a word.
    bool wordStart = true;
    for (const fonts::GlyphRun& run : text.runs)
        for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
            // Clusters index the whole line, not the run: the middle run's begin at 10.
            const bool space = line[run.clusters[i]] == ' ';
            // x is still the position before this glyph's own advance. The first word starts at
            // 12.3 mm, which is 34.866 pt.
            if (wordStart && !space)
                expectedStarts.push_back(x * kPtPerMm);
            wordStart = space;
            x += run.advances[i] * kMmPerPx;
        }
    page::Document document;
    document.pages.push_back(page::Page{{}, {text}, {}});
    const std::string path = dir.file("words.pdf");
    writeBytes(path, render(document));

    const CommandResult boxes = runCommand("pdftotext -bbox " + path + " -");
    ASSERT_EQ(boxes.status, 0) << boxes.output;
    std::vector<double> starts;
    const std::regex word("<word xMin=\"([0-9.]+)\"");
    for (auto it = std::sregex_iterator(boxes.output.begin(), boxes.output.end(), word); it != std::sregex_iterator(); ++it)
        starts.push_back(std::stod((*it)[1].str()));
    // The loop below indexes both lists by the same i, so a word lost, split or merged in
    // extraction has to stop the test here.
    ASSERT_EQ(starts.size(), expectedStarts.size()) << boxes.output;
    // One layout pixel is 0.75 pt, so the tolerance covers rounding of the printed numbers but not
    // a glyph that is a pixel off.
    for (std::size_t i = 0; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i], expectedStarts[i], 0.002) << "word " << i;
}

// The decoded content stream of a page, as qpdf reads it.
std::string pageContent(const std::string& pdf, int page)
{
    const CommandResult pages = runCommand("qpdf --show-pages " + pdf);
    EXPECT_EQ(pages.status, 0) << pages.output;
    // Takes the first content stream listed under the page. The colon after the number keeps page
    // 1 from matching the entry of page 12.
    const std::regex entry("page " + std::to_string(page) + ": [0-9]+ 0 R\\s+content:\\s+([0-9]+) 0 R");
    std::smatch match;
    if (!std::regex_search(pages.output, match, entry)) {
        // ADD_FAILURE records the failure without leaving the function, so the caller goes on with
        // an empty stream.
        ADD_FAILURE() << "no content for page " << page << " in\n" << pages.output;
        return {};
    }
    const CommandResult content = runCommand("qpdf --show-object=" + match[1].str() + " --filtered-stream-data " + pdf);
    EXPECT_EQ(content.status, 0) << content.output;
    return content.output;
}

// "r g b rg" as a content stream sets a fill colour: thousandths, no trailing zeros.
std::string fillColorOperator(QRgb color)
{
    std::ostringstream out;
    // Rounding comes before printing, and the stream's default format drops trailing zeros:
    // qRgb(200, 220, 255) gives "0.784 0.863 1 rg", and a component of 192 gives 0.753.
    for (const int c : {qRed(color), qGreen(color), qBlue(color)})
        out << std::round(c / 255.0 * 1000) / 1000 << ' ';
    out << "rg\n";
    return out.str();
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    // The search goes on one character after each hit, so overlapping occurrences count too.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A fill that cannot change a pixel is left out of the page, and the colour
// set for it with it; one that can is written. Each case is a page that ends
// with the fill under test, all at the same place; the page before the bare
// paper case draws a text there, which must not carry over.
TEST(PdfFillTest, FillsThatChangeNoPixelAreLeftOut)
{
    constexpr QRgb white = qRgb(255, 255, 255);
    constexpr QRgb grey = qRgb(192, 192, 192);
    constexpr QRgb blue = qRgb(200, 220, 255);
    // Covers x from 30 to 70 mm and y from 40 to 50 mm, the range the positions in the cases are
    // chosen against.
    const QRectF box(30, 40, 40, 10);
    const QRectF cell(20, 30, 60, 30); // holds box, well clear of its outline
    const auto text = [](QPointF origin) { return textItem(dejaVu(), 20, "Fund gjpqy 1,234", origin); };
    struct Case {
        const char* what;
        std::vector<page::Operation> before; // what the page draws before the fill
        QRgb color;
        bool written;
        // This can differ from the number of fills written. A frame of the same colour already
        // sets it once, so a fill left out after it still counts 1. A text in between sets its own
        // colour, so a fill written after it needs the setting again, which makes 2.
        std::size_t colorSettings; // how often the stream sets the fill's colour
    };
    // A text with its baseline at 40 mm sits above the box, but descenders such as g and p reach
    // into it, so white over it must be written; with the baseline at 20 mm nothing reaches that
    // far. The neighbouring frame starts at 70.1 mm, just past the box's right edge at 70, yet its
    // outline has width and spreads over that edge.
    const Case cases[] = {
        {"white over a text", {text(QPointF(32, 47))}, white, true, 1},
        {"white on bare paper", {}, white, false, 0},
        {"white over the room below a text's baseline", {text(QPointF(32, 40))}, white, true, 1},
        {"white beside a text, clear of its ink", {text(QPointF(32, 20))}, white, false, 0},
        {"white over a picture", {page::Picture{"logo", QRectF(35, 42, 20, 6), picture(), {}}}, white, true, 1},
        {"white inside a white frame", {page::Frame{"cell", cell, white, {}}}, white, false, 1},
        {"grey inside a grey frame", {page::Frame{"cell", cell, grey, {}}}, grey, false, 1},
        {"grey inside a grey fill", {page::Fill{"band", cell, grey, {}}}, grey, false, 1},
        {"grey inside a grey frame under a later text",
         {page::Frame{"cell", cell, grey, {}}, text(QPointF(32, 47))}, grey, true, 2},
        {"grey inside a grey frame, a neighbour's outline over its edge",
         {page::Frame{"cell", cell, grey, {}}, page::Frame{"next", QRectF(70.1, 30, 30, 30), grey, {}}}, grey, true, 1},
        {"grey on a grey frame's outline", {page::Frame{"cell", box, grey, {}}}, grey, true, 1},
        {"another colour inside a frame", {page::Frame{"cell", cell, grey, {}}}, blue, true, 1},
    };
    page::Document document;
    for (const Case& c : cases) {
        page::Page page;
        page.operations = c.before;
        page.operations.push_back(page::Fill{"label", box, c.color, {}});
        document.pages.push_back(page);
    }
    TempDir dir;
    const std::string path = dir.file("fills.pdf");
    writeBytes(path, render(document));
    EXPECT_EQ(runCommand("qpdf --check " + path).status, 0);

    // Ten pixels a millimetre: the box's edges fall on pixel edges.
    constexpr int kDpi = 254;
    constexpr int kPxPerMm = 10;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const int number = int(i) + 1;
        const std::string content = pageContent(path, number);
        // The content stream holds the box in the layout's own millimetres, so x, y, width and
        // height can be searched for as they are.
        EXPECT_EQ(occurrences(content, "30 40 40 10 re f\n"), c.written ? 1u : 0u) << content;
        const std::string setting = fillColorOperator(c.color);
        // The leading line end ties the match to the start of an operator line; without it "1 1 1
        // rg" would also be found inside "0.1 1 1 rg".
        EXPECT_EQ(occurrences(content, "\n" + setting), c.colorSettings) << setting << content;

        // Written or not, the page shows the fill's colour all over its box.
        const QRect pixels(QPoint(int(box.x()) * kPxPerMm, int(box.y()) * kPxPerMm),
                           QSize(int(box.width()) * kPxPerMm, int(box.height()) * kPxPerMm));
        // The crop is the box in device pixels, 400 x 100 from (300, 400). The casts to int lose
        // nothing because the box lies on whole millimetres.
        const Raster raster = rasterize(path, number, kDpi, false, pixels);
        // The loop runs over the raster's own size, so a smaller image would otherwise pass with
        // part of the box unseen.
        ASSERT_EQ(raster.width, pixels.width());
        ASSERT_EQ(raster.height, pixels.height());
        // Mismatches are added up and reported once; checking inside the loop could print 40,000
        // failures for one page.
        int wrong = 0;
        for (int y = 0; y < raster.height; ++y)
            for (int x = 0; x < raster.width; ++x) {
                const unsigned char* p = raster.at(x, y);
                wrong += qRgb(p[0], p[1], p[2]) != c.color;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A new file takes its name at once; an older one is replaced through a
// name beside it. Either way the one file left has the rendered bytes.
TEST(PdfWriteFileTest, WritesTheRenderedBytesAsANewFileOrInPlaceOfAnOlderOne)
{
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "replacing an older file" : "a new file");
        // Made inside the loop, so the second round does not find the first one's file and the
        // count of entries below holds for both.
        TempDir dir;
        const std::string path = dir.file("out.pdf");
        if (older)
            writeBytes(path, "old");
        writeFile(statement().document, path);
        EXPECT_EQ(readBytes(path), render(statement().document));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mask can be read only by setting it, so the old value is put back at once. With a
        // mask of 022 the file must have mode 0644, as an ordinarily created file would, and not
        // the private mode usual for temporary files.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // nothing left beside it
    }
}

TEST(PdfWriteFileTest, FailuresNameThePathAndLeaveNoFile)
{
    TempDir dir;
    struct Case {
        std::string path;
        std::string message;
    };
    // A folder under the target's name lets the file's parent exist while the name itself cannot
    // be taken by a file.
    std::filesystem::create_directory(dir.file("taken.pdf"));
    const Case cases[] = {
        {dir.file("missing/out.pdf"), "Cannot create file " + dir.file("missing/out.pdf")},
        {dir.file("taken.pdf"), "Cannot write file " + dir.file("taken.pdf")}, // a folder is in the way
    };
    for (const Case& c : cases) {
        try {
            writeFile(statement().document, c.path);
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Both targets lie under dir, so listing it also reveals a temporary file left beside them.
    // The one entry allowed is the folder made above, which must still be empty.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"taken.pdf"});
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("taken.pdf")));
}

// A batch task cancelled while a PDF is being written (killed, so no
// clean-up runs) leaves neither the PDF nor a part of it in the folder.
TEST(PdfWriteFileTest, AProcessKilledWhileWritingLeavesNothing)
{
    TempDir dir;
    // O_TMPFILE opens a file without a name in the folder; the kernel discards it when its last
    // descriptor closes, even if the process is killed. Not all file systems offer this, so the
    // probe decides whether the test can run.
    const int unnamed = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (unnamed < 0)
        GTEST_SKIP() << "the file system under " << dir.path() << " has no unnamed files";
    ::close(unnamed);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must not return from this block: it would destroy dir while the parent uses it and
    // then run the remaining tests a second time. It ends by the signal or by _exit, which skips
    // destructors and exit handlers.
    if (child == 0) {
        writeFile(dir.file("out.pdf"), {}, [](PageStream& out) {
            out.begin(statement().document.paper);
            for (int i = 0; i < 3000; ++i) // some megabytes reach the file before the end
                out.addPage(page::Page(statement().document.pages[0]));
            ::raise(SIGKILL);
        });
        ::_exit(0);
    }
    int status = 0;
    // Waiting comes before looking into the folder, since the child's descriptors are closed only
    // once it has ended.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An ordinary exit would mean the child got past the writing without being killed, and an
    // empty folder would then prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Pages written as they come go to the file in pieces; the file is the one
// a whole-document render gives, byte for byte, however long it is.
TEST(PdfStreamTest, StreamedFileEqualsTheRenderedOne)
{
    TempDir dir;
    // A copy, because the shared statement must not grow. With the 6000 pages added below it has
    // 6002, alternating between the two originals.
    page::Document document = statement().document;
    // Some megabytes of pages, so the file passes to its output several times.
    for (int i = 0; i < 6000; ++i)
        document.pages.push_back(statement().document.pages[std::size_t(i % 2)]);
    const std::string path = dir.file("streamed.pdf");
    // The callback drives the writing in a fixed order: begin with the paper size, then the pages,
    // then end with the document information. writeFile returns the number of pages.
    const int pages = writeFile(path, {}, [&](PageStream& out) {
        out.begin(document.paper);
        // addPage is handed a copy because document is rendered as a whole afterwards for the
        // comparison.
        for (const page::Page& page : document.pages)
            out.addPage(page::Page(page));
        out.end(document.info);
    });
    EXPECT_EQ(pages, int(document.pages.size()));
    const std::string streamed = readBytes(path);
    // 2u << 20 is 2,097,152 bytes; a file below that might not have gone out in several pieces,
    // which is what the test is about.
    EXPECT_GT(streamed.size(), 2u << 20);
    // Compared inside EXPECT_TRUE so that a difference does not print megabytes of binary data.
    EXPECT_TRUE(streamed == render(document)) << "streamed and rendered files differ";
    const CommandResult check = runCommand("qpdf --check " + path);
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST(PdfStreamTest, AFailedRunLeavesNoFile)
{
    TempDir dir;
    const std::string path = dir.file("failed.pdf");
    // The error is thrown after 400 pages and before end, and must come out of writeFile as the
    // same type, not be swallowed or replaced.
    EXPECT_THROW(writeFile(path, {}, [&](PageStream& out) {
        out.begin(statement().document.paper);
        for (int i = 0; i < 400; ++i)
            out.addPage(page::Page(statement().document.pages[0]));
        throw Error("layout failed");
    }), Error);
    // Neither the target nor a temporary file may remain from the pages already added.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
} // namespace mailsheet::pdf

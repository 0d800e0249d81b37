/*
 * Runs both subsetters over real font files and compares the result with the source face. A subset
 * carries its font program and the list of old glyph ids, where the position in the list is the
 * new id; the tests use that list to match outlines and advances. The program is also taken apart
 * as an sfnt file to check its tables and checksums. Input that can't be subset must end in an
 * Error.
 */
#include "pdf/FontSubsetter.h"
#include "pdf/PdfTestSupport.h"
#include "pdf/SfntFile.h"
#include "text/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace mailsheet::pdf {
namespace {

using namespace pdftest;

// An outline as a list of drawing steps, to compare glyphs between fonts.
class OutlineRecorder : public fonts::OutlineSink {
public:
    // A number for the kind of step, then its coordinates: lineTo(10, 20) adds 2, 10, 20. Two
    // glyphs are equal only if they make the same steps in the same order with exactly the same
    // coordinates.
    std::vector<double> steps;
    void moveTo(double x, double y) override { steps.insert(steps.end(), {1, x, y}); }
    void lineTo(double x, double y) override { steps.insert(steps.end(), {2, x, y}); }
    void quadTo(double cx, double cy, double x, double y) override { steps.insert(steps.end(), {3, cx, cy, x, y}); }
    void cubicTo(double ax, double ay, double bx, double by, double x, double y) override
    {
        steps.insert(steps.end(), {4, ax, ay, bx, by, x, y});
    }
    void close() override { steps.push_back(5); }
};

std::vector<double> outlineOf(const fonts::Face& face, std::uint32_t glyph)
{
    OutlineRecorder recorder;
    face.outline(glyph, recorder);
    return recorder.steps;
}

// The sfnt checksum: the data as 32-bit words, added with wrap-around in unsigned arithmetic.
std::uint32_t checksum(std::string_view data)
{
    std::uint32_t sum = 0;
    std::string padded(data);
    // The last word must be complete, or readU32 would run past the data. 10 bytes get 2 zeros;
    // the outer % 4 gives 8 bytes none instead of 4.
    padded.append((4 - padded.size() % 4) % 4, '\0');
    for (std::size_t i = 0; i < padded.size(); i += 4)
        sum += readU32(padded.data() + i);
    return sum;
}

// Going through UCS-4 gives one glyph per character even for surrogate pairs. Repeated characters
// give repeated ids, so the subsetter also has to cope with duplicates.
std::vector<std::uint32_t> glyphsOf(const fonts::Face& face, const QString& text)
{
    std::vector<std::uint32_t> glyphs;
    for (const char32_t c : text.toUcs4())
        glyphs.push_back(face.glyphIndex(c));
    return glyphs;
}

struct SubsetCase {
    const char* name;
    const char* path;
    int face;
    const char* text;
    std::vector<std::uint32_t> moreGlyphs;    // composites and repeats, by id
    std::vector<std::uint32_t> mustKeep;      // components the closure has to add
};

const SubsetCase kCases[] = {
    // Composite 76 of UMing CN is built from 139 and 192.
    {"UmingCN", kUming, 0, "基金账户对账单 2024-01-31 份额净值 ¥1,234.56", {76, 76, 4509}, {139, 192}},
    {"UmingTW", kUming, 2, "基金帳戶對帳單", {}, {}},
    // Composite 126 of Micro Hei uses 123, 865 and 34597.
    {"MicroHei", kMicroHei, 0, "交易确认 申购 赎回 分红 abcXYZ", {126}, {123, 865, 34597}},
    // DejaVu's accented letters are composites (130: 36 and 5925).
    {"DejaVu", kDejaVu, 0, "Statement éàü ÅÇ", {130}, {36, 5925}},
};

class FontSubsetterTest : public ::testing::TestWithParam<Subsetter> {
protected:
    TempDir dir;
};

TEST_P(FontSubsetterTest, KeepsTheClosureRenumberedWithOutlinesAndAdvancesIntact)
{
    // The cases share the test's directory, so the number keeps their font files apart, from
    // subset0.ttf to subset3.ttf.
    int fileNumber = 0;
    for (const SubsetCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto face = fonts::Face::open(c.path, c.face);
        std::vector<std::uint32_t> glyphs = glyphsOf(*face, QString::fromUtf8(c.text));
        glyphs.insert(glyphs.end(), c.moreGlyphs.begin(), c.moreGlyphs.end());

        // The file data may be a collection, so the face index goes along with it; the subset
        // holds a single font and is opened below as face 0.
        const FontSubset subset = subsetFont(face->fileData(), c.face, glyphs, GetParam());

        // Glyph 0, every glyph asked for and the components, ascending, nothing else.
        std::set<std::uint32_t> expected(glyphs.begin(), glyphs.end());
        expected.insert(0);
        expected.insert(c.mustKeep.begin(), c.mustKeep.end());
        EXPECT_TRUE(std::is_sorted(subset.glyphs.begin(), subset.glyphs.end()));
        for (std::uint32_t g : expected)
            EXPECT_TRUE(std::binary_search(subset.glyphs.begin(), subset.glyphs.end(), g)) << "glyph " << g;
        // An exact size would be too strict, as accented letters in the texts can bring in
        // components that mustKeep doesn't list.
        EXPECT_LT(subset.glyphs.size(), 2 * expected.size()); // some components, not the face

        // FreeType reads the subset, and new glyph i draws as old glyph glyphs[i].
        const std::string path = dir.file("subset" + std::to_string(fileNumber++) + ".ttf");
        writeBytes(path, subset.program);
        const auto reread = fonts::Face::open(path, 0);
        EXPECT_EQ(reread->unitsPerEm(), face->unitsPerEm());
        for (std::uint32_t id = 0; id < subset.glyphs.size(); ++id) {
            const std::uint32_t old = subset.glyphs[id];
            EXPECT_EQ(reread->advance(id), face->advance(old)) << "glyph " << old;
            EXPECT_EQ(outlineOf(*reread, id), outlineOf(*face, old)) << "glyph " << old;
        }
    }
}

TEST_P(FontSubsetterTest, WritesAWellFormedFontWithoutCharacterMapOrLayout)
{
    const auto face = uming();
    const FontSubset subset = subsetFont(face->fileData(), 0, glyphsOf(*face, "对账单"), GetParam());
    const SfntFile font(subset.program, 0);

    EXPECT_EQ(font.sfntVersion(), 0x00010000u);
    std::set<std::string> tags;
    for (int i = 0; i < font.tableCount(); ++i) {
        const std::uint32_t tag = font.tagAt(i);
        const std::string name{char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag)};
        tags.insert(name);
        // The directory's checksum for head is taken with its adjustment field at zero, while the
        // table holds the final value, so a plain sum wouldn't match. The sum over the whole font
        // below covers head.
        if (name != "head") {
            // The directory's checksum is the table's.
            const char* record = subset.program.data() + 12 + 16 * i;
            // The directory starts after a 12-byte header and has 16 bytes per table, with the
            // checksum 4 bytes in: for table 2 the record is at 44 and its checksum at 48.
            EXPECT_EQ(readU32(record + 4), checksum(font.table(tag))) << name;
        }
        if (i > 0) {
            // Strictly less, so a tag that occurs twice fails as well.
            EXPECT_LT(font.tagAt(i - 1), tag) << "directory sorted by tag";
        }
    }
    for (const char* needed : {"head", "hhea", "maxp", "hmtx", "loca", "glyf"})
        EXPECT_TRUE(tags.count(needed)) << needed;
    for (const char* dropped : {"cmap", "GSUB", "GPOS", "name", "EBDT", "EBLC", "vmtx"})
        EXPECT_FALSE(tags.count(dropped)) << dropped;
    EXPECT_EQ(readU16(font.table(tableTag("maxp")).data() + 4), subset.glyphs.size());
    // Offset 34 is the number of full hmtx entries. It may be below the glyph count, because
    // trailing glyphs can share the last advance, but never above it.
    EXPECT_LE(readU16(font.table(tableTag("hhea")).data() + 34), subset.glyphs.size());
    // The whole font sums to the magic number once head's adjustment is in.
    EXPECT_EQ(checksum(subset.program), 0xB1B0AFBAu);
}

TEST_P(FontSubsetterTest, RefusesWhatItCannotSubset)
{
    const auto face = dejaVu();
    const std::string notAFont(4096, 'x');
    // Ids run from 0 to the count less one, which makes the count itself the first id out of
    // range.
    const std::uint32_t glyphCount = readU16(SfntFile(face->fileData(), 0).table(tableTag("maxp")).data() + 4);
    EXPECT_THROW(subsetFont(notAFont, 0, {1}, GetParam()), Error);
    EXPECT_THROW(subsetFont(face->fileData(), 1, {1}, GetParam()), Error); // no second face
    EXPECT_THROW(subsetFont(face->fileData(), 0, {glyphCount}, GetParam()), Error);
    EXPECT_THROW(subsetFont(face->fileData().substr(0, 20000), 0, {36}, GetParam()), Error); // cut short
}

INSTANTIATE_TEST_SUITE_P(Subsetters, FontSubsetterTest, ::testing::Values(Subsetter::Minimal, Subsetter::HarfBuzz),
                         [](const auto& info) { return info.param == Subsetter::Minimal ? "Minimal" : "HarfBuzz"; });

} // namespace
} // namespace mailsheet::pdf

#include "fonts/Font.h"
#include "text/Error.h"

#include <gtest/gtest.h>

#include <set>

using namespace mailsheet;
using namespace mailsheet::fonts;

namespace {

// The stand-ins installed here for the families the layout names.
const QStringList song{"宋体", "SimSun", "AR PL UMing CN"};
const QStringList hei{"微软雅黑", "Microsoft YaHei", "WenQuanYi Micro Hei"};
const QStringList box{"DejaVu Sans Mono", "WenQuanYi Micro Hei", "AR PL UMing CN"};

std::string familyOf(const GlyphRun& run) { return run.face->familyName(); }

} // namespace

TEST(Font, BoldSongCaptionMeasuresEightyPixels)
{
    const Font& font = Font::get(song, 11, true, Metrics::WholePixel);
    EXPECT_EQ(font.primaryFace().familyName(), "AR PL UMing CN");
    EXPECT_TRUE(font.emboldened()); // the family has no bold face
    EXPECT_EQ(font.emPx(), 15);
    EXPECT_EQ(font.width(QStringLiteral("客户名称：")), 80); // 5 × (15 + 1)
    EXPECT_EQ(font.shape(QStringLiteral("客户名称：")).width(), 80);
}

TEST(Font, WidthsFollowTheMetrics)
{
    // Advances in font units: DejaVu Sans Mono 1233/2048 for every glyph,
    // WenQuanYi "A" 1245/2048, ideographs a whole em, UMing Latin half an em.
    struct Case {
        const QStringList* families;
        double pt;
        bool bold;
        Metrics metrics;
        const char16_t* text;
        double px;
    } cases[] = {
        {&song, 11, false, Metrics::WholePixel, u"客户名称：", 75},  // em 14.67 rounds to 15
        {&song, 9, false, Metrics::WholePixel, u"客户名称", 48},      // 12 each
        {&song, 9, true, Metrics::WholePixel, u"AB", 14},             // (6 + 1) each
        {&song, 10, true, Metrics::Linear, u"中文", 2 * 10 * 96 / 72.0}, // no whole pixels, no extra pixel
        {&hei, 10, false, Metrics::WholePixel, u"中文", 26},          // em 13.33 rounds to 13
        {&hei, 9, false, Metrics::WholePixel, u"A中", 7 + 12},        // 7.29 rounds to 7
        {&box, 9.75, false, Metrics::WholePixel, u"AB", 16},          // 7.83 rounds to 8
        {&box, 9.75, true, Metrics::WholePixel, u"AB", 16},           // a real bold face: no extra pixel
        {&box, 9, true, Metrics::WholePixel, u"A中", 7 + 13},         // bold Mono, emboldened WenQuanYi
        {&box, 8.25, false, Metrics::Linear, u"AB中", 2 * 1233 * 11 / 2048.0 + 11},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const Font& font = Font::get(*c.families, c.pt, c.bold, c.metrics);
        EXPECT_NEAR(font.width(text), c.px, 1e-9)
            << c.families->first().toStdString() << " " << c.pt << "pt bold=" << c.bold << " " << text.toStdString();
    }
}

TEST(Font, WholePixelAscentIsTheRoundedWindowsAscent)
{
    // UMing: 917/1024 of the em; WenQuanYi: 1918/2048.
    EXPECT_EQ(Font::get(song, 9, false, Metrics::WholePixel).ascentPx(), 11);  // 10.75
    EXPECT_EQ(Font::get(song, 11, true, Metrics::WholePixel).ascentPx(), 13); // 13.43
    EXPECT_EQ(Font::get(hei, 9, false, Metrics::WholePixel).ascentPx(), 11);   // 11.24
    EXPECT_DOUBLE_EQ(Font::get(song, 9, false, Metrics::Linear).ascentPx(), 917 * 12 / 1024.0);
}

TEST(Font, EachCharacterComesFromTheFirstFamilyThatHasIt)
{
    const Font& font = Font::get(box, 8.25, false, Metrics::Linear);
    const ShapedText shaped = font.shape(QStringLiteral("AB中"));
    ASSERT_EQ(shaped.runs.size(), 2u);
    EXPECT_EQ(familyOf(shaped.runs[0]), "DejaVu Sans Mono");
    EXPECT_EQ(familyOf(shaped.runs[1]), "WenQuanYi Micro Hei");
    EXPECT_EQ(shaped.runs[0].glyphs.size(), 2u);
    EXPECT_EQ(shaped.runs[1].glyphs.size(), 1u);
    double width = 0;
    for (const GlyphRun& run : shaped.runs) {
        EXPECT_EQ(run.emPx, 11);
        EXPECT_FALSE(run.emboldened);
        for (size_t i = 0; i < run.glyphs.size(); ++i) {
            const double expected = run.face->advance(run.glyphs[i]) * 11.0 / run.face->unitsPerEm();
            EXPECT_DOUBLE_EQ(run.advances[i], expected);
            width += expected;
        }
    }
    EXPECT_DOUBLE_EQ(shaped.width(), width);

    // List order wins over a better-looking face: UMing has Latin letters.
    const ShapedText latin = Font::get({"AR PL UMing CN", "DejaVu Sans Mono"}, 9, false, Metrics::WholePixel)
                                 .shape(QStringLiteral("A"));
    ASSERT_EQ(latin.runs.size(), 1u);
    EXPECT_EQ(familyOf(latin.runs[0]), "AR PL UMing CN");

    // A character nobody has is the primary face's missing glyph.
    const ShapedText missing = font.shape(QString(QChar(0xE000)) + QStringLiteral("中"));
    ASSERT_EQ(missing.runs.size(), 2u);
    EXPECT_EQ(familyOf(missing.runs[0]), "DejaVu Sans Mono");
    EXPECT_EQ(missing.runs[0].glyphs, std::vector<std::uint32_t>{0});
}

TEST(Font, ClustersCoverTheWholeText)
{
    // A + combining acute, an ideograph, a character outside the BMP (only
    // DejaVu Sans has it), a Latin letter: four faces' worth of runs.
    const QString text = QString::fromUtf16(u"A\u0301中\U0001F600x");
    const Font& font = Font::get({"DejaVu Sans Mono", "WenQuanYi Micro Hei", "DejaVu Sans"}, 9, false,
                                 Metrics::WholePixel);
    const ShapedText shaped = font.shape(text);
    EXPECT_EQ(shaped.text, text);

    std::vector<std::string> families;
    std::vector<int> clusters;
    for (const GlyphRun& run : shaped.runs) {
        families.push_back(familyOf(run));
        ASSERT_EQ(run.glyphs.size(), run.advances.size());
        ASSERT_EQ(run.glyphs.size(), run.clusters.size());
        for (size_t i = 0; i < run.glyphs.size(); ++i) {
            EXPECT_NE(run.glyphs[i], 0u);
            clusters.push_back(run.clusters[i]);
        }
    }
    EXPECT_EQ(families, (std::vector<std::string>{"DejaVu Sans Mono", "WenQuanYi Micro Hei", "DejaVu Sans",
                                                  "DejaVu Sans Mono"}));
    EXPECT_TRUE(std::is_sorted(clusters.begin(), clusters.end()));
    // The mark joins its letter and the surrogate pair is one character.
    EXPECT_EQ(std::set<int>(clusters.begin(), clusters.end()), (std::set<int>{0, 2, 3, 5}));
}

// A text's shape is kept from its second shaping on: made afresh or kept,
// every text gets its own shape, asked in any order.
TEST(Font, EachTextGetsItsOwnShapeWhetherKeptOrNot)
{
    const Font& font = Font::get(song, 9, false, Metrics::WholePixel);
    struct Case {
        QString text;
        double px; // UMing Latin half an em, ideographs a whole em, of 12 px
    } cases[] = {{"98765.43", 48}, {"账户余额", 48}, {"98765.4", 42}, {"Z", 6}};
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            EXPECT_EQ(font.width(c.text), c.px) << c.text.toStdString() << " round " << round;
            const ShapedText shaped = font.shape(c.text);
            EXPECT_EQ(shaped.text, c.text);
            EXPECT_EQ(shaped.width(), c.px) << c.text.toStdString() << " round " << round;
        }
    }
}

// A font is found again by its family list's storage, which a changed list
// no longer shares: it gets the font of its new families.
TEST(Font, ListChangedAfterUseGetsItsNewFamilies)
{
    QStringList families{"AR PL UMing CN"};
    EXPECT_EQ(Font::get(families, 9, false, Metrics::WholePixel).primaryFace().familyName(), "AR PL UMing CN");
    families[0] = "DejaVu Sans Mono";
    EXPECT_EQ(Font::get(families, 9, false, Metrics::WholePixel).primaryFace().familyName(), "DejaVu Sans Mono");
    families.prepend("WenQuanYi Micro Hei");
    EXPECT_EQ(Font::get(families, 9, false, Metrics::WholePixel).primaryFace().familyName(), "WenQuanYi Micro Hei");
}

TEST(Font, ResolvesOnlyInstalledFamilies)
{
    EXPECT_EQ(Font::get({"ar pl uming cn"}, 9, false, Metrics::WholePixel).primaryFace().familyName(),
              "AR PL UMing CN");
    EXPECT_EQ(&Font::get(song, 9, false, Metrics::WholePixel), &Font::get(song, 9, false, Metrics::WholePixel));

    // Bold takes the family's bold face when it has one.
    const Font& mono = Font::get(box, 9, true, Metrics::WholePixel);
    EXPECT_TRUE(mono.primaryFace().isBold());
    EXPECT_FALSE(mono.emboldened());

    const QStringList absent[] = {
        {"Nowhere Sans", "No Such Serif"},
        {"SimSun"}, // fontconfig offers a substitute, which is not SimSun
    };
    for (const QStringList& families : absent) {
        try {
            Font::get(families, 9, false, Metrics::WholePixel);
            ADD_FAILURE() << families.join(", ").toStdString() << " resolved";
        } catch (const Error& e) {
            // The first family, as the caller named it: which package provides
            // it is the caller's knowledge, added where the error is shown.
            EXPECT_EQ(std::string(e.what()), "No font for \"" + families.first().toStdString() + "\" is installed");
        }
    }
}

/*
 * Checks how text_line reduces a text to one printed line: firstLine against a box width,
 * wholeLine with no box at all. The table cases measure their box from a string in the same font,
 * so they say what fits without naming a pixel width. Both tests compare the line's text and its
 * cut flag, then pass the line to expectGlyphsOf, which holds its glyph runs against that text.
 */
#include "engine/EngineTestFonts.h"
#include "engine/TextLine.h"
#include "support/TextWidth.h"

#include <gtest/gtest.h>

namespace mailsheet::test {
namespace {

using namespace Qt::StringLiterals;

// One text, its box and the line that should come out. In breaks_after_space the box holds "alpha
// beta ga", so the line falls back to the break after "beta", drops the space there and sets cut
// because "gamma" is left out.
struct FirstLineCase {
    const char* name;
    QString text;
    QString boxFits; // the box is exactly as wide as this string
    QString expected;
    bool cut; // the line leaves out more than spaces and line breaks
};

// The line break cases get a box wider than "alpha", so that the break and not the width ends the
// line.
const FirstLineCase kCases[] = {
    {"whole_text_fits", u"alpha beta"_s, u"alpha beta"_s, u"alpha beta"_s, false},
    {"breaks_after_space", u"alpha beta gamma"_s, u"alpha beta ga"_s, u"alpha beta"_s, true},
    {"breaks_after_hyphen", u"alpha-beta-gamma"_s, u"alpha-beta-ga"_s, u"alpha-beta-"_s, true},
    {"crlf_ends_line", u"alpha\r\nbeta"_s, u"alpha beta gamma"_s, u"alpha"_s, true},
    {"lf_ends_line", u"alpha\nbeta"_s, u"alpha beta gamma"_s, u"alpha"_s, true},
    {"long_word_is_cut", u"alphabetagamma"_s, u"alphabeta"_s, u"alphabeta"_s, true},
    {"long_second_word_moves_down", u"ab alphabetagamma"_s, u"ab alpha"_s, u"ab"_s, true},
    {"chinese_has_no_break_and_is_cut", u"对账单标题对账单标题"_s, u"对账单标"_s, u"对账单标"_s, true},
    {"surrogate_pairs_stay_whole", u"𠀀𠀁𠀂𠀃"_s, u"𠀀𠀁"_s, u"𠀀𠀁"_s, true},
    {"nothing_fits", u"对账单"_s, u""_s, u""_s, true},
    {"trailing_spaces_are_no_loss", u"alpha   "_s, u"alpha"_s, u"alpha"_s, false},
    {"final_line_break_is_no_loss", u"alpha\r\n"_s, u"alpha beta"_s, u"alpha"_s, false},
};

void PrintTo(const FirstLineCase& c, std::ostream* os) { *os << c.name; }

// The line's glyphs are those of its own text: as wide as the text measures,
// each standing for a character inside the line.
void expectGlyphsOf(const text_line::Line& line, const fonts::Font& font)
{
    EXPECT_EQ(line.widthPx, font.width(line.text));
    EXPECT_EQ(runsWidthPx(line.runs), line.widthPx);
    for (const fonts::GlyphRun& run : line.runs) {
        // Advances and clusters run parallel to the glyphs. A failed ASSERT leaves only this
        // helper; the calling test goes on.
        ASSERT_EQ(run.advances.size(), run.glyphs.size());
        ASSERT_EQ(run.clusters.size(), run.glyphs.size());
        for (const int cluster : run.clusters)
            EXPECT_LT(cluster, line.text.size());
    }
}

class FirstLine : public ::testing::TestWithParam<FirstLineCase> {};

TEST_P(FirstLine, EndsAtTheLastBreakThatFits)
{
    const FirstLineCase& c = GetParam();
    const fonts::Font& font = layoutFont(songti());
    const double box = font.width(c.boxFits);
    const text_line::Line line = text_line::firstLine(c.text, font, box);
    EXPECT_EQ(line.text, c.expected);
    EXPECT_EQ(line.cut, c.cut);
    expectGlyphsOf(line, font);
    // A box exactly as wide as the line holds it; a pixel less does not.
    if (c.boxFits == c.expected && !c.expected.isEmpty()) {
        EXPECT_NE(text_line::firstLine(c.text, font, box - 1).text, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstLine, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// wholeLine takes no width, so the address of 112 characters must come back complete. Text after a
// line break sets cut, while a break at the very end or an empty text does not.
TEST(WholeLine, KeepsEverythingUpToTheFirstLineBreak)
{
    const fonts::Font& font = layoutFont(songti());
    const QString longText = u"广东省深圳市福田区深南大道一千号国际金融中心大厦五十八楼"_s.repeated(4);
    struct Case {
        QString text, expected;
        bool cut;
    };
    for (const auto& [text, expected, cut] : {Case{longText, longText, false}, Case{u"alpha\r\nbeta"_s, u"alpha"_s, true},
                                              Case{u"alpha\r\n"_s, u"alpha"_s, false}, Case{u""_s, u""_s, false}}) {
        const text_line::Line line = text_line::wholeLine(text, font);
        EXPECT_EQ(line.text, expected);
        EXPECT_EQ(line.cut, cut) << text.toStdString();
        expectGlyphsOf(line, font);
    }
}

} // namespace
} // namespace mailsheet::test

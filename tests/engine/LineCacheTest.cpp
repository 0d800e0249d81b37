#include "engine/EngineTestFonts.h"
#include "engine/LineCache.h"
#include "text/Cp936.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mailsheet::test {
namespace {

using namespace Qt::StringLiterals;

struct Ask {
    const fonts::Font* font;
    int widthPx;
    std::string bytes;
};

text_line::Line madeAfresh(const Ask& ask)
{
    const QString text = cp936::toUnicode(ask.bytes);
    return ask.widthPx == LineCache::kWholeLine ? text_line::wholeLine(text, *ask.font)
                                                : text_line::firstLine(text, *ask.font, ask.widthPx);
}

void expectSameLine(const text_line::Line& got, const text_line::Line& expected)
{
    EXPECT_EQ(got.text, expected.text);
    EXPECT_EQ(got.widthPx, expected.widthPx);
    ASSERT_EQ(got.runs.size(), expected.runs.size());
    for (std::size_t r = 0; r < got.runs.size(); ++r) {
        EXPECT_EQ(got.runs[r].face, expected.runs[r].face);
        EXPECT_EQ(got.runs[r].emPx, expected.runs[r].emPx);
        EXPECT_EQ(got.runs[r].glyphs, expected.runs[r].glyphs);
        EXPECT_EQ(got.runs[r].advances, expected.runs[r].advances);
        EXPECT_EQ(got.runs[r].clusters, expected.runs[r].clusters);
    }
}

// The same bytes asked in another font, at another width or whole get their
// own line, never one kept for another ask: each line is the one text_line
// makes afresh, in a cache small enough to be emptied while it is asked.
TEST(LineCache, EachFontWidthAndTextHasItsOwnLine)
{
    const fonts::Font& small = layoutFont(songti(9));
    const fonts::Font& large = layoutFont(songti(12));
    const std::string title = cp936::fromUnicode(u"对账期内交易流水表"_s);
    const std::string words = "alpha beta gamma";
    const std::vector<Ask> asks = {
        {&small, 60, title}, {&small, 40, title},  {&large, 60, title},  {&small, LineCache::kWholeLine, title},
        {&small, 90, words}, {&small, 50, words},  {&large, 90, words},  {&large, LineCache::kWholeLine, words},
        {&small, 60, title + "x"}, {&small, 60, ""},
    };
    // Asks of the same bytes differ in their lines, or the test could not
    // tell one ask's line from another's.
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_NE(madeAfresh(asks[i]).widthPx, madeAfresh(asks[i - 1]).widthPx) << "ask " << i;
        EXPECT_NE(madeAfresh(asks[i + 4]).widthPx, madeAfresh(asks[i + 3]).widthPx) << "ask " << i + 4;
    }

    LineCache cache(3);
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < asks.size(); ++i) {
            SCOPED_TRACE("round " + std::to_string(round) + ", ask " + std::to_string(i));
            expectSameLine(cache.line(*asks[i].font, asks[i].widthPx, asks[i].bytes), madeAfresh(asks[i]));
            EXPECT_LE(cache.size(), 3u);
        }
    }
}

// A value printed once is not kept; printed again, it is.
TEST(LineCache, KeepsALineFromItsSecondAsk)
{
    const fonts::Font& font = layoutFont(songti());
    LineCache cache;
    const std::string amount = "140266.10";
    const text_line::Line first = cache.line(font, 100, amount);
    EXPECT_EQ(cache.size(), 0u);
    expectSameLine(cache.line(font, 100, amount), first);
    EXPECT_EQ(cache.size(), 1u);
    expectSameLine(cache.line(font, 100, amount), first);
    EXPECT_EQ(cache.size(), 1u);
}

} // namespace
} // namespace mailsheet::test

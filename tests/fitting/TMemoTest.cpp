#include "boxes/TMemo.h"

#include "fitting/FittingFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

namespace mailsheet {
namespace {

using namespace fitting_test;

struct Layout {
    int count;
    const char* line1;
    const char* line2;
};

// Expected layouts in the four cells, in kCells order (124, 128, 74, 77 px).
// With the installed faces a Chinese glyph is 11 px wide in the box font and
// a digit 6.62 px, so the text areas of 101, 105, 51 and 54 px hold 9, 9, 4
// and 4 Chinese characters and 15, 15, 7 and 8 digits.
struct MemoCase {
    const char* name;
    const char* value;
    std::array<Layout, 4> layouts;
};

void PrintTo(const MemoCase& c, std::ostream* os) { *os << c.name; }

const MemoCase kMemoCases[] = {
    {"Short", "华夏基金",
     {{{1, "华夏基金", ""}, {1, "华夏基金", ""}, {1, "华夏基金", ""}, {1, "华夏基金", ""}}}},
    // "互联网50交易型开" is 90.2 px: one more character makes 101.2 px, too
    // wide for 101 px but not for 105 px.
    {"LongChineseFundName", "易方达中证海外中国互联网50交易型开放式指数证券投资基金联接基金",
     {{{4, "易方达中证海外中国", "互联网50交易型开"},
       {4, "易方达中证海外中国", "互联网50交易型开放"},
       {8, "易方达中", "证海外中"},
       {8, "易方达中", "证海外中"}}}},
    {"LongAsciiWord", "12345678901234567890",
     {{{2, "123456789012345", "67890"},
       {2, "123456789012345", "67890"},
       {3, "1234567", "8901234"},
       {3, "12345678", "90123456"}}}},
    // Fits 105 px, not 101 px, where "A" goes to line 2. In the
    // agency boxes "易ETF联" is 42 px, 53 px with "接".
    {"OneLineAt128TwoAt124", "华安黄金易ETF联接A",
     {{{2, "华安黄金易ETF联接", "A"},
       {1, "华安黄金易ETF联接A", ""},
       {3, "华安黄金", "易ETF联"},
       {3, "华安黄金", "易ETF联接"}}}},
    {"ThreeLines", "华宝标普石油天然气上游股票型证券投资基金",
     {{{3, "华宝标普石油天然气", "上游股票型证券投资"},
       {3, "华宝标普石油天然气", "上游股票型证券投资"},
       {5, "华宝标普", "石油天然"},
       {5, "华宝标普", "石油天然"}}}},
};

bool isLead(const std::string& s, std::size_t i)
{
    return i < s.size() && cp936::isLeadByte(static_cast<unsigned char>(s[i]));
}

bool endsWithDoubleByte(const std::string& line)
{
    std::size_t i = 0;
    bool last = false;
    for (; i < line.size(); i += last ? 2 : 1)
        last = isLead(line, i);
    return last;
}

// What would have to join line 1 for its break to come later. A word split
// for lack of a break: one more character. Otherwise a double-byte character,
// or a run of single-byte characters up to the next space or double-byte one.
std::string nextPiece(const std::string& line1, const std::string& line2)
{
    const bool atBreak = line1.back() == ' ' || endsWithDoubleByte(line1) || isLead(line2, 0);
    if (isLead(line2, 0))
        return line2.substr(0, 2);
    std::size_t end = 1;
    while (atBreak && end < line2.size() && line2[end] != ' ' && !isLead(line2, end))
        ++end;
    return line2.substr(0, end);
}

std::string withoutTrailingSpaces(std::string line)
{
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

class MemoLayout : public ::testing::TestWithParam<MemoCase> {};

TEST_P(MemoLayout, WrapsAsExpectedInEachCell)
{
    const MemoCase& c = GetParam();
    const std::string value = gbk(c.value);
    TMemo memo("mmo1", 124);
    for (std::size_t i = 0; i < std::size(kCells); ++i) {
        const Cell& cell = kCells[i];
        const Layout& expected = c.layouts[i];
        SCOPED_TRACE(cell.name);
        memo.setWidth(cell.boxPx);
        memo.clear();
        memo.add(value);

        ASSERT_EQ(memo.count(), expected.count);
        EXPECT_EQ(utf8(memo.line(0)), expected.line1);
        EXPECT_EQ(utf8(memo.line(1)), expected.line2);

        std::string joined;
        for (int n = 0; n < memo.count(); ++n) {
            const std::string line = memo.line(n);
            joined += line;
            EXPECT_LE(boxWidthPx(withoutTrailingSpaces(line)), cell.areaPx) << utf8(line);
        }
        EXPECT_EQ(joined, value);
        EXPECT_EQ(memo.line(memo.count()), "");
        if (memo.count() >= 2) {
            const std::string longer = memo.line(0) + nextPiece(memo.line(0), memo.line(1));
            EXPECT_GT(boxWidthPx(longer), cell.areaPx) << "line 1 could have held " << utf8(longer);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MemoLayout, ::testing::ValuesIn(kMemoCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemoLines, EmptyBoxEmptyValueAndReadsPastTheEnd)
{
    TMemo memo("Memo1", 77);
    EXPECT_EQ(memo.count(), 0);
    EXPECT_EQ(memo.line(0), "");

    // An empty value leaves one line break: one empty line, the empty line
    // after the break not counted.
    memo.add("");
    EXPECT_EQ(memo.count(), 1);
    EXPECT_EQ(memo.line(0), "");

    memo.clear();
    memo.add(gbk("直销柜台"));
    EXPECT_EQ(memo.count(), 1);
    EXPECT_EQ(memo.line(-1), "");
    EXPECT_EQ(memo.line(1), "");
}

TEST(MemoLines, EachAddedValueStartsItsOwnLines)
{
    TMemo memo("Memo1", 77);
    memo.add(gbk("中国工商银行"));
    memo.add(gbk("直销柜台"));
    EXPECT_EQ(memo.count(), 3);
    EXPECT_EQ(utf8(memo.line(0)), "中国工商");
    EXPECT_EQ(utf8(memo.line(1)), "银行");
    EXPECT_EQ(utf8(memo.line(2)), "直销柜台");
}

TEST(MemoLines, NewWidthWrapsTheHeldTextAgain)
{
    TMemo memo("mmo1", 128);
    memo.add(gbk("华安黄金易ETF联接A"));
    EXPECT_EQ(memo.count(), 1);
    memo.setWidth(124);
    EXPECT_EQ(memo.width(), 124);
    EXPECT_EQ(memo.count(), 2);
}

} // namespace
} // namespace mailsheet

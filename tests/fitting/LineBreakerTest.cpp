#include "text/LineBreaker.h"

#include "fitting/FittingFixture.h"
#include "text/Cp936.h"

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace mailsheet {
namespace {

using fitting_test::gbk;

// Fixed-pitch fixture: one unit per single-byte character, two per
// double-byte character (as a Chinese glyph is twice as wide as a Latin one).
double unitWidth(std::string_view bytes)
{
    double width = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const bool lead = cp936::isLeadByte(static_cast<unsigned char>(bytes[i]));
        width += lead ? 2 : 1;
        i += lead ? 1 : 0;
    }
    return width;
}

struct BreakCase {
    const char* name;
    const char* value; // UTF-8; converted to code page 936
    double width;
    std::vector<const char*> lines;
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

const BreakCase kCases[] = {
    {"Short", "abc", 10, {"abc"}},
    {"ExactlyFitting", "abcde", 5, {"abcde"}},
    {"OneCharacterTooLong", "abcdef", 5, {"abcde", "f"}},
    {"LongWordSplitAtWidth", "abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
    {"BreakAfterLastFittingSpace", "ab cd efgh", 8, {"ab cd ", "efgh"}},
    {"SpaceAtEdgeStaysOnLine", "ab cd ef", 6, {"ab cd ", "ef"}},
    {"SpaceBeyondWidthHangs", "abcde fg", 5, {"abcde ", "fg"}},
    {"RunOfSpacesHangs", "ab   cd", 4, {"ab   ", "cd"}},
    {"RunOfSpacesFitsThenBreak", "ab   cdefgh", 6, {"ab   ", "cdefgh"}},
    {"TrailingSpacesMakeNoLine", "abcde   ", 5, {"abcde   "}},
    {"ThreeLines", "abc def ghi", 4, {"abc ", "def ", "ghi"}},
    {"ChineseBreaksAnywhere", "中文字符测试", 5, {"中文", "字符", "测试"}},
    {"ChineseExactlyFitting", "中文字", 6, {"中文字"}},
    {"DoubleByteNeverSplit", "a中文", 2, {"a", "中", "文"}},
    {"BreakBeforeChinese", "ab中文cd", 5, {"ab中", "文cd"}},
    {"AsciiWordAfterChineseMovesDown", "中文abcdef", 6, {"中文", "abcdef"}},
    {"AsciiWordBeforeChineseMovesDown", "abcd中文", 5, {"abcd", "中文"}},
    {"NarrowerThanOneCharacter", "中a", 1, {"中", "a"}},
    {"FundName", "易方达中证海外50ETF联接", 10,
     {"易方达中证", "海外50ETF", "联接"}},
    {"Empty", "", 5, {""}},
};

class BreakIntoLines : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakIntoLines, GivesTheExpectedLines)
{
    const BreakCase& c = GetParam();
    std::vector<std::string> expected;
    for (const char* line : c.lines)
        expected.push_back(gbk(line));
    EXPECT_EQ(breakIntoLines(gbk(c.value), c.width, unitWidth), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BreakIntoLines, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BreakIntoLinesReadBack, LongLineReadsBackAsAtMost4096BytesOfWholeCharacters)
{
    const std::string ascii(5000, 'a');
    EXPECT_EQ(breakIntoLines(ascii, 1e6, unitWidth), std::vector{std::string(4096, 'a')});

    // 1 + 2 * 2500 bytes: byte 4096 would be the lead byte of a character.
    std::string mixed = "a";
    for (int i = 0; i < 2500; ++i)
        mixed += gbk("中");
    const auto lines = breakIntoLines(mixed, 1e6, unitWidth);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], mixed.substr(0, 4095));
}

// A second formulation of the rules to check the breaker against: a line ends
// at the furthest break (after a run of spaces, beside a double-byte
// character, or at the end) whose text without its trailing spaces fits;
// with no such break, at the longest fitting run of at least one character,
// with any spaces after it hanging.
class Reference {
public:
    explicit Reference(const std::string& value)
    {
        for (std::size_t i = 0; i < value.size();) {
            const bool lead = cp936::isLeadByte(static_cast<unsigned char>(value[i]))
                && i + 1 < value.size();
            chars_.push_back(value.substr(i, lead ? 2 : 1));
            i += chars_.back().size();
        }
    }

    std::vector<std::string> lines(double areaWidth) const
    {
        std::vector<std::string> result;
        for (std::size_t from = 0; from < chars_.size();) {
            const std::size_t end = lineEnd(from, areaWidth);
            result.push_back(join(from, end));
            from = end;
        }
        if (result.empty())
            result.emplace_back();
        return result;
    }

private:
    bool space(std::size_t c) const { return chars_[c] == " "; }
    bool wide(std::size_t c) const { return chars_[c].size() == 2; }

    bool isBreak(std::size_t e) const
    {
        if (e == chars_.size())
            return true;
        if (space(e))
            return false;
        return space(e - 1) || wide(e - 1) || wide(e);
    }

    std::string join(std::size_t from, std::size_t to) const
    {
        return std::accumulate(chars_.begin() + from, chars_.begin() + to, std::string());
    }

    // The fixture's widths add up, so a line's width is the sum over its characters.
    double width(std::size_t from, std::size_t to, bool dropTrailingSpaces) const
    {
        while (dropTrailingSpaces && to > from && space(to - 1))
            --to;
        double sum = 0;
        for (std::size_t c = from; c < to; ++c)
            sum += wide(c) ? 2 : 1;
        return sum;
    }

    std::size_t lineEnd(std::size_t from, double areaWidth) const
    {
        for (std::size_t e = chars_.size(); e > from; --e) {
            if (isBreak(e) && width(from, e, true) <= areaWidth)
                return e;
        }
        std::size_t e = from + 1;
        while (e < chars_.size() && width(from, e + 1, false) <= areaWidth)
            ++e;
        while (e < chars_.size() && space(e))
            ++e;
        return e;
    }

    std::vector<std::string> chars_;
};

// Every string of up to 6 characters over a small alphabet, at every width
// from 1 to 8: the breaker agrees with the reference, loses no byte, and no
// line but the first begins with a space.
TEST(BreakIntoLinesAgainstReference, AllShortMixedValues)
{
    const std::vector<std::string> alphabet = {"a", "b", " ", gbk("中"), gbk("文")};
    std::vector<std::string> values = {""};
    for (std::size_t shortest = 0, length = 1; length <= 6; ++length) {
        const std::size_t longest = values.size();
        for (std::size_t i = shortest; i < longest; ++i)
            for (const std::string& c : alphabet)
                values.push_back(values[i] + c);
        shortest = longest;
    }
    for (const std::string& value : values) {
        const Reference reference(value);
        for (double width = 1; width <= 8; ++width) {
            const auto lines = breakIntoLines(value, width, unitWidth);
            const auto where = [&] {
                return cp936::toUnicode(value).toStdString() + " at width " + std::to_string(width);
            };
            ASSERT_EQ(lines, reference.lines(width)) << where();
            ASSERT_EQ(std::accumulate(lines.begin(), lines.end(), std::string()), value) << where();
            for (std::size_t i = 1; i < lines.size(); ++i)
                ASSERT_NE(lines[i].front(), ' ') << where();
        }
    }
    EXPECT_EQ(values.size(), 1u + 5 + 25 + 125 + 625 + 3125 + 15625);
}

} // namespace
} // namespace mailsheet

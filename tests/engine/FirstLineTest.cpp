#include "engine/EngineTestFonts.h"
#include "engine/TextLine.h"
#include "engine/TextMeasure.h"

#include <gtest/gtest.h>

namespace mailsheet::test {
namespace {

using namespace Qt::StringLiterals;

struct FirstLineCase {
    const char* name;
    QString text;
    QString boxFits; // the box is exactly as wide as this string
    QString expected;
};

const FirstLineCase kCases[] = {
    {"whole_text_fits", u"alpha beta"_s, u"alpha beta"_s, u"alpha beta"_s},
    {"breaks_after_space", u"alpha beta gamma"_s, u"alpha beta ga"_s, u"alpha beta"_s},
    {"breaks_after_hyphen", u"alpha-beta-gamma"_s, u"alpha-beta-ga"_s, u"alpha-beta-"_s},
    {"crlf_ends_line", u"alpha\r\nbeta"_s, u"alpha beta gamma"_s, u"alpha"_s},
    {"lf_ends_line", u"alpha\nbeta"_s, u"alpha beta gamma"_s, u"alpha"_s},
    {"long_word_is_cut", u"alphabetagamma"_s, u"alphabeta"_s, u"alphabeta"_s},
    {"long_second_word_moves_down", u"ab alphabetagamma"_s, u"ab alpha"_s, u"ab"_s},
    {"chinese_has_no_break_and_is_cut", u"对账单标题对账单标题"_s, u"对账单标"_s, u"对账单标"_s},
    {"surrogate_pairs_stay_whole", u"𠀀𠀁𠀂𠀃"_s, u"𠀀𠀁"_s, u"𠀀𠀁"_s},
    {"nothing_fits", u"对账单"_s, u""_s, u""_s},
};

void PrintTo(const FirstLineCase& c, std::ostream* os) { *os << c.name; }

class FirstLine : public ::testing::TestWithParam<FirstLineCase> {};

TEST_P(FirstLine, EndsAtTheLastBreakThatFits)
{
    const FirstLineCase& c = GetParam();
    const QFont font = text_measure::referenceFont(songti());
    const double box = text_measure::widthMm(font, c.boxFits);
    EXPECT_EQ(text_line::firstLine(c.text, font, box), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstLine, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mailsheet::test

#include "text/Cp936.h"

#include <gtest/gtest.h>

#include <string>

namespace mailsheet::cp936 {
namespace {

using namespace std::string_literals;

TEST(Cp936Trimmed, RemovesBytesUpTo32AtBothEndsOnly)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n \x1F", ""},
        {" \t\r\na b\x01 ", "a b"},
        {"\0x\0"s, "x"},
        {"!x!", "!x!"},
        // The full-width blank is two bytes above 32: not trimmed.
        {"\xA1\xA1x\xA1\xA1", "\xA1\xA1x\xA1\xA1"},
        {" \xD6\xD0 ", "\xD6\xD0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trimmed(c.in), c.out) << "input size " << c.in.size();
}

TEST(Cp936ToUnicode, ConvertsAndReplacesRefusedBytesOneByOne)
{
    struct Case {
        const char* name;
        std::string bytes;
        QString text;
    };
    const Case cases[] = {
        {"ascii", "ABC 123", u"ABC 123"_qs},
        {"chinese", "\xB6\xD4\xD5\xCB\xB5\xA5", u"对账单"_qs},
        {"mixed", "A\xD6\xD0" "B\xCE\xC4", u"A中B文"_qs},
        {"euro", "\x80", u"€"_qs},
        {"invalid single byte", "a\xFF" "b", u"a\uFFFDb"_qs},
        {"invalid trail, next byte kept", "\x81\x0A" "x", u"\uFFFD\nx"_qs},
        {"invalid trail 0x7F", "\x81\x7F", u"\uFFFD\x7F"_qs},
        {"cut at end", "\xD6\xD0\xD6", u"中\uFFFD"_qs},
        {"lone lead byte", "\xD6", u"\uFFFD"_qs},
        {"two bad bytes", "\xFF\xFF", u"\uFFFD\uFFFD"_qs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toUnicode(c.bytes), c.text) << c.name;
}

TEST(Cp936FromUnicode, ConvertsAndMarksUnmappableWithQuestionMark)
{
    struct Case {
        const char* name;
        QString text;
        std::string bytes;
    };
    const Case cases[] = {
        {"chinese", u"中文A"_qs, "\xD6\xD0\xCE\xC4" "A"},
        {"euro", u"€"_qs, "\x80"},
        {"thai", u"a\u0E01b"_qs, "a?b"},
        {"outside the basic plane", u"x\U0001F600y"_qs, "x?y"},
        {"empty", QString(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fromUnicode(c.text), c.bytes) << c.name;
}

TEST(Cp936, RoundTripKeepsChineseText)
{
    const QString text = u"单封打印：对账期内余额表"_qs;
    EXPECT_EQ(toUnicode(fromUnicode(text)), text);
}

} // namespace
} // namespace mailsheet::cp936

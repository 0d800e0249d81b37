/*
 * Checks trimmed, toUnicode and fromUnicode against tables of short cases with results written out
 * by hand. toUnicode is then compared with iconv over a large set of byte strings, where
 * convertedBySystem supplies the expected text. A round trip through both directions closes the
 * set.
 */
#include "text/Cp936.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <iconv.h>

#include <cerrno>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace mailsheet::cp936 {
namespace {

using namespace std::string_literals;

TEST(Cp936Trimmed, RemovesBytesUpTo32AtBothEndsOnly)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // The s suffix keeps the zero bytes: built from a plain literal, the string would end at the
    // first one and be empty.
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
    // Some literals are split because a hex escape takes in every hex digit that follows, so a B
    // right after \xD0 would become part of it. In the bad pair 81 0A only the lead byte is
    // replaced; 0A is then read afresh as a newline.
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
    // U+1F600 takes two UTF-16 units in the QString but must give a single question mark.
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

// The system converter over the whole text, one U+FFFD for each byte it
// refuses: what toUnicode is defined to give.
QString convertedBySystem(std::string_view bytes)
{
    const iconv_t cd = iconv_open("UTF-8", "CP936");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string utf8;
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    // Each round converts what fits into the buffer. E2BIG only means that the buffer is full, and
    // the next round goes on from where in stands.
    while (inLeft > 0) {
        char buffer[64];
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        // Saved at once, since append may allocate and change errno.
        const int err = errno;
        utf8.append(buffer, sizeof buffer - outLeft);
        // Covers both an invalid sequence and one cut off at the end. In D6 D0 D6 the pair
        // converts and is appended first, then the last byte is refused and becomes one U+FFFD.
        // Stepping over just one byte lets the next one start a new character.
        if (rc == static_cast<std::size_t>(-1) && err != E2BIG) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            utf8 += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// toUnicode decodes from what it learnt of each byte and byte pair: every
// text of one and two bytes, a pair behind every kind of byte and random
// texts read exactly as the converter reads them.
TEST(Cp936ToUnicode, AgreesWithTheSystemConverter)
{
    std::vector<std::string> texts;
    // 256 single bytes and 65,536 pairs.
    for (int a = 0; a < 256; ++a) {
        texts.push_back(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b)
            texts.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    // The valid pair D6 D0 at the end shows whether decoding is still in step: taking one byte too
    // many or too few before it would garble it.
    for (const char lead : {'\x81', '\xD6', '\xFE', '\x80', '\xFF', 'A'})
        for (int b = 0; b < 256; ++b)
            texts.push_back({lead, static_cast<char>(b), '\xD6', '\xD0'});
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 rng(936);
    const char common[] = {'A', ' ', '\x80', '\x81', '\xA1', '\xB0', '\xD6', '\xD0', '\xFE', '\xFF', '\x40', '\x7F'};
    for (int n = 0; n < 20000; ++n) {
        std::string text(1 + rng() % 9, '\0');
        // About half the bytes come from the short list, which makes lead bytes, valid pairs and
        // broken ones meet more often than evenly spread bytes would.
        for (char& c : text)
            c = rng() % 2 ? common[rng() % sizeof common] : static_cast<char>(rng() % 256);
        texts.push_back(text);
    }
    int differing = 0;
    for (const std::string& text : texts) {
        // Every difference is counted, but only the first five are printed.
        if (toUnicode(text) != convertedBySystem(text) && ++differing <= 5)
            ADD_FAILURE() << "bytes " << QByteArray::fromStdString(text).toHex(' ').toStdString();
    }
    EXPECT_EQ(differing, 0);
}

TEST(Cp936, RoundTripKeepsChineseText)
{
    // Each character here must exist in CP936, as an unmappable one would come back as a question
    // mark.
    const QString text = u"单封打印：对账期内余额表"_qs;
    EXPECT_EQ(toUnicode(fromUnicode(text)), text);
}

} // namespace
} // namespace mailsheet::cp936

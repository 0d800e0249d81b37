/*
 * Pins the exact characters ByteWriter puts out for numbers, character codes and byte strings.
 */
#include "pdf/ByteWriter.h"

#include <gtest/gtest.h>

namespace mailsheet::pdf {
namespace {

TEST(ByteWriterTest, WritesNumbersTheShortWayPdfReadersExpect)
{
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // Trailing zeros go after rounding: 841.8897638 to 3 places is 841.890, written 841.89. A
    // negative value that rounds to zero loses its sign too.
    const Case cases[] = {
        {0, 4, "0"},          {12, 4, "12"},           {0.5, 4, "0.5"},         {-0.25, 4, "-0.25"},
        {595.2755905, 3, "595.276"}, {841.8897638, 3, "841.89"}, {2.834645669, 9, "2.834645669"},
        {-0.00004, 4, "0"},   {0.00005, 4, "0.0001"},  {1.0 / 255, 3, "0.004"}, {1e300, 4, "0"},
        {-123456.78901, 4, "-123456.789"},
    };
    for (const Case& c : cases) {
        ByteWriter out;
        out.number(c.value, c.decimals);
        EXPECT_EQ(out.bytes(), c.text) << c.value;
    }
}

TEST(ByteWriterTest, WritesCharacterCodesAndBytesAsHex)
{
    ByteWriter out;
    out.hex4(0x4E2D).hex4(7) << ' ';
    // The length is given because the first byte is NUL, which would end a plain C string.
    out.hexBytes(std::string_view("\x00\xff\x1a", 3));
    EXPECT_EQ(out.bytes(), "4E2D0007 00FF1A");
}

} // namespace
} // namespace mailsheet::pdf

/*
 * Runs short sequences of ContentStream calls and compares the collected bytes with the exact PDF
 * operators expected. Each table row pairs a lambda with its bytes, and the one parameterised test
 * gives every row a fresh stream, so no row depends on another.
 */
#include "pdf/ContentStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace mailsheet::pdf {
namespace {

// Each operator with its operands as a reader takes them: numbers the short
// way, to their places, then the operator and its separator.
struct OperatorCase {
    const char* name;
    std::function<void(ContentStream&)> write;
    const char* bytes;
};

// Numbers are rounded and lose their trailing zeros: 192 / 255 = 0.75294 becomes 0.753, and
// 10.00004 becomes 10. With 9 as its seventh argument transform writes 72 / 25.4 as 2.834645669.
const OperatorCase kOperators[] = {
    {"save_restore", [](ContentStream& c) { c.saveState(); c.restoreState(); }, "q\nQ\n"},
    {"page_matrix", [](ContentStream& c) { c.transform(72 / 25.4, 0, 0, -72 / 25.4, 0, 841.89, 9); },
     "2.834645669 0 0 -2.834645669 0 841.89 cm\n"},
    {"line_width_and_join", [](ContentStream& c) { c.lineWidth(0.0110243); c.lineJoin(1); }, "0.011 w\n1 j\n"},
    {"hairline", [](ContentStream& c) { c.lineWidth(0); }, "0 w\n"},
    {"colours_to_three_places", [](ContentStream& c) { c.fillColor(qRgb(192, 192, 192)); c.strokeColor(qRgb(0, 0, 255)); },
     "0.753 0.753 0.753 rg\n0 0 1 RG\n"},
    {"filled_rectangle", [](ContentStream& c) { c.rectangle(QRectF(30, 40, 40, 10.00004)); c.fill(); },
     "30 40 40 10 re f\n"},
    {"framed_rectangle", [](ContentStream& c) { c.rectangle(QRectF(7.91036, 101.52291, 33.86667, -7.14375)); c.fillAndStroke(); },
     "7.9104 101.5229 33.8667 -7.1438 re B\n"},
    {"image_in_a_box", [](ContentStream& c) {
         // The blank passed here replaces the newline that otherwise follows an operator, which
         // keeps the four calls on one line.
         c.saveState(' ');
         c.transform(40, 0, 0, -20, 120, 60, 4, ' ');
         c.drawImage(1, ' ');
         c.restoreState();
     },
     "q 40 0 0 -20 120 60 cm /I1 Do Q\n"},
    {"text_object", [](ContentStream& c) {
         c.beginText();
         c.font(2, 3.175);
         c.textRenderMode(2);
         c.textMatrix(1, 0, 0, -1, 20.875, 34.8875);
         c.beginGlyphs();
         c.glyph(1);
         // An adjustment closes the open hex string and the next glyph starts another, while
         // neighbouring glyphs share one: 0x2a and 0xffff become <002AFFFF>.
         c.adjustment(-12.34567);
         c.glyph(0x2a);
         c.glyph(0xffff);
         c.endGlyphs();
         c.textRenderMode(0);
         c.endText();
     },
     "BT\n/F2 3.175 Tf\n2 Tr\n1 0 0 -1 20.875 34.8875 Tm\n[<0001>-12.346<002AFFFF>]TJ\n0 Tr\nET\n"},
    {"font_size_to_six_places", [](ContentStream& c) { c.font(1, 4.2333333333); }, "/F1 4.233333 Tf\n"},
    {"marked_cell_inside_a_text_object", [](ContentStream& c) {
         c.beginText();
         c.textMatrix(1, 0, 0, -1, 14.525, 25.6271);
         // Marked content opened inside a text object must end inside it, as PDF wants the two
         // pairs properly nested.
         c.beginMarkedContent("TD", 17);
         c.beginGlyphs();
         c.glyph(0x4a);
         c.endGlyphs();
         c.endMarkedContent();
         c.endText();
     },
     "BT\n1 0 0 -1 14.525 25.6271 Tm\n/TD<</MCID 17>>BDC\n[<004A>]TJ\nEMC\nET\n"},
    {"first_mcid_of_a_page", [](ContentStream& c) { c.beginMarkedContent("H1", 0, ' '); }, "/H1<</MCID 0>>BDC "},
    {"layout_artifact", [](ContentStream& c) {
         // Without arguments the artifact has no property list and starts with BMC; with a type
         // and subtype it starts with BDC. One endMarkedContent closes either.
         c.beginArtifact();
         c.rectangle(QRectF(5, 29.3, 200, 8.73126));
         c.fill();
         c.endMarkedContent();
     },
     "/Artifact BMC\n5 29.3 200 8.7313 re f\nEMC\n"},
    {"pagination_artifact", [](ContentStream& c) { c.beginArtifact("Pagination", "Footer"); c.endMarkedContent(' '); },
     "/Artifact<</Type/Pagination/Subtype/Footer>>BDC\nEMC "},
};

// Without this overload a failing test would show the row as raw bytes.
void PrintTo(const OperatorCase& c, std::ostream* os) { *os << c.name; }

class ContentStreamTest : public ::testing::TestWithParam<OperatorCase> {};

TEST_P(ContentStreamTest, WritesTheOperatorByteForByte)
{
    ByteWriter out;
    ContentStream content(out);
    GetParam().write(content);
    EXPECT_EQ(content.bytes(), GetParam().bytes);
    content.clear();
    EXPECT_EQ(content.bytes(), "");
}

// The row's name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Operators, ContentStreamTest, ::testing::ValuesIn(kOperators),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mailsheet::pdf

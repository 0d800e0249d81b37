/*
 * Checks what labels, data texts, shapes and pictures turn into on the page: boxes, line origins,
 * cut text, drawing order and the effect of onPrint. The fixture holds a report with a single
 * title band. A test adds elements in pixels, prepares the report and compares the resulting
 * operations in mm. Expected widths are measured with the layout font rather than written down, so
 * the checks concern placement and not the metrics of a face. The last test builds its own report
 * around a table, because onPrint is called per row.
 */
#include "engine/EngineTestFonts.h"
#include "engine/PageQueries.h"
#include "engine/StatementShapedReport.h"
#include "engine/TQuickRep.h"
#include "engine/Units.h"
#include "support/TextWidth.h"
#include "text/Cp936.h"

#include <gtest/gtest.h>

namespace mailsheet::test {
namespace {

using namespace Qt::StringLiterals;

constexpr double kBandLeft = 5.0; // left margin
constexpr double kBandTop = 10.0; // top margin: the title is the first band
constexpr double kEps = 1e-6;

// Element positions count from the left edge of the band, which stands at the left margin, so the
// margin is added after conversion.
double pxX(int px) { return kBandLeft + units::pxToMm(px); }

// A report with one title band to put texts on.
class TextDrawing : public ::testing::Test {
protected:
    TQRLabel* label(const char* name, int left, int width, const QString& caption, TAlignment alignment,
                    bool autoSize, TFont font = songti())
    {
        // Top and height are the same for each label, 40 and 20 px, so the tests vary only the
        // horizontal side.
        auto* text = band->add<TQRLabel>(name, left, 40, width, 20);
        // Captions are held as CP936 bytes, so the text read back from a page has been through the
        // conversion both ways.
        text->caption = cp936::fromUnicode(caption);
        text->alignment = alignment;
        text->autoSize = autoSize;
        text->font = font;
        return text;
    }

    TQuickRep report;
    // Has to stay below report, since members are initialised in the order they are declared and
    // this one calls into it.
    TQRBand* band = report.addBand<TQRBand>("title", TBandType::Title, 157);
};

struct AutoSizeCase {
    const char* name;
    TAlignment alignment;
    int left, width; // px, the layout box
    QString caption;
};

void PrintTo(const AutoSizeCase& c, std::ostream* os) { *os << c.name; }

// For "ab" at 9 pt the line is 12 px wide and the box 13. The layout box has its centre at 300 +
// 200 / 2 = 400 px, so the new box runs from 393.5 to 406.5. The right-aligned label keeps its
// right edge at 637 + 109 = 746 px and moves the left one.
const AutoSizeCase kAutoSizeCases[] = {
    {"right_grows_left", TAlignment::Right, 637, 109, u"对账单起止日期：20240101-20241231"_s},
    {"left_keeps_left_edge", TAlignment::Left, 60, 97,
     u"广东省深圳市福田区深南大道一千号国际金融中心大厦五十八楼五八零一室之二附一号信箱"_s},
    {"centre_shrinks_about_its_centre", TAlignment::Center, 300, 200, u"ab"_s},
    {"empty_text_is_one_pixel_wide", TAlignment::Left, 99, 121, u""_s},
};

class AutoSize : public TextDrawing, public ::testing::WithParamInterface<AutoSizeCase> {};

TEST_P(AutoSize, BoxIsTheLineWidthPlusOnePixelAnchoredByAlignment)
{
    const AutoSizeCase& c = GetParam();
    label("text", c.left, c.width, c.caption, c.alignment, true);
    const page::Document document = report.prepare();

    const fonts::Font& font = layoutFont(songti());
    const double lineWidth = units::pxToMm(font.width(c.caption));
    const auto fills = opsOf<page::Fill>(document, "text");
    ASSERT_EQ(fills.size(), 1u);
    const QRectF box = fills.front().box;
    EXPECT_NEAR(box.width(), lineWidth + units::pxToMm(1), kEps);
    EXPECT_NEAR(box.top(), kBandTop + units::pxToMm(40), kEps);

    // The distance between the edge or centre that the alignment holds fixed and the same point of
    // the layout box; it is 0 when the box grew or shrank the right way.
    const double anchor = c.alignment == TAlignment::Left    ? box.left() - pxX(c.left)
                          : c.alignment == TAlignment::Right ? box.right() - pxX(c.left + c.width)
                                                             : box.center().x() - (pxX(c.left) + pxX(c.left + c.width)) / 2;
    EXPECT_NEAR(anchor, 0.0, kEps);

    const auto texts = opsOf<page::Text>(document, "text");
    if (c.caption.isEmpty()) {
        // An empty caption still paints its one pixel wide fill but produces no text operation.
        EXPECT_TRUE(texts.empty());
        return;
    }
    ASSERT_EQ(texts.size(), 1u);
    const page::Text& text = texts.front();
    EXPECT_EQ(text.text, c.caption); // never cut, whatever its length
    EXPECT_EQ(text.box, box);
    EXPECT_NEAR(drawnWidthMm(text), lineWidth, kEps);
    // The origin lies on the baseline, one ascent below the top of the box.
    EXPECT_NEAR(text.origin.y(), box.top() + units::pxToMm(font.ascentPx()), kEps);
    // Shows where the spare pixel goes: to the right of a left-aligned line, to the left of a
    // right-aligned one, and half to each side of a centred one. The centred "ab" therefore starts
    // at 394 px in a box that starts at 393.5.
    const double lineLeft = c.alignment == TAlignment::Left    ? box.left()
                            : c.alignment == TAlignment::Right ? box.right() - lineWidth
                                                               : box.center().x() - lineWidth / 2;
    EXPECT_NEAR(text.origin.x(), lineLeft, kEps);
}

INSTANTIATE_TEST_SUITE_P(Alignments, AutoSize, ::testing::ValuesIn(kAutoSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextDrawing, AutoSizeTextRunsPastTheRightMarginUncut)
{
    // Doubled and set at 12 pt so that the line is certain to pass the right margin; auto-size
    // neither wraps nor cuts it there.
    const QString address = kAutoSizeCases[1].caption.repeated(2);
    label("address", 60, 97, address, TAlignment::Left, true, songti(12));
    const auto texts = opsOf<page::Text>(report.prepare(), "address");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts.front().text, address);
    EXPECT_GT(texts.front().box.right(), report.page.paperWidth - report.page.rightMargin);
}

TEST_F(TextDrawing, FixedTextTooWideIsCutToAPrefixAndCentred)
{
    const QString title = u"中国某某基金管理有限公司客户对账单（二〇二四年度全年汇总版本）附加说明文字"_s;
    label("title", 4, 300, title, TAlignment::Center, false, songti(18, true));
    const page::Document document = report.prepare();

    const auto texts = opsOf<page::Text>(document, "title");
    ASSERT_EQ(texts.size(), 1u);
    const page::Text& text = texts.front();
    const fonts::Font& font = layoutFont(songti(18, true));
    const double boxWidth = units::pxToMm(300);
    EXPECT_EQ(text.box, QRectF(pxX(4), kBandTop + units::pxToMm(40), boxWidth, units::pxToMm(20)));
    ASSERT_FALSE(text.text.isEmpty());
    // Proves that the cut took place, without which the prefix check below would hold for the
    // whole title too.
    ASSERT_LT(text.text.size(), title.size());
    EXPECT_TRUE(title.startsWith(text.text));
    const double lineWidth = units::pxToMm(font.width(text.text));
    EXPECT_NEAR(drawnWidthMm(text), lineWidth, kEps);
    EXPECT_LE(lineWidth, boxWidth);
    // One more QChar is one more whole character here, since the title has no surrogate pairs.
    EXPECT_GT(units::pxToMm(font.width(title.left(text.text.size() + 1))), boxWidth); // nothing more fits
    EXPECT_NEAR(text.origin.x() + lineWidth / 2, text.box.center().x(), kEps);
    // 18 pt bold: a 24 px em, emboldened since the stand-in face has no bold.
    ASSERT_FALSE(text.runs.empty());
    for (const fonts::GlyphRun& run : text.runs) {
        EXPECT_EQ(run.emPx, 24);
        EXPECT_TRUE(run.emboldened);
    }
}

TEST_F(TextDrawing, FixedRightAlignedLineEndsAtTheBoxEdge)
{
    label("amount", 305, 82, u"1,234.56"_s, TAlignment::Right, false);
    const auto texts = opsOf<page::Text>(report.prepare(), "amount");
    ASSERT_EQ(texts.size(), 1u);
    const double lineWidth = layoutWidthMm(songti(), u"1,234.56"_s);
    EXPECT_NEAR(drawnWidthMm(texts.front()), lineWidth, kEps);
    // A fixed box has no spare pixel: the line ends exactly at 305 + 82 = 387 px.
    EXPECT_NEAR(texts.front().origin.x() + lineWidth, pxX(305 + 82), kEps);
}

TEST_F(TextDrawing, ElementsDrawShapesThenPictureThenTextsOverTheBandFill)
{
    // Elements are added in another order than they are drawn, text first and shape last, so the
    // order found below comes from their kind and not from the order of adding.
    label("heading", 13, 124, u"基金名称"_s, TAlignment::Center, false);
    auto* image = band->add<TQRImage>("picture", 514, 5, 180, 180);
    // Only the presence of an image matters here. Its 3 x 2 pixels do not affect the drawn box,
    // which stays at the element's 180 x 180.
    image->picture = QImage(3, 2, QImage::Format_RGB32);
    auto* cell = band->add<TQRShape>("cell", 11, 30, 128, 27);
    cell->brushColor = clSilver;
    // An image element without a picture draws nothing, so its name must be absent from the order
    // below.
    band->add<TQRImage>("noPicture", 0, 0, 10, 10);

    const page::Document document = report.prepare();
    ASSERT_EQ(document.pages.size(), 1u);
    std::vector<std::string> order;
    for (const page::Operation& operation : document.pages.front().operations)
        order.push_back(elementOf(operation));
    // The heading is listed twice because a label draws its fill and then its text.
    EXPECT_EQ(order, (std::vector<std::string>{"title", "cell", "picture", "heading", "heading"}));

    const auto frame = opsOf<page::Frame>(document, "cell");
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame.front().brush, clSilver);
    const auto picture = opsOf<page::Picture>(document, "picture");
    ASSERT_EQ(picture.size(), 1u);
    // The picture reaches 5 + 180 = 185 px down, past the 157 px band, and its box is not clipped
    // to the band.
    EXPECT_EQ(picture.front().box, QRectF(pxX(514), kBandTop + units::pxToMm(5), units::pxToMm(180), units::pxToMm(180)));
    const auto bandFill = opsOf<page::Fill>(document, "title");
    ASSERT_EQ(bandFill.size(), 1u);
    // The band spans the 210 mm paper less the two 5 mm side margins.
    EXPECT_EQ(bandFill.front().box, QRectF(5.0, kBandTop, 200.0, units::pxToMm(157)));
}

TEST_F(TextDrawing, ZeroWidthDrawsNeitherFillNorText)
{
    // The caption is not empty and auto-size is off, so the width of 0 alone suppresses the
    // drawing.
    label("collapsed", 13, 0, u"基金名称"_s, TAlignment::Center, false);
    EXPECT_TRUE(operationsOf(report.prepare(), "collapsed").empty());
}

// OnPrint on a table row: before drawing, with the row's value, never for an
// empty value; the value it leaves is drawn for that row only, its width stays.
TEST(OnPrint, GovernsValueAndWidthOfEachRow)
{
    TRxMemoryData table("mdtTemp3");
    // The empty second value shows that the handler is passed over, and the repeated "a" at the
    // end that a width of 0 set for one row can be undone in a later one.
    fillTable(table, {"a", "", "b", "a"});
    TQuickRep report;
    report.font = songti();
    auto* row = report.addBand<TQRSubDetail>("row", 33);
    row->dataSet = &table;
    auto* cell = row->add<TQRDBText>("cell", 13, 8, 128, 14);
    cell->dataSet = &table;
    cell->dataField = "c_col1";
    cell->alignment = TAlignment::Center;
    cell->font = songti(20); // a data text prints in the report font
    std::vector<std::string> seen;
    cell->onPrint = [&seen](TQRDBText& sender, std::string& value) {
        seen.push_back(value);
        if (value == "a") {
            value = "AA";
            // The change is made on the element itself, so it holds for the following rows until
            // the handler sets another width. The 128 px given above is never drawn, as the first
            // row already changes it.
            sender.width = 60;
        } else {
            sender.width = 0;
        }
    };

    const page::Document document = report.prepare();

    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "a"}));
    // What each row drew for the cell: fill widths in px and texts.
    std::vector<std::vector<std::string>> rows;
    // The report has no band but the row, so an operation that is not the row's own belongs to the
    // cell.
    for (const page::Operation& operation : document.pages.front().operations) {
        if (elementOf(operation) == "row") {
            // The fill of the row band comes first in each row and opens a new entry. The branches
            // below rely on that order, since they add to the last entry.
            rows.emplace_back();
        } else if (const auto* fill = std::get_if<page::Fill>(&operation)) {
            // Converted back from mm and rounded, so the comparison is in whole pixels.
            rows.back().push_back("fill " + std::to_string(std::lround(units::mmToPx(fill->box.width()))));
        } else if (const auto* text = std::get_if<page::Text>(&operation)) {
            rows.back().push_back("text " + text->text.toStdString());
            ASSERT_FALSE(text->runs.empty());
            for (const fonts::GlyphRun& run : text->runs) {
                EXPECT_EQ(run.emPx, 12); // 9 pt
                EXPECT_FALSE(run.emboldened);
            }
            EXPECT_NEAR(drawnWidthMm(*text), layoutWidthMm(songti(), text->text), kEps);
            EXPECT_NEAR(text->origin.x() + drawnWidthMm(*text) / 2, text->box.center().x(), kEps);
        }
    }
    const std::vector<std::vector<std::string>> expected{
        {"fill 60", "text AA"}, // value and width from the handler
        {"fill 60"},            // empty: no handler, the width stays
        {},                     // width 0: nothing at all
        {"fill 60", "text AA"},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(cell->width, 60); // the last width set stays on the element
}

} // namespace
} // namespace mailsheet::test

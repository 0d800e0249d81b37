/*
 * Runs prepare() on small reports and checks where the bands land, what the rows print and how
 * operations are tagged. The paging cases use StatementShapedReport, whose fixed band heights
 * leave the page breaks to the number of rows; the oversize cases build a bare TQuickRep. Bands
 * and operations are looked up by the names the report gave them. Tops are millimetres from the
 * page's upper edge on a grid of 0.1, while heights are set in pixels: 40 px at 96 dpi are 10.58
 * mm and take 10.6.
 */
#include "engine/PageQueries.h"
#include "engine/StatementShapedReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace mailsheet::test {
namespace {

// Where a band stands, with the page counted from 1. The defaulted comparison is exact, so a top
// passes only if it is the very double the literal gives; a sum that carries a rounding residue
// would fail.
struct Spot {
    int page;
    double top;
    bool operator==(const Spot&) const = default;
};

// Lets a failed comparison show page and position instead of the raw bytes googletest prints for a
// type it does not know.
void PrintTo(const Spot& spot, std::ostream* os) { *os << "page " << spot.page << " at " << spot.top; }

// Collects the placements of one band in page order. A band that did not print gives an empty
// vector, and one printed twice gives two spots, so comparing with a one-element vector also
// proves that the band printed exactly once.
std::vector<Spot> spotsOf(const page::Document& document, const std::string& band)
{
    std::vector<Spot> spots;
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        for (const page::BandPlacement& placed : document.pages[i].bands) {
            if (placed.name == band)
                spots.push_back({static_cast<int>(i) + 1, placed.top});
        }
    }
    return spots;
}

// Expected layout for a number of balance rows. The body runs from 20.6 to 200.5; the first row
// stands at 108.7 and each takes 8.7. Seven rows end at 169.6, their footer at 174.1 and the
// transaction header at 192.4; the transaction row would end at 201.1, so it opens page 2. After
// ten rows the balance footer still fits, ending at 200.2, but an eleventh row would reach 204.4.
struct PagingCase {
    const char* name;
    int balanceRows;
    std::vector<int> balanceRowsPerPage;
    Spot lastBalanceRow, balanceFooter, tradeHeader, tradeRow, tradeFooter;
};

void PrintTo(const PagingCase& c, std::ostream* os) { *os << c.name; }

// One transaction row each; the balance rows decide where the pages break.
const PagingCase kPagingCases[] = {
    {"one", 1, {1}, {1, 108.7}, {1, 117.4}, {1, 121.9}, {1, 140.2}, {1, 148.9}},
    {"six_all_on_page_1", 6, {6}, {1, 152.2}, {1, 160.9}, {1, 165.4}, {1, 183.7}, {1, 192.4}},
    {"seven_row_opens_page_2", 7, {7}, {1, 160.9}, {1, 169.6}, {1, 174.1}, {2, 20.6}, {2, 29.3}},
    {"eight_header_opens_page_2", 8, {8}, {1, 169.6}, {1, 178.3}, {2, 20.6}, {2, 38.9}, {2, 47.6}},
    {"ten_header_opens_page_2", 10, {10}, {1, 187.0}, {1, 195.7}, {2, 20.6}, {2, 38.9}, {2, 47.6}},
    {"eleven_row_opens_page_2", 11, {10, 1}, {2, 20.6}, {2, 29.3}, {2, 33.8}, {2, 52.1}, {2, 60.8}},
    {"thirty_fill_page_2", 30, {10, 20}, {2, 185.9}, {2, 194.6}, {3, 20.6}, {3, 38.9}, {3, 47.6}},
    {"thirty_one_row_opens_page_3", 31, {10, 20, 1}, {3, 20.6}, {3, 29.3}, {3, 33.8}, {3, 52.1}, {3, 60.8}},
    {"empty_table_prints_one_row", 0, {1}, {1, 108.7}, {1, 117.4}, {1, 121.9}, {1, 140.2}, {1, 148.9}},
};

class Paging : public ::testing::TestWithParam<PagingCase> {};

TEST_P(Paging, BandsLandWhereTheRoomAllows)
{
    const PagingCase& c = GetParam();
    StatementShapedReport shaped(c.balanceRows, 1);
    const page::Document document = shaped.report.prepare();

    const std::vector<Spot> rows = spotsOf(document, "balanceRow");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), c.lastBalanceRow);
    EXPECT_EQ(spotsOf(document, "balanceFooter"), std::vector{c.balanceFooter});
    EXPECT_EQ(spotsOf(document, "tradeHeader"), std::vector{c.tradeHeader});
    EXPECT_EQ(spotsOf(document, "tradeRow"), std::vector{c.tradeRow});
    EXPECT_EQ(spotsOf(document, "tradeFooter"), std::vector{c.tradeFooter});

    std::vector<int> perPage(document.pages.size(), 0);
    for (const Spot& row : rows)
        ++perPage[static_cast<std::size_t>(row.page - 1)];
    // A last page with only transaction bands counts zero balance rows, and the resize drops that
    // zero: with seven rows {7, 0} becomes {7}. A balance row on a dropped page would not slip
    // through, since the last row's spot was compared above.
    perPage.resize(c.balanceRowsPerPage.size());
    EXPECT_EQ(perPage, c.balanceRowsPerPage);
}

TEST_P(Paging, EveryPageHasHeaderAndFooterAndABodyBetween)
{
    StatementShapedReport shaped(GetParam().balanceRows, 1);
    const page::Document document = shaped.report.prepare();

    ASSERT_FALSE(document.pages.empty());
    for (const page::Page& page : document.pages) {
        // Header, footer and at least one band between them, so a page with an empty body fails
        // here. The check also keeps the indexing below within bounds.
        ASSERT_GE(page.bands.size(), 3u);
        EXPECT_EQ(page.bands.front().name, "pageHeader");
        EXPECT_DOUBLE_EQ(page.bands.front().top, 10.0);
        EXPECT_EQ(page.bands.back().name, "pageFooter");
        EXPECT_DOUBLE_EQ(page.bands.back().top, 200.5);
        // The footer is left out of the gap check because it stands at a fixed top, and a page
        // whose body is not full has free space above it.
        for (std::size_t i = 1; i + 1 < page.bands.size(); ++i) {
            const page::BandPlacement& band = page.bands[i];
            EXPECT_GE(band.top, 20.6 - 1e-9) << band.name;
            EXPECT_LE(band.top + band.height, 200.5 + 1e-9) << band.name;
            // Bands follow each other without gaps on the grid.
            const page::BandPlacement& before = page.bands[i - 1];
            EXPECT_NEAR(band.top, before.top + before.height, 1e-9) << band.name;
        }
    }
    const std::vector<page::BandPlacement>& first = document.pages.front().bands;
    EXPECT_EQ(first[1].name, "title");
    EXPECT_DOUBLE_EQ(first[1].top, 20.6);
    EXPECT_EQ(first[2].name, "balanceHeader");
    EXPECT_DOUBLE_EQ(first[2].top, 62.1);
}

TEST_P(Paging, RowsPrintTheirRecordsInTableOrder)
{
    const int records = GetParam().balanceRows;
    StatementShapedReport shaped(records, 1);
    const page::Document document = shaped.report.prepare();

    std::vector<QString> printed;
    for (const page::Text& text : opsOf<page::Text>(document, "balanceCell"))
        printed.push_back(text.text);
    std::vector<QString> expected;
    for (int row = 1; row <= records; ++row)
        expected.push_back(QStringLiteral("B%1").arg(row));
    EXPECT_EQ(printed, expected);
    // One cell fill per printed row, the empty row of an empty table included.
    EXPECT_EQ(opsOf<page::Fill>(document, "balanceCell").size(), static_cast<std::size_t>(std::max(records, 1)));
}

INSTANTIATE_TEST_SUITE_P(BalanceRows, Paging, ::testing::ValuesIn(kPagingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The row of an empty table still draws its frame, but its data text puts out no Text operation at
// all, not even one with an empty string.
TEST(PagingEmptyTable, PrintsOutlinedEmptyRowAndLeavesTheOtherTableAlone)
{
    StatementShapedReport shaped(0, 1);
    const page::Document document = shaped.report.prepare();

    EXPECT_EQ(spotsOf(document, "balanceHeader").size(), 1u);
    EXPECT_EQ(spotsOf(document, "balanceRow").size(), 1u);
    EXPECT_EQ(spotsOf(document, "balanceFooter").size(), 1u);
    EXPECT_EQ(opsOf<page::Frame>(document, "balanceFrame").size(), 1u);
    EXPECT_TRUE(opsOf<page::Text>(document, "balanceCell").empty());
    const auto trade = opsOf<page::Text>(document, "tradeCell");
    ASSERT_EQ(trade.size(), 1u);
    EXPECT_EQ(trade.front().text, QStringLiteral("T1"));
}

TEST(PagingClosedTable, CountsAsEmpty)
{
    // Three records were added before close(), and none of them may print: the closed table gets
    // the same single empty row.
    StatementShapedReport shaped(3, 1);
    shaped.balances.close();
    const page::Document document = shaped.report.prepare();
    EXPECT_EQ(spotsOf(document, "balanceRow").size(), 1u);
    EXPECT_TRUE(opsOf<page::Text>(document, "balanceCell").empty());
}

// Bands that cannot fit the body: taller than the body they take a page of
// their own (never an empty one); taller than the whole page between the
// margins they print where they stand.
struct OversizeCase {
    const char* name;
    std::vector<int> titleHeights; // px, printed in this order
    std::vector<Spot> expected;    // one per title band
    std::size_t pages;
};

void PrintTo(const OversizeCase& c, std::ostream* os) { *os << c.name; }

// At 96 dpi 800 px are 211.7 mm, more than the 179.9 mm of the body, and 1100 px are 291.0 mm,
// more than the 277 mm between the margins. The 800 px band moves on when a title already stands
// on page 1 but stays when it comes first, as a new page would give it no more room. The 1100 px
// band prints at 62.1, right below the first title, and the title after it opens page 2.
const OversizeCase kOversizeCases[] = {
    {"taller_than_body_moves_on", {157, 800}, {{1, 20.6}, {2, 20.6}}, 2},
    {"taller_than_body_on_empty_body_stays", {800, 157}, {{1, 20.6}, {2, 20.6}}, 2},
    {"taller_than_page_stays_where_it_stands", {157, 1100, 157}, {{1, 20.6}, {1, 62.1}, {2, 20.6}}, 2},
};

class Oversize : public ::testing::TestWithParam<OversizeCase> {};

TEST_P(Oversize, BandsNeverSplitAndNeverLeaveAnEmptyPage)
{
    const OversizeCase& c = GetParam();
    TQuickRep report;
    report.addBand<TQRBand>("pageHeader", TBandType::PageHeader, 40);
    for (std::size_t i = 0; i < c.titleHeights.size(); ++i)
        report.addBand<TQRBand>("title" + std::to_string(i), TBandType::Title, c.titleHeights[i]);
    report.addBand<TQRBand>("pageFooter", TBandType::PageFooter, 327);
    const page::Document document = report.prepare();

    std::vector<Spot> spots;
    for (std::size_t i = 0; i < c.titleHeights.size(); ++i) {
        const auto found = spotsOf(document, "title" + std::to_string(i));
        ASSERT_EQ(found.size(), 1u);
        spots.push_back(found.front());
    }
    EXPECT_EQ(spots, c.expected);
    // The spots alone would not show an empty page left behind at the end.
    EXPECT_EQ(document.pages.size(), c.pages);
}

INSTANTIATE_TEST_SUITE_P(Heights, Oversize, ::testing::ValuesIn(kOversizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the run tags: the layout's roles, with the row of the record a band
// prints; and what the page bands repeat as pagination, except on page 1
// for elements that read as content there.
TEST(Tags, RunAddsRowsAndMakesWhatPagesRepeatPagination)
{
    using Role = page::Tag::Role;
    StatementShapedReport shaped(25, 2); // the balances run onto page 2
    // The values are role, item, row and column. The layout leaves the row at -1 and the run fills
    // in the record's number counted from 0, so the text "B1" carries row 0.
    shaped.balanceCell->tag = {Role::DataCell, 7, -1, 2};
    shaped.note->tag = {Role::Paragraph, 9};
    const page::Document document = shaped.report.prepare();
    ASSERT_GE(document.pages.size(), 2u);

    std::vector<int> rows;
    for (std::size_t p = 0; p < document.pages.size(); ++p) {
        for (const page::Operation& op : document.pages[p].operations) {
            if (const auto* text = std::get_if<page::Text>(&op)) {
                if (text->element == "balanceCell") {
                    EXPECT_EQ(text->tag.role, Role::DataCell);
                    EXPECT_EQ(text->tag.item, 7);
                    EXPECT_EQ(text->tag.column, 2);
                    EXPECT_EQ(text->text, QString::fromStdString("B" + std::to_string(text->tag.row + 1)));
                    rows.push_back(text->tag.row);
                } else if (text->element == "note") {
                    EXPECT_EQ(text->tag.role, p == 0 ? Role::Paragraph : Role::PageFooter) << "page " << p + 1;
                } else if (text->element == "tradeCell") {
                    EXPECT_EQ(text->tag.role, Role::Paragraph); // a text the layout says nothing of
                }
            } else if (const auto* fill = std::get_if<page::Fill>(&op)) {
                const Role expected = fill->element == "pageHeader"   ? Role::PageHeader
                                      : fill->element == "pageFooter" ? Role::PageFooter
                                                                      : Role::Layout;
                if (fill->element == "pageHeader" || fill->element == "pageFooter" || fill->element == "title") {
                    EXPECT_EQ(fill->tag.role, expected) << fill->element;
                }
            } else if (const auto* frame = std::get_if<page::Frame>(&op)) {
                EXPECT_TRUE(frame->tag.artifact()) << frame->element;
            }
        }
    }
    // Ten balance rows fit on page 1 and fifteen follow on page 2; their numbers must run from 0
    // to 24 without starting again at the page break.
    std::vector<int> expected(25);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(rows, expected);
}

// Searches for fragments and not the whole dump, so lines not named here may change without
// failing the test. In the cell's line, two characters of half a 12 px em make the width 12.00,
// and r0 is the row the run put in place of the layout's -1.
TEST(PageDump, ShowsBandsAndOperationsLineByLine)
{
    StatementShapedReport shaped(1, 1);
    shaped.balanceCell->tag = {page::Tag::Role::DataCell, 7, -1, 2};
    const std::string dump = page::dump(shaped.report.prepare());
    EXPECT_NE(dump.find("page 1\nband pageHeader top=10.0 h=10.6\nband title top=20.6 h=41.5\n"), std::string::npos)
        << dump;
    EXPECT_NE(dump.find("band balanceRow top=108.7 h=8.7\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("band pageFooter top=200.5 h=86.5\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("text balanceCell "), std::string::npos) << dump;
    // 9 pt is a 12 px em; the stand-in face's digits and Latin letters are half an em.
    EXPECT_NE(dump.find("\"B1\" w=12.00px font AR PL UMing CN 9pt #000000 [TD 7 r0 c2]\n"), std::string::npos) << dump;
    EXPECT_EQ(dump, page::dump(shaped.report.prepare())); // the same run, the same text
}

} // namespace
} // namespace mailsheet::test

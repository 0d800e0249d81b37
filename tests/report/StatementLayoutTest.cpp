// The page model of the real statement form: where its bands fall, how its
// texts are anchored and cut, the picture, the notes, and whole-document
// golden dumps.

#include "engine/PageQueries.h"
#include "engine/Units.h"
#include "report/StatementJob.h"
#include "support/ScopedLauncherForm.h"
#include "support/TextWidth.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

namespace mailsheet::test {
namespace {

using units::pxToMm;

// Tolerance in millimetres for positions that went through the pixel conversion.
constexpr double kEps = 1e-6;
constexpr double kLeftMargin = 5.0;
constexpr double kBodyTop = 20.6;     // below the page header strip
constexpr double kFooterTop = 200.5;  // the page footer on every page

// Turns a pixel offset within a band into millimetres from the page's left edge. At 96 pixels to
// the inch, pageX(60) is 5 + 15.875 = 20.875, the left edge of the address block.
double pageX(int px) { return kLeftMargin + pxToMm(px); }

// The fitting handlers measure in the launcher form's boxes: one form serves
// every test of this program, as one serves a whole run of the program.
class LauncherFormEnvironment : public ::testing::Environment {
public:
    // The form is built when the test run starts, not when this object is made during static
    // initialisation, and TearDown destroys it before the program's exit handling begins.
    void SetUp() override { form_ = std::make_unique<testing::ScopedLauncherForm>(); }
    void TearDown() override { form_.reset(); }

private:
    std::unique_ptr<testing::ScopedLauncherForm> form_;
};

// The variable is there for the side effect of its initialiser, which registers the environment
// before main runs the tests. Nothing reads it, hence maybe_unused, and nothing here may delete
// it.
[[maybe_unused]] ::testing::Environment* const kLauncherForm =
    ::testing::AddGlobalTestEnvironment(new LauncherFormEnvironment); // gtest owns it

// ---- jobs -------------------------------------------------------------------

std::vector<std::string> jobLines(const std::string& header, int balances, int transactions,
                                  const std::string& periodStart = gbk("2026年11月01日"),
                                  const std::string& periodEnd = gbk("2026年11月30日"))
{
    std::vector<std::string> lines{"JJJYDZD", "0", periodStart, periodEnd, header};
    for (int i = 1; i <= balances; ++i)
        lines.push_back(tableRecord('2', 20, "b" + std::to_string(i) + "-"));
    // The tags make a value traceable to its record and field: t1-7 is field 7 of the first
    // transaction, b3-2 field 2 of the third balance.
    for (int i = 1; i <= transactions; ++i)
        lines.push_back(tableRecord('3', 28, "t" + std::to_string(i) + "-"));
    return lines;
}

// The 35th field is there so that field 34, the title, is followed by a separator; as the last
// field it would not reach its label. Fields that are not given are empty.
std::string header(const std::map<int, const char*>& values = {}) { return recordWith('1', 35, values); }

// ---- page-model queries -------------------------------------------------------

struct Spot {
    // Counted from 1, unlike the index into document.pages.
    int page;
    double top;
    bool operator==(const Spot& other) const
    {
        // Tops are sums of band heights, so 108.7 + 8.7 need not equal the literal 117.4 bit for
        // bit. The expected tables below rely on this tolerance when EXPECT_EQ compares whole
        // vectors of spots.
        return page == other.page && std::abs(top - other.top) < 1e-9;
    }
};

// GoogleTest finds this by argument-dependent lookup and prints a readable position in failure
// messages instead of raw bytes.
void PrintTo(const Spot& spot, std::ostream* os) { *os << "page " << spot.page << " at " << spot.top; }

// Goes through pages and placements in order, so the result is in printing order. A band that was
// not printed gives an empty vector, which callers must check before they take an element.
std::vector<Spot> spotsOf(const page::Document& document, const std::string& band)
{
    std::vector<Spot> spots;
    for (std::size_t i = 0; i < document.pages.size(); ++i)
        for (const page::BandPlacement& placed : document.pages[i].bands)
            if (placed.name == band)
                spots.push_back({static_cast<int>(i) + 1, placed.top});
    return spots;
}

// The operations one printing of a band produced: from the band's own fill
// up to the next band's fill. occurrence counts printings over all pages.
std::vector<page::Operation> bandOperations(const page::Document& document, const std::string& band,
                                            int occurrence = 0)
{
    // Starts at -1 because the counter is raised before it is compared: the first printing found
    // becomes occurrence 0.
    int seen = -1;
    for (const page::Page& page : document.pages) {
        // A fill starts a band when it carries the name of a band placed on this same page; fills
        // of single elements carry other names and stay inside the band's range.
        const auto isBandFill = [&page](const page::Operation& op) {
            const auto* fill = std::get_if<page::Fill>(&op);
            return fill && std::any_of(page.bands.begin(), page.bands.end(),
                                       [&fill](const page::BandPlacement& b) { return b.name == fill->element; });
        };
        for (auto it = page.operations.begin(); it != page.operations.end(); ++it) {
            // The order of these tests matters: ++seen is reached only for a fill of the wanted
            // band. Moved further forward, it would count other operations as printings.
            if (!isBandFill(*it) || elementOf(*it) != band || ++seen != occurrence)
                continue;
            // Leaves out the band's own fill and stops before the next band's fill. The last band
            // of a page runs to the end of that page's operations.
            const auto end = std::find_if(std::next(it), page.operations.end(), isBandFill);
            return {std::next(it), end};
        }
    }
    // Reached when the band was printed fewer times than asked for; callers then see no
    // operations, not an error.
    return {};
}

// Copies the operations of one kind and keeps their drawing order, which the heading test needs
// when it compares texts from left to right.
template <class Op>
std::vector<Op> only(const std::vector<page::Operation>& operations)
{
    std::vector<Op> found;
    for (const auto& op : operations)
        if (const auto* typed = std::get_if<Op>(&op))
            found.push_back(*typed);
    return found;
}

// The one text operation of an element (fails the test when there is not one).
page::Text theText(const page::Document& document, const std::string& element)
{
    const auto texts = opsOf<page::Text>(document, element);
    // EXPECT is used because ASSERT cannot return from a function with a result; the caller goes
    // on with an empty text. Elements of the page footer print once per page, so they pass this
    // check only in a one-page document.
    EXPECT_EQ(texts.size(), 1u) << element;
    return texts.empty() ? page::Text{} : texts.front();
}

// The font a label of the form prints in (a data text prints in the report font).
const TFont& labelFont(const TfrmBillPrintJJJYDZD& form, const char* element)
{
    const auto* label = dynamic_cast<const TQRLabel*>(form.findElement(element));
    EXPECT_NE(label, nullptr) << element;
    // Static, so that the reference returned for an element that is not a label stays valid.
    // Otherwise the result refers into the form and must not outlive it.
    static const TFont none;
    return label ? label->font : none;
}

// ---- paging -------------------------------------------------------------------

struct PagingCase {
    // Becomes part of the test's name, so it may hold letters, digits and underscores but no
    // hyphens or blanks.
    const char* name;
    int balances;
    int pages;
    // Ends with the last page that has a balance row, so it can be shorter than the page count:
    // eight balances give {8} in a document of two pages.
    std::vector<int> balanceRowsPerPage;
    // The tops follow from band heights of 8.7 mm for a row, 4.5 for the balance footer and 18.3
    // for the transaction heading. A band moves to the next page when it would pass 200.5. With
    // seven balances the heading ends at 174.1 + 18.3 = 192.4 and fits, but the row would end at
    // 201.1; with eight the heading itself would end at 201.1.
    Spot lastBalanceRow, balanceFooter, tradeHeader, tradeRow, tradeFooter;
};

void PrintTo(const PagingCase& c, std::ostream* os) { *os << c.name; }

// Each job has one transaction record; the balance records decide the breaks.
// Page 1: title 20.6, balance header 62.1, rows from 108.7 every 8.7 mm.
const PagingCase kPagingCases[] = {
    {"one", 1, 1, {1}, {1, 108.7}, {1, 117.4}, {1, 121.9}, {1, 140.2}, {1, 148.9}},
    {"six_leave_room_for_a_transaction_row", 6, 1, {6}, {1, 152.2}, {1, 160.9}, {1, 165.4}, {1, 183.7}, {1, 192.4}},
    {"seven_transaction_row_opens_page_2", 7, 2, {7}, {1, 160.9}, {1, 169.6}, {1, 174.1}, {2, 20.6}, {2, 29.3}},
    {"eight_transaction_header_opens_page_2", 8, 2, {8}, {1, 169.6}, {1, 178.3}, {2, 20.6}, {2, 38.9}, {2, 47.6}},
    {"ten_transaction_header_opens_page_2", 10, 2, {10}, {1, 187.0}, {1, 195.7}, {2, 20.6}, {2, 38.9}, {2, 47.6}},
    {"eleven_balance_row_opens_page_2", 11, 2, {10, 1}, {2, 20.6}, {2, 29.3}, {2, 33.8}, {2, 52.1}, {2, 60.8}},
    {"empty_balance_table_prints_one_row", 0, 1, {1}, {1, 108.7}, {1, 117.4}, {1, 121.9}, {1, 140.2}, {1, 148.9}},
    {"thirty_one_later_page_holds_twenty", 31, 3, {10, 20, 1}, {3, 20.6}, {3, 29.3}, {3, 33.8}, {3, 52.1}, {3, 60.8}},
};

// Adds nothing to the base class; it gives the parameterised tests a suite to be instantiated
// under.
class StatementPaging : public ::testing::TestWithParam<PagingCase> {};

TEST_P(StatementPaging, BandsFallWhereTheRoomOnThePageAllows)
{
    const PagingCase& c = GetParam();
    // One transaction keeps the second table's height constant, so the number of balances alone
    // moves the page breaks.
    Job job(jobLines(header(), c.balances, 1));
    const page::Document document = job.form.prepare();
    const int pages = c.pages;
    ASSERT_EQ(static_cast<int>(document.pages.size()), pages);

    for (int p = 1; p <= pages; ++p) {
        const auto& bands = document.pages[p - 1].bands;
        // Three bands are the least a page can have here: header strip, one body band and footer.
        // With two, bands[1] below would be the footer.
        ASSERT_GE(bands.size(), 3u) << "page " << p;
        EXPECT_EQ(bands.front().name, "QRBand9") << "page " << p;
        EXPECT_NEAR(bands.front().top, 10.0, kEps) << "page " << p;
        EXPECT_NEAR(bands[1].top, kBodyTop, kEps) << "page " << p << ": body starts below the header strip";
        EXPECT_EQ(bands.back().name, "QRBand8") << "page " << p;
        EXPECT_NEAR(bands.back().top, kFooterTop, kEps) << "page " << p;
    }
    // Together with the checks of the first and last band, the exact count rules out a second
    // header or footer in the middle of a page.
    EXPECT_EQ(spotsOf(document, "QRBand9").size(), static_cast<std::size_t>(pages));
    EXPECT_EQ(spotsOf(document, "QRBand8").size(), static_cast<std::size_t>(pages));

    // Printed once each: no title, heading row or rule is repeated on a new page.
    EXPECT_EQ(spotsOf(document, "QRBand7"), (std::vector<Spot>{{1, 20.6}}));
    EXPECT_EQ(spotsOf(document, "QRBand4"), (std::vector<Spot>{{1, 62.1}}));
    // Comparing with a one-element vector checks the place and also that the band was not printed
    // again on a later page.
    EXPECT_EQ(spotsOf(document, "QRBand0"), std::vector<Spot>{c.balanceFooter});
    EXPECT_EQ(spotsOf(document, "QRBand1"), std::vector<Spot>{c.tradeHeader});
    EXPECT_EQ(spotsOf(document, "QRBand6"), std::vector<Spot>{c.tradeRow});
    EXPECT_EQ(spotsOf(document, "QRBand2"), std::vector<Spot>{c.tradeFooter});

    const auto rows = spotsOf(document, "QRBand5");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), (Spot{1, 108.7}));
    EXPECT_EQ(rows.back(), c.lastBalanceRow);
    std::vector<int> perPage;
    for (const Spot& row : rows) {
        // Grows the list up to the row's page; pages skipped on the way would get a count of 0 and
        // show up in the comparison. Thirty-one balances give {10, 20, 1}, since 20 rows from 20.6
        // end at 194.6 and a 21st would end at 203.3.
        if (static_cast<int>(perPage.size()) < row.page)
            perPage.resize(row.page);
        ++perPage[row.page - 1];
    }
    EXPECT_EQ(perPage, c.balanceRowsPerPage);
    // Rows continue 8.7 mm apart; a row that opens a page sits at the body top.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const double expected = rows[i].page == rows[i - 1].page ? rows[i - 1].top + 8.7 : kBodyTop;
        EXPECT_NEAR(rows[i].top, expected, kEps) << "balance row " << i + 1;
    }
}

// Names the instances after their case, so a failure shows the situation and not just an index.
INSTANTIATE_TEST_SUITE_P(Cases, StatementPaging, ::testing::ValuesIn(kPagingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share the name StatementPaging because the instantiated suite is registered
// with the prefix Cases/.
TEST(StatementPaging, SevenRecordsEndPageOneWithTheTransactionHeading)
{
    Job job(jobLines(header(), 7, 1));
    const page::Document document = job.form.prepare();
    ASSERT_EQ(document.pages.size(), 2u);
    const auto& page1 = document.pages[0].bands;
    ASSERT_GE(page1.size(), 2u);
    // The last band is the page footer, so the heading is the one before it. It stays on page 1
    // although its first row does not fit there; heading and row are not kept together.
    EXPECT_EQ(page1[page1.size() - 2].name, "QRBand1");
    const auto& page2 = document.pages[1].bands;
    ASSERT_GE(page2.size(), 2u);
    // Index 0 is the header strip, so index 1 is the first body band of the page.
    EXPECT_EQ(page2[1].name, "QRBand6");
}

// ---- texts ----------------------------------------------------------------------

TEST(StatementLayout, AddressBlockStartsBelowTheHeaderStrip)
{
    // Fields 4, 5 and 6 of the header go to receiver, address and zip code; the page shows them in
    // the reverse order from top to bottom.
    Job job(jobLines(header({{4, "张三丰"}, {5, "深圳市福田区"}, {6, "518048"}}), 1, 1));
    const page::Document document = job.form.prepare();
    const struct {
        const char* element;
        int top;
        const char* text;
    } lines[] = {{"qrlblZipCode", 40, "518048"}, {"qrlblAddress", 69, "深圳市福田区"}, {"qrlblReceiver", 98, "张三丰"}};
    for (const auto& line : lines) {
        const page::Text text = theText(document, line.element);
        EXPECT_NEAR(text.box.top(), kBodyTop + pxToMm(line.top), kEps) << line.element;
        EXPECT_NEAR(text.box.left(), 20.875, kEps) << line.element;
        // A text origin on the box's left edge means the text is left-aligned.
        EXPECT_NEAR(text.origin.x(), text.box.left(), kEps) << line.element;
        EXPECT_EQ(text.text, QString::fromUtf8(line.text)) << line.element;
    }
    // Checks the conversion itself against a plain number: 40 px are 10.583 mm, and 20.6 + 10.583
    // = 31.183.
    EXPECT_NEAR(theText(document, "qrlblZipCode").box.top(), 31.2, 0.05);
}

TEST(StatementLayout, LongPeriodGrowsToTheLeftFromItsRightEnd)
{
    const std::string start = gbk("二零二六年十一月一日星期日上午零时零分");
    const std::string end = gbk("二零二六年十一月三十日星期一下午十二时整");
    Job job(jobLines(header(), 1, 1, start, end));
    const page::Document document = job.form.prepare();
    const page::Text text = theText(document, "qrlblBillDate");
    // Joined as CP936 bytes and decoded afterwards, so the expected text takes the same route as
    // the job's bytes.
    EXPECT_EQ(text.text, cp936::toUnicode(gbk("对账单起止日期：") + start + "-" + end));
    EXPECT_NEAR(text.box.right(), pageX(746), kEps);
    EXPECT_NEAR(pxToMm(746), 197.38, 0.005) << "197.38 mm from the band's left edge";
    // 50 mm are about 189 px, so the left edge has to lie left of about pixel 448, far enough that
    // rounding cannot explain it.
    EXPECT_LT(text.box.left(), pageX(637) - 50.0) << "the box grew to the left";
    const double lineWidth = layoutWidthMm(labelFont(job.form, "qrlblBillDate"), text.text);
    EXPECT_NEAR(drawnWidthMm(text), lineWidth, kEps);
    // A box that fits itself to its text is one pixel wider than the line. Because the text is
    // right-aligned, that pixel lies to the left of it.
    EXPECT_NEAR(text.box.width(), lineWidth + pxToMm(1), kEps);
    EXPECT_NEAR(text.origin.x() + lineWidth, text.box.right(), kEps) << "right-aligned in its box";
}

TEST(StatementLayout, LongAddressRunsPastTheMarginUncut)
{
    const char* address = "广东省深圳市福田区福华一路八十八号中心商务大厦十六楼一六零一室转交财务部收发室张三丰先生收";
    // Field 5 is the address. Its box is free to grow, so nothing may be cut even though the line
    // leaves the printable width.
    Job job(jobLines(header({{5, address}}), 1, 1));
    const page::Document document = job.form.prepare();
    const page::Text text = theText(document, "qrlblAddress");
    EXPECT_EQ(text.text, QString::fromUtf8(address));
    EXPECT_NEAR(text.box.left(), 20.875, kEps);
    EXPECT_GT(text.box.right(), 205.0) << "past the right margin";
    const double lineWidth = layoutWidthMm(labelFont(job.form, "qrlblAddress"), text.text);
    // Compares the width of the glyphs that are drawn with the measured width of the whole string;
    // a shortened drawing would differ even if the text field were complete.
    EXPECT_NEAR(drawnWidthMm(text), lineWidth, kEps);
    EXPECT_NEAR(text.box.width(), lineWidth + pxToMm(1), kEps);
}

TEST(StatementLayout, TooWideTitleIsCutToWhatFitsAndCentred)
{
    const char* utf8 = "明远基金管理有限公司二零二六年度十一月份客户基金账户交易及持有份额明细对账单";
    const QString title = QString::fromUtf8(utf8);
    Job job(jobLines(header({{34, utf8}}), 1, 1));
    const page::Document document = job.form.prepare();
    const page::Text text = theText(document, "qrlblBillTitle");
    const fonts::Font& font = layoutFont(labelFont(job.form, "qrlblBillTitle"));
    // A precondition of the test: if the font measured narrower, the title would fit its 748 px
    // box and the checks for cutting would mean nothing.
    ASSERT_GT(font.width(title), 748) << "the title must be too wide for the test";

    EXPECT_TRUE(title.startsWith(text.text) && text.text.size() < title.size())
        << "drawn: " << text.text.toStdString();
    // An empty text is a prefix of any title and would pass the check above, so it is ruled out
    // separately.
    ASSERT_FALSE(text.text.isEmpty());
    EXPECT_NEAR(text.box.left(), pageX(4), kEps);
    EXPECT_NEAR(text.box.width(), pxToMm(748), kEps) << "a fixed box keeps its width";
    const double width = units::pxToMm(font.width(text.text));
    EXPECT_NEAR(drawnWidthMm(text), width, kEps);
    // This check and the next pin the cut from both sides: the drawn part fits the box, and the
    // same part with one more character does not.
    EXPECT_LE(width, text.box.width());
    EXPECT_GT(units::pxToMm(font.width(title.left(text.text.size() + 1))), text.box.width())
        << "one more character would have fitted";
    // The centre of the text must meet the centre of the box, which starts at 4 px and is 748 px
    // wide: 4 + 374 = 378 px.
    EXPECT_NEAR(text.origin.x() + width / 2, pageX(4 + 374), kEps);
    // 18 pt bold: a 24 px em, emboldened since the stand-in face has no bold.
    ASSERT_FALSE(text.runs.empty());
    for (const fonts::GlyphRun& run : text.runs) {
        EXPECT_EQ(run.emPx, 24);
        EXPECT_TRUE(run.emboldened);
    }
}

// The two captions of the customer block share one 81 px box column: the
// right-aligned name caption grows left from the column's right edge, the
// left-aligned account caption right from its left edge. In whole pixels
// both captions are 80 px, so their boxes end together.
TEST(StatementLayout, CustomerCaptionsEndAtTheSameRightEdge)
{
    Job job(jobLines(header(), 1, 1));
    const page::Document document = job.form.prepare();
    const page::Text name = theText(document, "qrlblCustName");
    const page::Text account = theText(document, "qrlblFundAcco");
    // The pixel widths below hold for exactly these two captions, so a change of wording has to
    // stop the test here.
    ASSERT_EQ(name.text, QString::fromUtf8("客户名称："));
    ASSERT_EQ(account.text, QString::fromUtf8("基金账号："));

    EXPECT_EQ(layoutWidthPx(labelFont(job.form, "qrlblCustName"), name.text), 80) << "bold 11 pt";
    EXPECT_EQ(runsWidthPx(name.runs), 80);
    EXPECT_EQ(runsWidthPx(account.runs), 80);
    for (const page::Text* text : {&name, &account}) {
        ASSERT_FALSE(text->runs.empty());
        EXPECT_EQ(text->runs.front().emPx, 15) << "11 pt, 14.67 px, rounded";
        EXPECT_TRUE(text->runs.front().emboldened);
    }
    // The 80 px of text plus the one extra pixel of a fitted box give the full 81 px of the
    // column.
    EXPECT_NEAR(name.box.width(), pxToMm(81), kEps);
    EXPECT_NEAR(name.box.right(), pageX(16 + 81), kEps);
    EXPECT_NEAR(account.box.left(), pageX(16), kEps);
    // Starting from opposite edges, both boxes must end at 16 + 81 = 97 px.
    EXPECT_NEAR(account.box.right(), name.box.right(), kEps);
}

// Outputs share the work on texts that every statement prints alike; a text
// filled from the job must never be taken for one of them.
TEST(StatementLayout, OnlyTheLayoutsOwnCaptionsAreFixed)
{
    Job job(jobLines(header(), 1, 1));
    const page::Document document = job.form.prepare();
    int fixedTexts = 0;
    for (const page::Page& page : document.pages) {
        for (const page::Operation& operation : page.operations) {
            const auto* text = std::get_if<page::Text>(&operation);
            if (!text)
                continue;
            // Null for the data texts of the rows, which are not labels; their values come from
            // records, so they must not be marked as fixed.
            const auto* label = dynamic_cast<const TQRLabel*>(job.form.findElement(text->element));
            // These are the labels filled from the job. A further label that takes its caption
            // from a job has to be added here, or the test will expect it to be fixed. The notes
            // are not listed, as their variable parts come from the settings.
            const bool jobCaption = text->element.starts_with("qrlbl")
                                    && QStringList{"qrlblReceiver", "qrlblAddress", "qrlblZipCode", "qrlblCustNameEx",
                                                   "qrlblFundAcco1", "qrlblBillTitle", "qrlblBillDate"}
                                           .contains(QString::fromStdString(text->element));
            EXPECT_EQ(text->fixed, label != nullptr && !jobCaption) << text->element;
            // Adds 1 for a fixed text and 0 otherwise.
            fixedTexts += text->fixed;
        }
    }
    // Without a lower bound the test would also pass if hardly any texts were drawn or marked.
    EXPECT_GT(fixedTexts, 20) << "headings, captions and notes";
}

TEST(StatementLayout, TextOfWidthZeroDrawsNothingNotEvenItsFill)
{
    Job job(jobLines(header(), 1, 1));
    // Set before prepare(), which reads the element's size when it lays out the row.
    job.form.findElement("qrdbe2")->width = 0;
    const page::Document document = job.form.prepare();
    EXPECT_TRUE(operationsOf(document, "qrdbe2").empty());
    // Shows that the row itself was printed, so the missing operations are due to the width and
    // not to a missing band.
    EXPECT_EQ(opsOf<page::Text>(document, "qrdbe4").size(), 1u) << "its neighbours still print";
}

// ---- page footer -----------------------------------------------------------------

TEST(StatementLayout, PictureFillsItsSquareOnEveryPage)
{
    for (const bool withPicture : {true, false}) {
        // Eleven balances are the smallest number in the paging cases whose rows need a second
        // page; the footer, and the picture in it, must then appear twice.
        Job job(jobLines(header(), 11, 1));
        if (withPicture) {
            // Deliberately not square: a picture of 2 by 1 pixels must still be given the whole
            // square box, without keeping its proportions.
            QImage picture(2, 1, QImage::Format_RGB32);
            picture.fill(Qt::red);
            job.form.QRImage2->picture = picture;
        }
        const page::Document document = job.form.prepare();
        ASSERT_EQ(document.pages.size(), 2u);
        for (std::size_t p = 0; p < document.pages.size(); ++p) {
            const auto pictures = only<page::Picture>(document.pages[p].operations);
            if (!withPicture) {
                // With no picture set there must be no operation at all, not one with an empty
                // image.
                EXPECT_TRUE(pictures.empty()) << "page " << p + 1;
                continue;
            }
            ASSERT_EQ(pictures.size(), 1u) << "page " << p + 1;
            const page::Picture& picture = pictures.front();
            EXPECT_EQ(picture.element, "QRImage2");
            EXPECT_NEAR(picture.box.left(), pageX(514), kEps);
            EXPECT_NEAR(picture.box.top(), kFooterTop + pxToMm(5), kEps);
            // The box is 180 px wide and high, which is 47.625 mm.
            EXPECT_NEAR(picture.box.width(), 47.625, kEps);
            EXPECT_NEAR(picture.box.height(), 47.625, kEps);
            EXPECT_EQ(picture.image.size(), QSize(2, 1)) << "scaled when painted, not in the model";
        }
    }
}

// What a PDF records about itself: the firm as configured is the author,
// never the customer, whose name stays on the page only.
TEST(StatementLayout, DocumentInfoNamesTitlePeriodFirmAndAccount)
{
    const QString firm = QStringLiteral("明远基金管理有限公司");
    // The empty name checks that the author is then left empty and not filled from some other
    // value.
    for (const QString& firmName : {firm, QString()}) {
        SCOPED_TRACE(firmName.isEmpty() ? "no firm name" : "firm name");
        StatementSettings settings = StatementSettings::defaults();
        settings.firmName = firmName;
        Job job(jobLines(header({{7, "张三丰"}, {10, "0123456789"}, {34, "明远基金客户对账单"}}), 1, 1), settings);
        // All four values are compared in full, so the customer's name from field 7 cannot appear
        // in any of them. The subject is the period line as printed, and the keywords are the
        // account number from field 10.
        const page::Info info = job.form.prepare().info;
        EXPECT_EQ(info.title, QStringLiteral("明远基金客户对账单"));
        EXPECT_EQ(info.subject, QStringLiteral("对账单起止日期：2026年11月01日-2026年11月30日"));
        EXPECT_EQ(info.author, firmName);
        EXPECT_EQ(info.keywords, QStringLiteral("0123456789"));
    }
}

TEST(StatementLayout, NotesCarryTheSettingsOnEveryPage)
{
    // The settings go into the form when it is constructed, so they have to be complete before the
    // Job is made.
    StatementSettings settings = StatementSettings::defaults();
    settings.firmWebAddress = "fund.test.example";
    settings.servicePhone = "95555-0123";
    Job job(jobLines(header(), 11, 1), settings);
    const page::Document document = job.form.prepare();
    ASSERT_EQ(document.pages.size(), 2u);
    const struct {
        const char* element;
        QString piece;
    } notes[] = {
        {"QRLabel12", QString::fromUtf8("及时登录我公司网站fund.test.example或拨打")},
        {"QRLabel13", QString::fromUtf8("我公司客服热线95555-0123查询账户信息。")},
        {"QRLabel15", QString::fromUtf8("中心95555-0123联系。")},
    };
    for (const auto& note : notes) {
        const auto texts = opsOf<page::Text>(document, note.element);
        // One copy per page: the notes belong to the page footer, which is printed on both pages.
        ASSERT_EQ(texts.size(), document.pages.size()) << note.element;
        for (const page::Text& text : texts) {
            EXPECT_TRUE(text.text.contains(note.piece)) << note.element << ": " << text.text.toStdString();
            EXPECT_GE(text.box.top(), kFooterTop) << note.element;
        }
    }
    const QString fullNote3 = QString::fromUtf8("我公司客服热线95555-0123查询账户信息。您也可以到办理网点对申请确认情况进行查询。");
    // Uses a one-page job because theText accepts exactly one printing. The temporary Job and
    // document live until the end of the whole statement, long enough for the comparison.
    EXPECT_EQ(theText(Job(jobLines(header(), 1, 1), settings).form.prepare(), "QRLabel13").text, fullNote3);
}

// ---- empty tables ------------------------------------------------------------------

struct EmptyTableCase {
    const char* name;
    // One of the two is 0 and the other 1, so the second table shows that the empty one does not
    // disturb it.
    int balances, transactions;
    const char* headerBand;
    const char* rowBand;
    const char* footerBand;
    const char* rule;
    QRectF ruleBoxPx; // relative to the footer band
    const char* otherText; // a data text of the other table and its value
    const char* otherValue;
    // In drawing order; their number is also the expected number of heading cells.
    std::vector<const char*> headings;
};

void PrintTo(const EmptyTableCase& c, std::ostream* os) { *os << c.name; }

const EmptyTableCase kEmptyTableCases[] = {
    {"balances", 0, 1, "QRBand4", "QRBand5", "QRBand0", "qrshp4", {11, -1, 735, 1}, "qrdbe12", "t1-7",
     {"基金名称", "基金代码", "期末份额(份)", "未付收益", "净值日期", "单位净值", "参考市值", "分红方式", "销售机构"}},
    {"transactions", 1, 0, "QRBand1", "QRBand6", "QRBand2", "qrshp3", {12, 0, 733, 1}, "qrdbe2", "b1-2",
     {"基金名称", "确认日期", "业务类型", "确认份额(份)", "确认金额", "手续费", "单位净值", "销售机构", "确认结果"}},
};

class EmptyTable : public ::testing::TestWithParam<EmptyTableCase> {};

TEST_P(EmptyTable, PrintsHeadingsOneRowOfBlankCellsAndTheRule)
{
    const EmptyTableCase& c = GetParam();
    // An empty table still prints its row band once, with blank cells, so headings and rule keep
    // the same distance as with one record.
    Job job(jobLines(header(), c.balances, c.transactions));
    const page::Document document = job.form.prepare();

    const auto heading = bandOperations(document, c.headerBand);
    const auto headingCells = only<page::Frame>(heading);
    // ASSERT, because the loop over the texts below reads the first cell.
    ASSERT_EQ(headingCells.size(), c.headings.size());
    for (const auto& cell : headingCells)
        EXPECT_EQ(cell.brush, clSilver) << cell.element;
    QStringList headingTexts;
    // The heading band also draws text above the cells; taking only texts from the first cell's
    // top edge downwards leaves the column headings.
    for (const auto& text : only<page::Text>(heading))
        if (text.box.top() >= headingCells.front().box.top())
            headingTexts << text.text;
    QStringList expected;
    for (const char* h : c.headings)
        expected << QString::fromUtf8(h);
    EXPECT_EQ(headingTexts, expected);

    ASSERT_EQ(spotsOf(document, c.rowBand).size(), 1u);
    const auto row = bandOperations(document, c.rowBand);
    const auto cells = only<page::Frame>(row);
    EXPECT_EQ(cells.size(), 9u);
    for (const auto& cell : cells)
        EXPECT_EQ(cell.brush, clWhite) << cell.element;
    // The cells are drawn as frames, so blank cells mean nine frames and no text operation, not
    // texts with empty strings.
    EXPECT_TRUE(only<page::Text>(row).empty()) << "the empty row shows no text";

    // at() throws if the footer band was not printed, which fails the test instead of reading past
    // an empty vector.
    const Spot footer = spotsOf(document, c.footerBand).at(0);
    const auto rules = only<page::Frame>(bandOperations(document, c.footerBand));
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules.front().element, c.rule);
    const QRectF& px = c.ruleBoxPx;
    EXPECT_NEAR(rules.front().box.left(), pageX(static_cast<int>(px.left())), kEps);
    // The offset may be negative: the balance rule has top -1 and so lies one pixel above its
    // footer band, at 117.4 - 0.265 mm in this case.
    EXPECT_NEAR(rules.front().box.top(), footer.top + pxToMm(px.top()), kEps);
    EXPECT_NEAR(rules.front().box.width(), pxToMm(px.width()), kEps);
    EXPECT_NEAR(rules.front().box.height(), pxToMm(px.height()), kEps);

    // The other table prints its record as usual.
    EXPECT_EQ(theText(document, c.otherText).text, QString::fromLatin1(c.otherValue));
}

INSTANTIATE_TEST_SUITE_P(Cases, EmptyTable, ::testing::ValuesIn(kEmptyTableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- golden page-model dumps ----------------------------------------------------------

// One whole job's page model against tests/report/golden/<name>.txt.
// MAILSHEET_UPDATE_GOLDEN=1 rewrites the files instead of comparing.
struct GoldenCase {
    // Names the golden file and, with hyphens replaced, the test.
    const char* name;
    std::string jobText; // empty: read examples/statement.job
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

// Ends every line with CR LF, the last one included, as Job does when it joins its lines.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines)
        text += l + "\r\n";
    return text;
}

std::vector<GoldenCase> goldenCases()
{
    const std::string period = "\r\n" + gbk("2026年11月01日") + "\r\n" + gbk("2026年11月30日") + "\r\n";
    const std::string customer = header({{4, "李四"}, {5, "北京市西城区金融大街1号"}, {6, "100033"}, {7, "李四"},
                                         {10, "F00098765432"}, {34, "明远基金管理有限公司客户对账单"}, {35, "END"}});
    // Fields that are not listed stay empty but keep their separators, so the numbers here are the
    // column numbers of the balance table.
    const std::string balance = recordWith('2', 20, {{2, "110022"}, {3, "明远消费行业股票"}, {5, "红利再投资"},
                                                     {6, "12345.67"}, {10, "3.2150"}, {12, "39691.33"},
                                                     {13, "直销"}, {17, "0.00"}, {20, "20261130"}});
    std::vector<std::string> eleven{"JJJYDZD", "0", gbk("2026年11月01日"), gbk("2026年11月30日"), customer};
    // The same record eleven times is enough to open a second page, which puts the page break into
    // a golden dump.
    for (int i = 0; i < 11; ++i)
        eleven.push_back(balance);
    eleven.push_back(recordWith('3', 28, {{7, "20261103"}, {9, "申购"}, {11, "明远消费行业股票"},
                                          {13, "10000.00"}, {14, "3101.26"}, {15, "15.00"}, {16, "3.2198"},
                                          {17, "直销"}, {28, "成功"}}));
    // The empty text makes the test load the example file. The job without records ends after the
    // period, so it has no header record and both tables are empty.
    return {
        {"sample-statement", ""},
        {"one-balance-record", "JJJYDZD\r\n0" + period + customer + "\r\n" + balance + "\r\n"},
        {"no-records", "JJJYDZD\r\n0" + period},
        {"eleven-balance-records", joined(eleven)},
    };
}

std::string readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

void writeFile(const QString& path, const std::string& bytes)
{
    // The folder for actual dumps lies in the build tree and may not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT leaves only this function; the calling test goes on, though it is already marked as
    // failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// The first line where two texts differ, for the failure message.
std::string firstDifference(const std::string& expected, const std::string& actual)
{
    std::istringstream a(expected), b(actual);
    std::string la, lb;
    for (int n = 1;; ++n) {
        // Both texts are read before anything is compared, so the line number stays the same for
        // both, and a shorter text shows as (end).
        const bool moreA = static_cast<bool>(std::getline(a, la));
        const bool moreB = static_cast<bool>(std::getline(b, lb));
        // Also the answer when two texts differ only in a line break at the very end, since
        // getline returns the same last line with or without it.
        if (!moreA && !moreB)
            return "no line differs";
        if (!moreA || !moreB || la != lb)
            return "line " + std::to_string(n) + ":\n  golden: " + (moreA ? la : "(end)") + "\n  actual: " +
                   (moreB ? lb : "(end)");
    }
}

// Takes a GoldenCase by value of its two strings; the cases are built when the suite is
// instantiated, not inside the test.
class GoldenDump : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenDump, PageModelMatchesTheReviewedDump)
{
    const GoldenCase& c = GetParam();
    JobLines lines;
    if (c.jobText.empty())
        lines.loadFromFile(MAILSHEET_SOURCE_DIR "/examples/statement.job");
    else
        lines.setText(c.jobText);
    TfrmBillPrintJJJYDZD form;
    handOverJob(form, lines, ",", "\"");
    const std::string actual = page::dump(form.prepare());

    const QString golden = QStringLiteral(MAILSHEET_SOURCE_DIR "/tests/report/golden/%1.txt").arg(c.name);
    // Exactly 1 turns rewriting on; other values still compare. The test is then reported as
    // skipped, so an update run is not mistaken for a passed comparison.
    if (qEnvironmentVariable("MAILSHEET_UPDATE_GOLDEN") == QLatin1String("1")) {
        writeFile(golden, actual);
        GTEST_SKIP() << "rewrote " << golden.toStdString();
    }
    const std::string expected = readFile(golden);
    if (actual == expected)
        return;
    // The actual dump goes to the build tree, so a failed comparison leaves the golden file as it
    // was and the two can be compared side by side.
    const QString written = QStringLiteral(MAILSHEET_BINARY_DIR "/tests/report/golden-actual/%1.txt").arg(c.name);
    writeFile(written, actual);
    ADD_FAILURE() << "page model differs from " << golden.toStdString() << "\n"
                  << firstDifference(expected, actual) << "\n"
                  << "see: diff -u " << golden.toStdString() << ' ' << written.toStdString() << "\n"
                  << "after review, MAILSHEET_UPDATE_GOLDEN=1 rewrites the golden files";
}

INSTANTIATE_TEST_SUITE_P(Jobs, GoldenDump, ::testing::ValuesIn(goldenCases()), [](const auto& info) {
    // GoogleTest does not accept hyphens in test names, so one-balance-record becomes
    // one_balance_record; the file name keeps its hyphens.
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

} // namespace
} // namespace mailsheet::test

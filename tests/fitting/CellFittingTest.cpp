// The fitted cells on the page model: one line in the middle of the cell, or
// two lines one above the other, row by row.

#include "engine/Units.h"
#include "jobfile/JobLines.h"
#include "render/JobHandOver.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "support/ScopedLauncherForm.h"
#include "text/Cp936.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace mailsheet {
namespace {

// Job lines hold code page 936 bytes, so the UTF-8 literals are converted before they go into a
// record.
std::string gbk(const char* utf8) { return cp936::fromUnicode(QString::fromUtf8(utf8)); }

// Quotes each field and joins them with commas, the same marks that layOut passes to handOverJob.
// Nothing is escaped, so a field must not hold a double quote itself.
std::string record(const std::vector<std::string>& fields)
{
    // An empty line marks the first field. This holds even when that field is empty, since its two
    // quotes are already in the line by the second.
    std::string line;
    for (const auto& f : fields)
        line += (line.empty() ? "\"" : ",\"") + f + "\"";
    return line;
}

// A record of 20 fields, empty but for the type "2", the fund and the agency. It becomes a row of
// QRBand5.
std::string balance(const std::string& fund, const std::string& agency)
{
    std::vector<std::string> f(20);
    f[0] = "2", f[2] = fund, f[12] = agency;
    return record(f);
}

// The same two values in a record of type "3", which has 28 fields and other positions for them.
// It becomes a row of QRBand6.
std::string trade(const std::string& fund, const std::string& agency)
{
    std::vector<std::string> f(28);
    f[0] = "3", f[10] = fund, f[16] = agency;
    return record(f);
}

// One pair gives both a balance and a trade record, so row n of QRBand5 and row n of QRBand6 show
// the same values.
struct Row {
    std::string fund;
    std::string agency;
};

// Lays out a statement whose balance and transaction tables both hold rows.
class CellFitting : public ::testing::Test {
protected:
    page::Document layOut(const std::vector<Row>& rows)
    {
        // Four lines come ahead of the records.
        std::string text = "x\r\n0\r\ns\r\ne\r\n";
        for (const Row& r : rows)
            text += balance(r.fund, r.agency) + "\r\n" + trade(r.fund, r.agency) + "\r\n";
        lines_.setText(text);
        TfrmBillPrintJJJYDZD form;
        handOverJob(form, lines_, ",", "\"");
        return form.prepare();
    }

    testing::ScopedLauncherForm launcher_;
    JobLines lines_;
};

struct Placed {
    QString text;
    double topPx;    // below the row band's top
    double centrePx; // from the band's left edge
};

// The text that element draws in row number row (from 0) of band.
std::optional<Placed> textIn(const page::Document& doc, const char* band, int row, const char* element)
{
    // Counts the bands of this name over all pages, so row numbers run on across a page break.
    int seen = 0;
    for (const page::Page& p : doc.pages) {
        for (const auto& b : p.bands) {
            // The count moves only when the name matches, because || stops at the first true
            // operand.
            if (b.name != band || seen++ != row)
                continue;
            for (const auto& op : p.operations) {
                const auto* t = std::get_if<page::Text>(&op);
                // The operations belong to the whole page and the same element recurs in each row,
                // so its position picks out the one in this band. Half a millimetre of slack is
                // allowed above the top.
                if (!t || t->element != element || t->box.top() < b.top - 0.5 || t->box.top() > b.top + b.height)
                    continue;
                // Boxes are in millimetres on the page; the band's left edge lies 5 mm in.
                return Placed{t->text, units::mmToPx(t->box.top() - b.top),
                              units::mmToPx(t->box.center().x() - 5.0)};
            }
            // The row exists but the element draws no text there, which is a valid answer and no
            // failure.
            return std::nullopt;
        }
    }
    // A missing row fails the test, so that an expected absence of text cannot pass merely because
    // the row was never laid out.
    ADD_FAILURE() << "no row " << row << " in " << band;
    return std::nullopt;
}

// Whether element paints anything (fill or text) in that row.
bool paints(const page::Document& doc, const char* band, int row, const char* element)
{
    // Unlike textIn, a missing row just gives false here, so the tests first find the row through
    // textIn.
    int seen = 0;
    for (const page::Page& p : doc.pages)
        for (const auto& b : p.bands) {
            if (b.name != band || seen++ != row)
                continue;
            for (const auto& op : p.operations) {
                const std::string* name = std::visit([](const auto& o) { return &o.element; }, op);
                const QRectF box = std::visit([](const auto& o) { return o.box; }, op);
                if (*name == element && box.top() >= b.top - 0.5 && box.top() <= b.top + b.height)
                    return true;
            }
        }
    return false;
}

// A fitted cell has one element for a value on a single line and two others for a value on two
// lines; a row uses one set or the other.
struct Cell {
    const char* band;
    const char* single;
    const char* first;
    const char* second;
    double centrePx;
    double secondTopPx;
    bool fund; // fund name (else sales agency)
};

// Centres are written as left edge plus half the text width: 13 + 62 is the middle of a 124 px
// text starting at 13 px.
constexpr Cell kCells[] = {
    {"QRBand5", "qrdbe1", "QRDBText5", "QRDBText6", 13 + 62, 17, true},
    {"QRBand5", "qrdbe9", "QRDBText1", "QRDBText2", 688 + 28, 17, false},
    {"QRBand6", "qrdbe11", "QRDBText7", "QRDBText8", 13 + 64, 17, true},
    {"QRBand6", "qrdbe19", "QRDBText3", "QRDBText4", 626 + 29.5, 18, false},
};

// The row order makes each kind of value follow a different one, so anything left over from the
// row before would show up.
TEST_F(CellFitting, ShortValuesPrintOnceInTheMiddleLongOnesOnTwoLines)
{
    const std::string shortFund = gbk("明远成长混合"), longFund = gbk("明远中证海外中国互联网50交易型开放式指数证券投资基金");
    const std::string shortAgency = gbk("直销"), longAgency = gbk("上海天天向上基金销售有限公司");
    // Rows: long, short, long, empty, short.
    const auto doc = layOut({{longFund, longAgency}, {shortFund, shortAgency}, {longFund, longAgency},
                             {"", ""}, {shortFund, shortAgency}});
    for (const Cell& c : kCells) {
        SCOPED_TRACE(c.single);
        const std::string& longValue = c.fund ? longFund : longAgency;
        const std::string& shortValue = c.fund ? shortFund : shortAgency;
        for (int row : {0, 2}) {
            const auto first = textIn(doc, c.band, row, c.first);
            const auto second = textIn(doc, c.band, row, c.second);
            ASSERT_TRUE(first && second) << "row " << row;
            EXPECT_NEAR(first->topPx, 4, 0.01);
            EXPECT_NEAR(second->topPx, c.secondTopPx, 0.01);
            EXPECT_NEAR(first->centrePx, c.centrePx, 0.01);
            // A prefix, not the whole: the agency has 14 characters and the cell holds about 4 on
            // a line, so only the first 8 or so are printed.
            EXPECT_TRUE(cp936::toUnicode(longValue).startsWith(first->text + second->text));
            EXPECT_FALSE(paints(doc, c.band, row, c.single));
        }
        for (int row : {1, 4}) { // one line again after a two-line row
            const auto single = textIn(doc, c.band, row, c.single);
            ASSERT_TRUE(single) << "row " << row;
            EXPECT_EQ(single->text, cp936::toUnicode(shortValue));
            EXPECT_NEAR(single->topPx, 8, 0.01);
            EXPECT_NEAR(single->centrePx, c.centrePx, 0.01);
            EXPECT_FALSE(paints(doc, c.band, row, c.first));
            EXPECT_FALSE(paints(doc, c.band, row, c.second));
        }
        // An empty value after a two-line row leaves the cell blank.
        EXPECT_FALSE(textIn(doc, c.band, 3, c.single));
        EXPECT_FALSE(textIn(doc, c.band, 3, c.first));
        EXPECT_FALSE(textIn(doc, c.band, 3, c.second));
    }
}

// The same value is measured at two widths: at 124 px its last letter no longer fits and moves to
// the second line, while at 128 px all of it stays on one.
TEST_F(CellFitting, OneValueTakesTwoLinesAt124PxAndOneAt128Px)
{
    const std::string fund = gbk("华安黄金易ETF联接A");
    const auto doc = layOut({{fund, gbk("直销")}});
    EXPECT_FALSE(textIn(doc, "QRBand5", 0, "qrdbe1"));
    ASSERT_TRUE(textIn(doc, "QRBand5", 0, "QRDBText6"));
    EXPECT_EQ(textIn(doc, "QRBand5", 0, "QRDBText6")->text, QStringLiteral("A"));
    ASSERT_TRUE(textIn(doc, "QRBand6", 0, "qrdbe11"));
    EXPECT_EQ(textIn(doc, "QRBand6", 0, "qrdbe11")->text, cp936::toUnicode(fund));
}

// The name has 29 characters and a line of this cell takes about 9, so some 18 are printed. The
// prefix check shows that they are the first ones, the size check that the rest is left out.
TEST_F(CellFitting, ThirdAndLaterLinesAreDropped)
{
    const std::string fund = gbk("明远标普石油天然气上游股票型证券投资基金联接基金人民币份额");
    const auto doc = layOut({{fund, gbk("直销")}});
    const auto first = textIn(doc, "QRBand5", 0, "QRDBText5");
    const auto second = textIn(doc, "QRBand5", 0, "QRDBText6");
    ASSERT_TRUE(first && second);
    const QString whole = cp936::toUnicode(fund);
    EXPECT_TRUE(whole.startsWith(first->text + second->text));
    EXPECT_LT((first->text + second->text).size(), whole.size());
}

} // namespace
} // namespace mailsheet

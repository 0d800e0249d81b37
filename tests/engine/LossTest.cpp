// What a report run records as lost: a data text or a caption from the job
// cut to its box, a value OnPrint shortens for good, what the report knew
// before the run; one loss for the texts of one cell; nothing for the
// layout's own captions.

#include "engine/EngineTestFonts.h"
#include "engine/TQuickRep.h"
#include "memdata/TRxMemoryData.h"
#include "text/Cp936.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mailsheet::test {
namespace {

using page::LossClass;
using page::LossKind;

// A report that knows, for some rows of its table, where their value came from.
class ReportWithOrigins : public TQuickRep {
public:
    const page::LossOrigin* lossOrigin(const TQRCustomLabel&, const TRxMemoryData* dataSet, int row) const override
    {
        const auto found = origins.find(row);
        return dataSet && found != origins.end() ? &found->second : nullptr;
    }
    std::map<int, page::LossOrigin> origins;
};

// A title band with labels, and a table of one column printed by two data
// texts one above the other (as a two-line cell prints).
class Losses : public ::testing::Test {
protected:
    Losses()
    {
        report.font = songti();
        title = report.addBand<TQRBand>("title", TBandType::Title, 157);
        rows = report.addBand<TQRSubDetail>("rows", 33);
        table.addFieldDef({"c_col1"});
        table.open();
        rows->dataSet = &table;
        upper = cellText("upper", 4);
        lower = cellText("lower", 17);
    }

    TQRDBText* cellText(const char* name, int top)
    {
        auto* text = rows->add<TQRDBText>(name, 13, top, 60, 13);
        text->dataSet = &table;
        text->dataField = "c_col1";
        text->reportName = cp936::fromUnicode(QStringLiteral("基金名称"));
        text->lossClass = LossClass::Name;
        return text;
    }

    TQRLabel* label(const char* name, const char* utf8, bool fixed, bool autoSize = false)
    {
        auto* text = title->add<TQRLabel>(name, 4, 20, 60, 20);
        text->caption = cp936::fromUnicode(QString::fromUtf8(utf8));
        text->font = songti();
        text->captionFixed = fixed;
        text->autoSize = autoSize;
        return text;
    }

    void rowsOf(const std::vector<std::string>& values)
    {
        for (const std::string& value : values) {
            table.append();
            table.fieldByName("c_col1").setAsString(value);
            table.post();
        }
    }

    std::vector<page::Loss> losses()
    {
        const page::Document document = report.prepare();
        std::vector<page::Loss> all;
        for (const page::Page& p : document.pages)
            all.insert(all.end(), p.losses.begin(), p.losses.end());
        return all;
    }

    ReportWithOrigins report;
    TRxMemoryData table{"table"};
    TQRBand* title = nullptr;
    TQRSubDetail* rows = nullptr;
    TQRDBText* upper = nullptr;
    TQRDBText* lower = nullptr;
};

TEST_F(Losses, DataTextCutToItsBoxIsOneLossOfItsCell)
{
    lower->onPrint = [](TQRDBText& sender, std::string&) { sender.width = 0; };
    rowsOf({"fits", "alpha beta gamma delta"});
    const std::vector<page::Loss> found = losses();
    ASSERT_EQ(found.size(), 1u);
    const page::Loss& loss = found[0];
    EXPECT_EQ(loss.kind, LossKind::BoxCut);
    EXPECT_EQ(loss.lossClass, LossClass::Name) << "the text's own class";
    EXPECT_EQ(loss.page, 1);
    EXPECT_EQ(loss.band, "rows");
    EXPECT_EQ(loss.element, "upper");
    EXPECT_EQ(loss.table, "table");
    EXPECT_EQ(loss.row, 2);
    EXPECT_EQ(loss.name, cp936::fromUnicode(QStringLiteral("基金名称")));
    EXPECT_EQ(loss.value, "alpha beta gamma delta");
    EXPECT_TRUE(QStringLiteral("alpha beta gamma delta").startsWith(loss.printed));
    EXPECT_LT(loss.printed.size(), 22);
}

// Two texts that show one value: the cell is one loss, of the earliest kind
// either met, printing both lines in order.
TEST_F(Losses, TextsOfOneCellMakeOneLossWithTheirLines)
{
    upper->onPrint = [](TQRDBText&, std::string& value) { value = "first line that is far too wide"; };
    lower->onPrint = [](TQRDBText& sender, std::string& value) {
        value = "second";
        sender.restDropped = true;
    };
    rowsOf({"first line that is far too wide second third"});
    const std::vector<page::Loss> found = losses();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, LossKind::BeyondLines);
    EXPECT_EQ(found[0].element, "upper");
    const QStringList lines = found[0].printed.split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(QStringLiteral("first line that is far too wide").startsWith(lines[0]));
    EXPECT_EQ(lines[1], QStringLiteral("second"));
    EXPECT_EQ(found[0].value, "first line that is far too wide second third") << "the stored value, not OnPrint's";
}

// OnPrint sets the flag for the row it prints: the next row starts clear.
TEST_F(Losses, RestDroppedHoldsForItsRowOnly)
{
    lower->onPrint = [](TQRDBText& sender, std::string& value) {
        sender.restDropped = value == "long";
        value = "x";
    };
    rowsOf({"long", "short"});
    const std::vector<page::Loss> found = losses();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].row, 1);
}

// What the report knew before the run names the loss and gives the value,
// also where the cell prints nothing; a value lost whole is a figure loss in
// any cell.
TEST_F(Losses, OriginFromTheReportNamesTheLossEvenOfAnEmptyCell)
{
    rowsOf({"ok", "", "cut"});
    report.origins = {{1, {LossKind::FieldDropped, "dropped whole"}}, {2, {LossKind::ColumnCut, "cut and more"}}};
    const std::vector<page::Loss> found = losses();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].kind, LossKind::FieldDropped);
    EXPECT_EQ(found[0].lossClass, LossClass::Figure);
    EXPECT_EQ(found[0].row, 2);
    EXPECT_EQ(found[0].value, "dropped whole");
    EXPECT_TRUE(found[0].printed.isEmpty());
    EXPECT_FALSE(found[0].box.isEmpty()) << "the mark goes where the cell's texts stand";
    EXPECT_EQ(found[1].kind, LossKind::ColumnCut);
    EXPECT_EQ(found[1].lossClass, LossClass::Name);
    EXPECT_EQ(found[1].value, "cut and more");
    EXPECT_EQ(found[1].printed, QStringLiteral("cut\ncut"));
}

TEST_F(Losses, CaptionFromTheJobCutIsATitleCutTheLayoutsOwnIsNoLoss)
{
    label("layoutCaption", "对账期内余额表对账期内余额表对账期内余额表", true);
    label("wholeAutoSize", "对账期内余额表对账期内余额表对账期内余额表", false, true);
    TQRLabel* title = label("jobCaption", "明远基金管理有限公司客户对账单", false);
    title->lossClass = LossClass::Name;
    const std::vector<page::Loss> found = losses();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, LossKind::TitleCut);
    EXPECT_EQ(found[0].lossClass, LossClass::Name);
    EXPECT_EQ(found[0].element, "jobCaption");
    EXPECT_EQ(found[0].band, "title");
    EXPECT_TRUE(found[0].table.empty());
    EXPECT_EQ(found[0].row, 0);
    EXPECT_EQ(found[0].value, title->caption);
    EXPECT_TRUE(QStringLiteral("明远基金管理有限公司客户对账单").startsWith(found[0].printed));
}

} // namespace
} // namespace mailsheet::test

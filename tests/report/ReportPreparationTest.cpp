#include "report/StatementJob.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "text/Cp936.h"
#include "text/Error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mailsheet {
namespace {

using test::gbk;
using test::headerRecord;
using test::Job;
using test::record;
using test::tableRecord;

// Looks the column up by its name, c_col1 upwards, so number is the 1-based field number of the
// record, while row counts from 0.
std::string column(const TRxMemoryData& table, int row, int number)
{
    return table.value(row, table.findField("c_col" + std::to_string(number)));
}

TEST(ReportPreparation, HeaderValuesGoToTheirLabels)
{
    // With 35 fields, field 34 has a separator after it and so reaches the title label; the next
    // test shows what happens when it is the last field.
    Job job({"x", "0", "s", "e", headerRecord(35), tableRecord('2', 3)});
    job.run();
    EXPECT_EQ(job.form.qrlblReceiver->caption, "h4");
    EXPECT_EQ(job.form.qrlblAddress->caption, "h5");
    EXPECT_EQ(job.form.qrlblZipCode->caption, "h6");
    EXPECT_EQ(job.form.qrlblCustNameEx->caption, "h7");
    EXPECT_EQ(job.form.qrlblFundAcco1->caption, "h10");
    EXPECT_EQ(job.form.qrlblBillTitle->caption, "h34");
    EXPECT_EQ(job.form.headerLine(), 4);
}

TEST(ReportPreparation, ShortHeaderKeepsLayoutCaptionsAndBlanksCustomerLines)
{
    // 34 fields: field 34 is the last one and has no separator after it.
    Job job({"x", "0", "s", "e", headerRecord(34)});
    job.form.qrlblCustNameEx->caption = "stale";
    job.run();
    EXPECT_EQ(job.form.qrlblBillTitle->caption, gbk("对账单标题"));
    EXPECT_EQ(job.form.qrlblFundAcco1->caption, "h10");

    // With five fields, field 4 is the last one followed by a separator. Address and zip code keep
    // their layout captions, but the customer name and account are emptied, even over the stale
    // text set here.
    Job shortJob({"x", "0", "s", "e", headerRecord(5)});
    shortJob.form.qrlblCustNameEx->caption = "stale";
    shortJob.run();
    EXPECT_EQ(shortJob.form.qrlblReceiver->caption, "h4");
    EXPECT_EQ(shortJob.form.qrlblAddress->caption, "qrlblAddress"); // field 5 is the last
    EXPECT_EQ(shortJob.form.qrlblZipCode->caption, "qrlblZipCode");
    EXPECT_EQ(shortJob.form.qrlblCustNameEx->caption, "");
    EXPECT_EQ(shortJob.form.qrlblFundAcco1->caption, "");
}

TEST(ReportPreparation, HeaderSearchUsesFirstHeaderAndFallsBackToLineZero)
{
    Job two({"x", "0", "s", "e", tableRecord('2', 3), record({"1", "a", "b", "first", "x"}),
             record({"1", "a", "b", "second", "x"})});
    two.run();
    EXPECT_EQ(two.form.headerLine(), 5);
    EXPECT_EQ(two.form.qrlblReceiver->caption, "first");
    EXPECT_EQ(two.form.balanceTable()->recordCount(), 1); // header records make no rows

    // Line 1 has "1" as its second byte but lines 0 to 3 are never records.
    Job none({record({"9", "a", "b", "from line 0", "x"}), "\"1\"", "s", "e", tableRecord('3', 3)});
    none.run();
    EXPECT_EQ(none.form.headerLine(), 0);
    EXPECT_EQ(none.form.qrlblReceiver->caption, "from line 0");
    EXPECT_EQ(none.form.tradeTable()->recordCount(), 1);
}

TEST(ReportPreparation, InterleavedRecordsKeepTheirOrderInTheirOwnTable)
{
    // The empty line, the type 9 record and the bare 2 without quotes must add no row, so both
    // tables end with two rows. Field 1, the record type, is stored too, in c_col1.
    Job job({"x", "0", "s", "e", tableRecord('3', 3, "t1-"), tableRecord('2', 3, "b1-"), "", "\"9\",\"z\"",
             "2", tableRecord('2', 3, "b2-"), tableRecord('3', 40, "t2-")});
    job.run();
    const TRxMemoryData& balances = *job.form.balanceTable();
    const TRxMemoryData& trades = *job.form.tradeTable();
    ASSERT_EQ(balances.recordCount(), 2);
    ASSERT_EQ(trades.recordCount(), 2);
    EXPECT_EQ(column(balances, 0, 3), "b1-3");
    EXPECT_EQ(column(balances, 1, 3), "b2-3");
    EXPECT_EQ(column(trades, 0, 1), "3");
    EXPECT_EQ(column(trades, 1, 40), "t2-40"); // exactly 40 fields fill every column
    EXPECT_EQ(column(trades, 0, 4), "");       // missing columns stay empty
}

TEST(ReportPreparation, RecordOfFortyOneFieldsStopsTheRunWithTheTablesMessage)
{
    struct Case {
        char type;
        const char* message;
    };
    // The tables end at c_col40, so field 41 has no column to go to, and the message names the
    // table that was being filled.
    for (const Case c : {Case{'2', "mdtTemp2: Field 'c_col41' not found"},
                         Case{'3', "mdtTemp3: Field 'c_col41' not found"}}) {
        Job job({"x", "0", "s", "e", tableRecord(c.type, 41)});
        try {
            job.run();
            ADD_FAILURE() << "no error for record type " << c.type;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(ReportPreparation, LongValueIsCutToItsFirst300Bytes)
{
    // The limit counts bytes, not characters: the two Chinese characters take 4 bytes, so 296 of
    // the 400 letters remain.
    const std::string longName = gbk("基金") + std::string(400, 'N');
    Job job({"x", "0", "s", "e", record({"2", "code", longName, "x"})});
    job.run();
    EXPECT_EQ(column(*job.form.balanceTable(), 0, 3), longName.substr(0, 300));
}

TEST(ReportPreparation, PeriodIsPutInOnceAndPrintedLiterallyInEveryRun)
{
    struct Case {
        const char* start;
        const char* end;
        const char* label; // UTF-8
    };
    const Case cases[] = {
        {"2026年11月01日", "2026年11月30日", "对账单起止日期：2026年11月01日-2026年11月30日"},
        {" 100% ", "%d-%s", "对账单起止日期： 100% -%d-%s"},
        {"", "", "对账单起止日期：-"},
        {"%s", "%%", "对账单起止日期：%s-%%"},
    };
    for (const Case& c : cases) {
        Job job({"x", "0", gbk(c.start), gbk(c.end), headerRecord(35)});
        // Repeated runs show that the caption is not formatted again: a period of %s would be
        // taken for a placeholder in the second run if it were.
        for (int run = 1; run <= 3; ++run) {
            job.run();
            EXPECT_EQ(cp936::toUnicode(job.form.qrlblBillDate->caption), QString::fromUtf8(c.label))
                << "run " << run << " of period " << c.start << " / " << c.end;
        }
    }
}

TEST(ReportPreparation, BindsBothRowBandsToTheirTables)
{
    Job job({"x", "0", "s", "e", tableRecord('2', 3), tableRecord('3', 3)});
    job.run();
    EXPECT_EQ(job.form.QRBand5->dataSet, job.form.balanceTable());
    EXPECT_EQ(job.form.QRBand6->dataSet, job.form.tradeTable());
    int bound = 0;
    for (const auto& band : job.form.bands())
        for (const auto& e : band->elements())
            if (const auto* text = dynamic_cast<const TQRDBText*>(e.get())) {
                ++bound;
                // Data texts outside QRBand5 are expected to read the trade table, so a data text
                // on a further band would need its own case here.
                const auto* expected = band.get() == job.form.QRBand5 ? job.form.balanceTable() : job.form.tradeTable();
                EXPECT_EQ(text->dataSet, expected) << text->name;
                EXPECT_GE(expected->findField(text->dataField), 0) << text->name;
            }
    // The exact count keeps the loop from passing without having met the data texts; it changes
    // when the layout gains or loses one.
    EXPECT_EQ(bound, 26);
}

TEST(ReportPreparation, AfterPrintReleasesTablesAndUnreleasedPairsAreReplaced)
{
    Job job({"x", "0", "s", "e", tableRecord('2', 3)});
    job.run();
    job.run(); // a preview run's pair gets no AfterPrint: the next run replaces it
    EXPECT_EQ(job.form.balanceTable()->recordCount(), 1);
    job.form.QuickRepAfterPrint(job.form);
    EXPECT_EQ(job.form.balanceTable(), nullptr);
    EXPECT_EQ(job.form.tradeTable(), nullptr);
    job.run(); // and the form releases a last unreleased pair (the sanitizer run checks)
}

} // namespace
} // namespace mailsheet

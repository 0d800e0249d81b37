// What the statement's report run records of the values it does not print
// whole: one loss for each kind, where it stands on the page, the job's value
// and what the page shows; nothing for a job whose values fit.

#include "report/StatementJob.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace mailsheet::test {
namespace {

using page::LossClass;
using page::LossKind;

// Fields of a record given as bytes (the long ones are made in the test).
std::string recordOf(char type, int n, const std::map<int, std::string>& values)
{
    // Field numbers count from 1, so field 9 lands in fields[8]. n must be at least 1 and the keys
    // must lie between 1 and n, since the vector is indexed without a check. A key of 1 would
    // replace the record type, because the type is written first.
    std::vector<std::string> fields(n);
    fields[0] = std::string(1, type);
    for (const auto& [field, bytes] : values)
        fields[field - 1] = bytes;
    return record(fields);
}

const std::string kTitle = gbk("明远基金管理有限公司客户对账单");

// The caller's fields are laid over the two defaults, so passing field 34 replaces the standard
// title while field 35 keeps END. The record has 35 fields whatever is passed, which makes 35 the
// highest usable field number.
std::string headerWith(const std::map<int, std::string>& values = {})
{
    std::map<int, std::string> all{{34, kTitle}, {35, "END"}};
    for (const auto& [field, bytes] : values)
        all[field] = bytes;
    return recordOf('1', 35, all);
}

std::vector<std::string> jobWith(const std::string& header, const std::vector<std::string>& records)
{
    std::vector<std::string> lines{"JJJYDZD", "0", gbk("2026年11月01日"), gbk("2026年11月30日")};
    if (!header.empty())
        lines.push_back(header);
    lines.insert(lines.end(), records.begin(), records.end());
    return lines;
}

// The record type decides the table and band a loss is reported in: type 2 goes with mdtTemp2 and
// QRBand5, type 3 with mdtTemp3 and QRBand6. Field 20 is the highest a balance can set, field 28
// the highest for a trade.
std::string balance(const std::map<int, std::string>& values) { return recordOf('2', 20, values); }
std::string trade(const std::map<int, std::string>& values) { return recordOf('3', 28, values); }

// A transaction whose field 27 (not printed) is as long as it takes for the
// line's first 4,096 bytes to end `kept` bytes into field 28.
std::string tradeCutInResult(const std::string& result, std::size_t kept)
{
    // Measures where the result starts while field 27 is still empty. For SUCCESS that is byte 83:
    // 3 bytes for the type, 26 empty fields of 3 bytes, then a comma and a quote.
    const std::string unpadded = trade({{28, result}});
    const std::size_t resultAt = unpadded.rfind('"' + result) + 1;
    // Field 27 stands right before field 28, so a byte of padding moves the result by one byte.
    // For SUCCESS with 3 bytes kept this is 4096 - 83 - 3 = 4010, which starts the result at byte
    // 4093 and leaves SUC inside the limit. The subtraction is unsigned: resultAt plus kept must
    // not exceed 4096.
    const std::size_t padding = 4096 - resultAt - kept;
    return trade({{27, std::string(padding, 'x')}, {28, result}});
}

// Keeps the order of the pages and, within a page, the order in which the losses were recorded.
// The tests that compare a list of elements, or two runs position by position, depend on it.
std::vector<page::Loss> lossesOf(const page::Document& document)
{
    std::vector<page::Loss> all;
    for (const page::Page& p : document.pages)
        all.insert(all.end(), p.losses.begin(), p.losses.end());
    return all;
}

// A job and the single loss it must record. Two encodings meet here: lines and value are CP936
// bytes as in the job, while caption is UTF-8 and is converted before it is compared. The printed
// pointer must outlive the case, so a computed text needs a string with static storage behind it.
struct LossCase {
    const char* name;
    std::vector<std::string> lines;
    LossKind kind;
    LossClass lossClass;
    int page;
    const char* band;
    const char* element;
    const char* caption; // the column's heading or the label's meaning
    const char* table;   // "" for a label
    int row;
    std::string value;   // bytes
    const char* printed; // UTF-8, lines joined by "\n"
};

// googletest finds this by argument lookup when it describes the parameter; without it a failure
// would show the struct as raw bytes.
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> elevenBalancesLastCut()
{
    // Ten balances that fit come first so that the cut value falls on page 2. The case expects row
    // 11 there, so rows are numbered through the whole table and do not restart on a page.
    std::vector<std::string> records(10, balance({{17, "0.00"}}));
    records.push_back(balance({{17, "-1234567890.12"}}));
    return jobWith(headerWith(), records);
}

// Longer than the 4,096 bytes read of a line, so wherever this field stands in a record, the
// fields behind it lie past the cut.
const std::string kLongResultField = std::string(5000, 'y');

// A period start longer than a line reads: the period label prints its first
// 4,096 bytes.
const std::string kLongPeriodStart = std::string(5000, '2');
// The end date is a line of its own, untouched by the cut, so it still follows the hyphen.
// LossCase keeps a bare pointer into this string; a local one in lossCases would leave that
// pointer dangling.
const std::string kPrintedPeriodOfLongStart = "对账单起止日期：" + std::string(4096, '2') + "-2026年11月30日";

std::vector<std::string> periodWithLongStart()
{
    std::vector<std::string> lines = jobWith(headerWith(), {});
    lines[2] = kLongPeriodStart;
    return lines;
}
// 2 bytes and 298 nines make 300, so a column that keeps 300 bytes loses exactly LOST. The blank
// after the 1 ends the first word, and that word is all the case expects in print.
const std::string kWideFirstWord = "1 " + std::string(298, '9') + "LOST";

// The class does not follow from the element alone: the title is a Name loss when its box cuts it,
// but a Figure loss when its field is dropped whole. A dropped field also prints differently by
// place: nothing in a table cell, the label's own caption for the title. Apart from the one value
// under test, a job has to fit, since the test accepts one loss and no more.
std::vector<LossCase> lossCases()
{
    return {
        {"box_unpaid_income_prints_its_sign", jobWith(headerWith(), {balance({{17, "-1234567890.12"}})}),
         LossKind::BoxCut, LossClass::Figure, 1, "QRBand5", "qrdbe4", "未付收益", "mdtTemp2", 1, "-1234567890.12",
         "-"},
        {"box_net_value_loses_decimals", jobWith(headerWith(), {balance({{10, "12345.678901"}})}), LossKind::BoxCut,
         LossClass::Figure, 1, "QRBand5", "qrdbe6", "单位净值", "mdtTemp2", 1, "12345.678901", "12345.67"},
        {"box_date_loses_its_day", jobWith(headerWith(), {balance({{20, "2026-06-30"}})}), LossKind::BoxCut,
         LossClass::Figure, 1, "QRBand5", "qrdbe5", "净值日期", "mdtTemp2", 1, "2026-06-30", "2026-06-"},
        {"box_business_type_loses_a_character", jobWith(headerWith(), {trade({{9, gbk("非交易过户转入")}})}),
         LossKind::BoxCut, LossClass::Figure, 1, "QRBand6", "qrdbe13", "业务类型", "mdtTemp3", 1,
         gbk("非交易过户转入"), "非交易过户转"},
        {"box_on_a_later_page_names_that_page", elevenBalancesLastCut(), LossKind::BoxCut, LossClass::Figure, 2,
         "QRBand5", "qrdbe4", "未付收益", "mdtTemp2", 11, "-1234567890.12", "-"},
        {"column_keeps_300_bytes", jobWith(headerWith(), {balance({{12, kWideFirstWord}})}), LossKind::ColumnCut,
         LossClass::Figure, 1, "QRBand5", "qrdbe7", "参考市值", "mdtTemp2", 1, kWideFirstWord, "1"},
        {"lines_of_an_agency_past_the_second",
         jobWith(headerWith(), {balance({{13, gbk("华信银行股份有限公司")}})}), LossKind::BeyondLines,
         LossClass::Name, 1, "QRBand5", "qrdbe9", "销售机构", "mdtTemp2", 1, gbk("华信银行股份有限公司"),
         "华信银行\n股份有限"},
        {"title_cut_to_its_box",
         jobWith(headerWith({{34, kTitle + " " + gbk("二零二六年度十一月份客户基金账户交易及持有份额明细对账单")}}),
                 {}),
         LossKind::TitleCut, LossClass::Name, 1, "QRBand4", "qrlblBillTitle", "对账单标题", "", 0,
         kTitle + " " + gbk("二零二六年度十一月份客户基金账户交易及持有份额明细对账单"),
         "明远基金管理有限公司客户对账单"},
        {"line_cut_inside_the_result", jobWith(headerWith(), {tradeCutInResult("SUCCESS", 3)}), LossKind::LineCut,
         LossClass::Figure, 1, "QRBand6", "qrdbe20", "确认结果", "mdtTemp3", 1, "SUCCESS", "SU"},
        {"field_past_the_cut_dropped",
         jobWith(headerWith(), {trade({{20, kLongResultField}, {28, gbk("成功")}})}), LossKind::FieldDropped,
         LossClass::Figure, 1, "QRBand6", "qrdbe20", "确认结果", "mdtTemp3", 1, gbk("成功"), ""},
        {"header_field_past_the_cut_dropped", jobWith(headerWith({{20, kLongResultField}}), {}),
         LossKind::FieldDropped, LossClass::Figure, 1, "QRBand4", "qrlblBillTitle", "对账单标题", "", 0, kTitle,
         "对账单标题"},
        {"line_cut_in_the_period", periodWithLongStart(), LossKind::LineCut, LossClass::Figure, 1, "QRBand4",
         "qrlblBillDate", "对账单起止日期", "", 0, kLongPeriodStart + "-" + gbk("2026年11月30日"),
         kPrintedPeriodOfLongStart.c_str()},
        {"header_taken_from_line_0", jobWith("", {balance({{17, "0.00"}})}), LossKind::HeaderFromLine0,
         LossClass::Figure, 1, "QRBand4", "qrlblCustNameEx", "客户名称", "", 0, "JJJYDZD", ""},
    };
}

// The fitting handlers' measuring boxes: this program's launcher form
// (StatementLayoutTest.cpp) serves every test.
class LossRecording : public ::testing::TestWithParam<LossCase> {};

TEST_P(LossRecording, OneLossWithItsKindPlaceValueAndPrintedText)
{
    const LossCase& c = GetParam();
    Job job(c.lines);
    const std::vector<page::Loss> losses = lossesOf(job.form.prepare());
    // Fatal, because front() on an empty vector is undefined. It also catches a value counted
    // twice, as kWideFirstWord could be, once for its column and once for its box.
    ASSERT_EQ(losses.size(), 1u);
    const page::Loss& loss = losses.front();
    EXPECT_EQ(loss.kind, c.kind);
    EXPECT_EQ(loss.lossClass, c.lossClass);
    EXPECT_EQ(loss.page, c.page);
    EXPECT_EQ(loss.band, c.band);
    EXPECT_EQ(loss.element, c.element);
    EXPECT_EQ(loss.name, gbk(c.caption));
    EXPECT_EQ(loss.table, c.table);
    EXPECT_EQ(loss.row, c.row);
    EXPECT_EQ(loss.value, c.value);
    EXPECT_EQ(loss.printed.toStdString(), c.printed);
    // The cases give no coordinates, so the box need just have an area here;
    // BoxCoversTheLinesACellPrints checks what it covers.
    EXPECT_FALSE(loss.box.isEmpty());
}

// The case names become part of the test names, so they must be unique and hold nothing but
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, LossRecording, ::testing::ValuesIn(lossCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The cut mark goes where the cell's texts are: both lines of a two-line cell.
TEST(LossRecordingPlace, BoxCoversTheLinesACellPrints)
{
    Job job(jobWith(headerWith(), {balance({{13, gbk("华信银行股份有限公司")}})}));
    const page::Document document = job.form.prepare();
    const std::vector<page::Loss> losses = lossesOf(document);
    ASSERT_EQ(losses.size(), 1u);
    // The loss is recorded under qrdbe9, but the two lines are drawn by elements with names of
    // their own, so they are looked up by those. The count proves that both were found; without it
    // a renamed element would leave the loop checking nothing.
    int lines = 0;
    for (const page::Operation& op : document.pages[0].operations)
        if (const auto* text = std::get_if<page::Text>(&op);
            text && (text->element == "QRDBText1" || text->element == "QRDBText2")) {
            EXPECT_TRUE(losses[0].box.contains(text->box)) << text->element;
            ++lines;
        }
    EXPECT_EQ(lines, 2);
}

// A line read short loses every printed field past the cut, each in its cell;
// the fields before it print whole.
TEST(LossRecordingPlace, LongLineLosesEachPrintedFieldAfterTheCut)
{
    // Field 7 lies before the long field 10. Fields 11, 13, 17 and 28 lie behind it and account
    // for the four elements expected below; fields left empty have nothing to lose and are not
    // listed.
    Job job(jobWith(headerWith(), {trade({{7, "20261103"},
                                          {10, kLongResultField},
                                          {11, gbk("明远成长混合")},
                                          {13, "1128.00"},
                                          {17, gbk("直销")},
                                          {28, gbk("成功")}})}));
    std::vector<std::string> dropped;
    for (const page::Loss& loss : lossesOf(job.form.prepare())) {
        EXPECT_EQ(loss.kind, LossKind::FieldDropped) << loss.element;
        EXPECT_EQ(loss.lossClass, LossClass::Figure) << "a name lost whole is a figure loss: " << loss.element;
        EXPECT_TRUE(loss.printed.isEmpty());
        dropped.push_back(loss.element);
    }
    // Compared as a list, so the order counts too, and a missing, extra or repeated element fails.
    EXPECT_EQ(dropped, (std::vector<std::string>{"qrdbe11", "qrdbe17", "qrdbe19", "qrdbe20"}));
}

// Each run finds the same losses: a print started from the preview reports
// what the preview showed, not twice as much.
TEST(LossRecordingRuns, EveryRunRecordsItsOwnLosses)
{
    Job job(jobWith("", {balance({{17, "-1234567890.12"}, {12, kWideFirstWord}})}));
    const std::vector<page::Loss> first = lossesOf(job.form.prepare());
    const std::vector<page::Loss> second = lossesOf(job.form.prepare());
    ASSERT_EQ(first.size(), 3u);
    // Must hold before the loop, which indexes both vectors by the size of the first. A run that
    // added to the losses of the one before would give 6 here.
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(second[i].kind, first[i].kind);
        EXPECT_EQ(second[i].element, first[i].element);
        EXPECT_EQ(second[i].value, first[i].value);
    }
}

// Values that fit, as the generated jobs and most real ones have them, and
// an empty table: nothing to report.
TEST(LossRecordingNone, JobWhoseValuesFitReportsNothing)
{
    // The first job stays within the limits seen in lossCases: the date 20261130 has 8 characters,
    // as many as are left of 2026-06-30 there, and the agency needs one line of its two. The
    // second job has a header and no records.
    const auto jobs = {
        jobWith(headerWith({{4, gbk("李四")}, {5, gbk("北京市西城区金融大街1号")}, {6, "100033"}, {7, gbk("李四")},
                            {10, "F00098765432"}}),
                {balance({{2, "110022"}, {3, gbk("明远消费行业股票")}, {5, gbk("红利再投资")}, {6, "12345.67"},
                          {10, "3.2150"}, {12, "39691.33"}, {13, gbk("直销")}, {17, "0.00"}, {20, "20261130"}}),
                 trade({{7, "20261103"}, {9, gbk("申购")}, {11, gbk("明远稳健债券A")}, {13, "10000.00"},
                        {14, "3101.26"}, {15, "15.00"}, {16, "3.2198"}, {17, gbk("东岳证券")}, {28, gbk("成功")}})}),
        jobWith(headerWith(), {}),
    };
    for (const auto& lines : jobs) {
        Job job(lines);
        EXPECT_TRUE(lossesOf(job.form.prepare()).empty());
    }
}

TEST(LossRecordingNone, SampleShortensNamesOnly)
{
    JobLines lines;
    lines.loadFromFile(MAILSHEET_SOURCE_DIR "/examples/statement.job");
    TfrmBillPrintJJJYDZD form;
    handOverJob(form, lines, ",", "\"");
    const std::vector<page::Loss> losses = lossesOf(form.prepare());
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(losses.empty());
    for (const page::Loss& loss : losses) {
        EXPECT_EQ(loss.lossClass, LossClass::Name) << loss.element << " row " << loss.row;
        EXPECT_EQ(loss.kind, LossKind::BeyondLines) << loss.element << " row " << loss.row;
    }
}

} // namespace
} // namespace mailsheet::test

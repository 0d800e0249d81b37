// The report of what a statement lost, as the print room reads it: the one
// line for standard error, the refusal of strict mode, the manifest's JSON.

#include "jobfile/JobLines.h"
#include "render/JobHandOver.h"
#include "render/LossReport.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "support/ScopedLauncherForm.h"
#include "text/Cp936.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <vector>

namespace mailsheet {
namespace {

// Job records and the byte strings of a Loss hold code page 936, while the literals here are
// UTF-8, so test text passes through this before it goes in.
std::string gbk(const char* utf8) { return cp936::fromUnicode(QString::fromUtf8(utf8)); }

// A statement of three balance rows: two sales agencies fitted to two lines
// of a longer name, and an unpaid income too wide for its cell in row 3.
std::vector<page::Loss> threeRowLosses()
{
    testing::ScopedLauncherForm launcher;
    // A record has 20 quoted fields, the first "2" where the header has "1". The 13th, the agency,
    // and the 17th, the income, are the ones that vary, so a loss can be traced to one of them.
    const auto row = [](const char* agency, const char* income) {
        return "\"2\",\"110022\",\"" + gbk("明远成长混合") + "\",\"\",\"\",\"100.00\",\"\",\"\",\"\",\"1.0000\",\"\",\"100.00\",\""
               + gbk(agency) + "\",\"\",\"\",\"\",\"" + income + "\",\"\",\"\",\"20261130\"";
    };
    std::string header = "\"1\"";
    // The header record has 35 fields: "1", then fields 2 to 35, empty except the 34th.
    for (int field = 2; field <= 35; ++field)
        header += field == 34 ? ",\"" + gbk("客户对账单") + "\"" : std::string(",\"\"");
    JobLines lines;
    lines.setText("JJJYDZD\r\n0\r\n20261101\r\n20261130\r\n" + header + "\r\n" + row("华信银行股份有限公司", "0.00")
                  + "\r\n" + row("华信银行股份有限公司", "0.00") + "\r\n" + row("直销", "-1234567890.12") + "\r\n");
    TfrmBillPrintJJJYDZD form;
    handOverJob(form, lines, ",", "\"");
    std::vector<page::Loss> losses;
    // Losses are kept on the pages, so they are gathered in page order. The tests below index the
    // result and rely on that order: the names of rows 1 and 2, then the figure of row 3.
    for (const page::Page& page : form.prepare().pages)
        losses.insert(losses.end(), page.losses.begin(), page.losses.end());
    return losses;
}

TEST(LossReport, OneLineGivesFiguresInFullAndCountsNames)
{
    const std::vector<page::Loss> losses = threeRowLosses();
    // The figure is spelled out although it comes last in the list, and the two names are reduced
    // to a count. Without losses the line is empty.
    EXPECT_EQ(losses::reportLine("JOB", losses), "JOB: 未付收益 row 3 \"-1234567890.12\" prints \"-\"; 2 names shortened");
    EXPECT_EQ(losses::reportLine("JOB", {}), "");
}

TEST(LossReport, StrictStopsOnTheClassItNames)
{
    const std::vector<page::Loss> all = threeRowLosses();
    std::vector<page::Loss> names;
    for (const page::Loss& loss : all)
        if (loss.lossClass == page::LossClass::Name)
            names.push_back(loss);
    // An empty list would also pass the check that Figures does not stop on names, so the test
    // ends here unless both names were found.
    ASSERT_EQ(names.size(), 2u);

    EXPECT_FALSE(losses::stops(all, StrictLosses::Off));
    EXPECT_TRUE(losses::stops(all, StrictLosses::Figures));
    EXPECT_FALSE(losses::stops(names, StrictLosses::Figures));
    EXPECT_TRUE(losses::stops(names, StrictLosses::All));
    EXPECT_FALSE(losses::stops({}, StrictLosses::All));

    // The count covers the classes the mode stops on: 1 under Figures, 3 under All.
    EXPECT_EQ(losses::refusal(all, StrictLosses::Figures),
              "1 value would print cut: 未付收益 row 3 \"-1234567890.12\" prints \"-\"");
    // The last argument limits how many values are spelled out: 1 of 3 here, so "and 2 more"
    // follows. The agency has ten characters and each printed line takes four, so the final two,
    // "公司", are lost.
    EXPECT_EQ(losses::refusal(all, StrictLosses::All, 1),
              "3 values would print cut: 销售机构 row 1 (对账期内余额表) \"华信银行股份有限公司\" prints \"华信银行\" / "
              "\"股份有限\"; and 2 more");
}

// Bytes come back exactly: each character of the strings is one byte.
std::string bytesOf(const QJsonValue& value)
{
    // The JSON writes byte 0xD5 as the character U+00D5, and the cast turns it back into 0xD5. A
    // character above U+00FF would lose its high bits in the cast, hence the check first.
    std::string bytes;
    for (const QChar c : value.toString()) {
        EXPECT_LE(c.unicode(), 0xFF);
        bytes += char(c.unicode());
    }
    return bytes;
}

TEST(LossReport, JsonCarriesEveryLossWithItsBytes)
{
    const std::vector<page::Loss> losses = threeRowLosses();
    const std::string json = losses::toJson(losses);
    // The cast matters where char is signed: a byte from 0x80 up would be negative there and pass
    // the comparison.
    for (const char c : json)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "written as ASCII, as the manifest writes paths";
    QJsonParseError error;
    const QJsonArray cuts = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json;
    // This must hold before the loop and the access to cuts[2]; with an empty array the loop would
    // check nothing.
    ASSERT_EQ(cuts.size(), 3);
    for (qsizetype i = 0; i < cuts.size(); ++i) {
        const QJsonObject cut = cuts[i].toObject();
        const page::Loss& loss = losses[std::size_t(i)];
        EXPECT_EQ(cut["kind"].toString(), QString::fromLatin1(losses::kindWord(loss.kind)));
        EXPECT_EQ(cut["page"].toInt(), 1);
        EXPECT_EQ(cut["band"].toString(), QStringLiteral("QRBand5"));
        EXPECT_EQ(cut["table"].toString(), QStringLiteral("mdtTemp2"));
        EXPECT_EQ(cut["row"].toInt(), loss.row);
        EXPECT_EQ(bytesOf(cut["column"]), loss.name);
        EXPECT_EQ(bytesOf(cut["value"]), loss.value);
        // The printed part is text in the Loss but code page bytes in the JSON, so it is decoded
        // before comparing, while name and value are compared as bytes.
        EXPECT_EQ(cp936::toUnicode(bytesOf(cut["printed"])), loss.printed);
    }
    const QJsonObject figure = cuts[2].toObject();
    EXPECT_EQ(figure["class"].toString(), QStringLiteral("figure"));
    EXPECT_EQ(figure["kind"].toString(), QStringLiteral("box"));
    EXPECT_EQ(figure["element"].toString(), QStringLiteral("qrdbe4"));
    EXPECT_EQ(cuts[0].toObject()["class"].toString(), QStringLiteral("name"));
    EXPECT_EQ(cuts[0].toObject()["kind"].toString(), QStringLiteral("lines"));
    EXPECT_EQ(losses::toJson({}), "[]");
}

// A statement with a cut in every row (dates written too wide, say) gives
// a line of the first figures and a count, and a manifest entry of bounded
// size: values kept to 1,024 bytes with their length.
TEST(LossReport, LongListsAreBounded)
{
    // One Loss serves as the template: the loop changes its row and push_back stores a copy. Its
    // class is left at the default, which the report counts among the figures.
    page::Loss date;
    date.kind = page::LossKind::BoxCut;
    date.band = "QRBand5";
    date.table = "mdtTemp2";
    date.name = gbk("净值日期");
    date.value = "2026-06-30";
    date.printed = QStringLiteral("2026-06-");
    std::vector<page::Loss> many;
    for (int row = 1; row <= 25; ++row) {
        date.row = row;
        many.push_back(date);
    }
    const std::string line = losses::reportLine("JOB", many);
    // Of 25 cuts the first 20 are spelled out and the other 5 counted, so row 21 must not appear.
    EXPECT_TRUE(line.ends_with("净值日期 row 20 \"2026-06-30\" prints \"2026-06-\"; 5 more figures cut")) << line;
    EXPECT_EQ(line.find("row 21"), std::string::npos);

    QJsonParseError error;
    // The second argument caps the entries, so 10 of the 25 are written and the result must still
    // parse as complete JSON.
    const QJsonArray kept = QJsonDocument::fromJson(QByteArray::fromStdString(losses::toJson(many, 10)), &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(kept.size(), 10);

    page::Loss header;
    header.kind = page::LossKind::HeaderFromLine0;
    header.value = std::string(5000, 'x');
    const QJsonObject cut =
        QJsonDocument::fromJson(QByteArray::fromStdString(losses::toJson({header}))).array()[0].toObject();
    // One character stands for one byte, so the string's size is the number of bytes kept. The
    // full length goes into value_bytes; the printed part is empty, so nothing of it was cut and
    // it gets no such key.
    EXPECT_EQ(cut["value"].toString().size(), qsizetype(losses::kMostBytesKept));
    EXPECT_EQ(cut["value_bytes"].toInt(), 5000);
    EXPECT_FALSE(cut.contains(QStringLiteral("printed_bytes")));
}

// How each kind reads where the values alone do not tell it.
struct DescribeCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    page::LossKind kind;
    // Empty means the loss belongs to no table row; the test then sets row 0 and the description
    // names no row.
    std::string table;
    std::string value;
    QString printed;
    const char* expected;
};

// GoogleTest finds this by the argument's namespace and shows the case name in place of the raw
// bytes of the struct.
void PrintTo(const DescribeCase& c, std::ostream* os) { *os << c.name; }

// Must stay above the table, which copies it: both are initialised at run time in the order they
// are defined.
const std::string kLong(70, '7');

// The reason in brackets follows from the kind and not from the value's length: "SUCCESS" is
// reported with the 4096-byte line limit, and the 70-byte value with the 300-byte one.
const DescribeCase kDescribeCases[] = {
    {"header_from_line_0", page::LossKind::HeaderFromLine0, "", "JJJYDZD", "",
     "no header record: line 0 \"JJJYDZD\" read in its place"},
    {"line_cut_says_why", page::LossKind::LineCut, "mdtTemp3", "SUCCESS", "SU",
     "确认结果 row 2 \"SUCCESS\" prints \"SU\" (its line is longer than 4096 bytes)"},
    {"field_dropped_prints_nothing", page::LossKind::FieldDropped, "mdtTemp3", "OK", "",
     "确认结果 row 2 \"OK\" prints nothing (its line is longer than 4096 bytes)"},
    {"long_value_shortened", page::LossKind::ColumnCut, "mdtTemp3", kLong, "7",
     "确认结果 row 2 \"777777777777777777777777777777777777777777777777777777777777…\" (70 bytes) prints \"7\" "
     "(longer than 300 bytes)"},
    {"label_has_no_row", page::LossKind::TitleCut, "", "AB CD", "AB", "确认结果 \"AB CD\" prints \"AB\""},
};

class Describe : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(Describe, SaysWhereWhatAndWhy)
{
    // Band, column name and row 2 are the same for every case with a table, so the expected texts
    // differ by kind, value and printed part alone.
    const DescribeCase& c = GetParam();
    page::Loss loss;
    loss.kind = c.kind;
    loss.band = "QRBand6";
    loss.table = c.table;
    loss.row = c.table.empty() ? 0 : 2;
    loss.name = gbk("确认结果");
    loss.value = c.value;
    loss.printed = c.printed;
    EXPECT_EQ(losses::describe(loss), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Describe, ::testing::ValuesIn(kDescribeCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mailsheet

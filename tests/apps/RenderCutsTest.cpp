// Values a statement prints cut, through mailsheet-render: one job for each
// kind of cut, each reported on standard error and kept in the manifest with
// its class, place, value and printed text; --strict fails a job with a
// figure cut (--strict=all with any cut) without writing its PDF;
// --no-cut-warnings silences standard error only; jobs whose values fit
// report nothing.

#include "apps/RenderCliSupport.h"
#include "text/Cp936.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <string>
#include <vector>

namespace mailsheet {
namespace {

using namespace rendercli;

// Shared by the record builders below, so every line of every job here is written with the same
// default Format.
const Format kFormat;

// Fields given in `values` go after the defaults rather than replacing them. The title case passes
// field 34 a second time and relies on record() letting the later pair win.
std::string header(const std::vector<std::pair<int, QString>>& values = {})
{
    std::vector<std::pair<int, QString>> all{{7, kCustomer}, {10, "F00055554444"},
                                             {34, QStringLiteral("明远基金客户对账单")}, {35, "END"}};
    all.insert(all.end(), values.begin(), values.end());
    return record('1', 35, all, kFormat);
}

std::string job(const std::string& headerLine, const std::vector<std::string>& records)
{
    std::string text = "JJJYDZD\r\n0\r\n20261101\r\n20261130\r\n";
    if (!headerLine.empty())
        text += headerLine + "\r\n";
    for (const std::string& r : records)
        text += r + "\r\n";
    return text;
}

// Neither helper has defaults. A case sets just the fields it is about, and the type and field
// count are fixed here: '2' with 20 fields, '3' with 28.
std::string balance(const std::vector<std::pair<int, QString>>& values) { return record('2', 20, values, kFormat); }
std::string trade(const std::vector<std::pair<int, QString>>& values) { return record('3', 28, values, kFormat); }

// A transaction whose field 27 (not printed) is as long as it takes for the
// line's first 4,096 bytes to end three bytes into its result, "SUCCESS".
std::string tradeCutInResult()
{
    // Builds the line once without padding to find where the result starts. The search runs from
    // the end because field 28 is the last one, and the + 1 steps over the opening quote.
    const std::string unpadded = trade({{28, "SUCCESS"}});
    const std::size_t resultAt = unpadded.rfind("\"SUCCESS") + 1;
    // The padding moves the result to byte 4096 - 3 = 4093. If it started at byte 100 unpadded,
    // 3,993 x's would be added. Bytes 4093 to 4095 then hold "SUC", and the case expects "SU" to
    // print.
    return trade({{27, QString(int(4096 - resultAt - 3), u'x')}, {28, "SUCCESS"}});
}

// Longer than the 4,096 bytes read of a line. Put in field 20, it pushes field 28 wholly past the
// cut, so the result is dropped rather than shortened.
const QString kLong = QString(5000, u'y');
// "1 " and 298 nines fill exactly 300 bytes, so "LOST" is the part past the limit and the full
// value is the 304 bytes the message quotes. The space after "1" matters, as that first word is
// all that is expected to print.
const QString kWideFirstWord = QStringLiteral("1 ") + QString(298, u'9') + QStringLiteral("LOST");
// The space ends the part expected to print: the nine characters before it remain and the rest is
// cut.
const QString kLongTitle = QStringLiteral("明远基金客户对账单 二零二六年度十一月份客户基金账户交易及持有份额明细对账单");

// One job that yields exactly one cut, with everything the manifest, standard error and --strict
// should say about it. The text members are UTF-8 except `value`, which is Unicode already.
struct CutCase {
    const char* name;
    std::string job;
    // What the manifest keeps of the one cut.
    const char* kind;
    // Sets the expected class, "figure" or "name". It also decides whether the plain run describes
    // the cut or just counts it, and whether --strict alone fails the job.
    bool figure;
    int page;
    const char* band;
    const char* element;
    const char* table; // "" for a label
    // Counts from 1 within the table. It is 0 for a label and is not compared then.
    int row;
    const char* caption; // the column's heading or the label's meaning
    QString value;
    const char* printed;
    // How standard error and --strict's message describe it.
    const char* described;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in CutCase's namespace.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

const std::vector<CutCase>& cutCases()
{
    // Built on the first call and then shared. Each job must produce one cut and no more, since
    // the test asserts a list of size 1. Other values are therefore left out or made to fit, as
    // with the "0.00" in row 1 of the box case, which also shows that the row is reported as 2.
    static const std::vector<CutCase> cases{
        {"header_from_line_0", job("", {balance({{17, "0.00"}})}), "header", true, 1, "QRBand4", "qrlblCustNameEx",
         "", 0, "客户名称", "JJJYDZD", "", "no header record: line 0 \"JJJYDZD\" read in its place"},
        {"line_cut_at_4096_bytes", job(header(), {tradeCutInResult()}), "line", true, 1, "QRBand6", "qrdbe20",
         "mdtTemp3", 1, "确认结果", "SUCCESS", "SU",
         "确认结果 row 1 \"SUCCESS\" prints \"SU\" (its line is longer than 4096 bytes)"},
        {"field_dropped_past_the_cut", job(header(), {trade({{20, kLong}, {28, QStringLiteral("成功")}})}), "field",
         true, 1, "QRBand6", "qrdbe20", "mdtTemp3", 1, "确认结果", QStringLiteral("成功"), "",
         "确认结果 row 1 \"成功\" prints nothing (its line is longer than 4096 bytes)"},
        {"value_cut_at_300_bytes", job(header(), {balance({{12, kWideFirstWord}})}), "column", true, 1, "QRBand5",
         "qrdbe7", "mdtTemp2", 1, "参考市值", kWideFirstWord, "1",
         "参考市值 row 1 \"1 9999999999999999999999999999999999999999999999999999999999…\" (304 bytes) prints \"1\" "
         "(longer than 300 bytes)"},
        {"text_cut_to_its_box", job(header(), {balance({{17, "0.00"}}), balance({{17, "-1234567890.12"}})}), "box",
         true, 1, "QRBand5", "qrdbe4", "mdtTemp2", 2, "未付收益", "-1234567890.12", "-",
         "未付收益 row 2 \"-1234567890.12\" prints \"-\""},
        {"title_cut_to_its_box", job(header({{34, kLongTitle}}), {}), "title", false, 1, "QRBand4", "qrlblBillTitle",
         "", 0, "对账单标题", kLongTitle, "明远基金客户对账单",
         "对账单标题 \"明远基金客户对账单 二零二六年度十一月份客户基金账户交易及持有份额明细对账单\" prints "
         "\"明远基金客户对账单\""},
        {"fitted_cell_past_two_lines", job(header(), {trade({{17, QStringLiteral("华信银行股份有限公司")}})}), "lines",
         false, 1, "QRBand6", "qrdbe19", "mdtTemp3", 1, "销售机构", QStringLiteral("华信银行股份有限公司"),
         "华信银行\n股份有限",
         "销售机构 row 1 (对账期内交易流水表) \"华信银行股份有限公司\" prints \"华信银行\" / \"股份有限\""},
    };
    return cases;
}

// The string's characters as bytes, as the manifest writes them.
std::string bytesOf(const QJsonValue& value)
{
    // JSON strings hold Unicode, so each cp936 byte is stored as one character from U+0000 to
    // U+00FF, and narrowing it gives the byte back. For example 成, bytes B3 C9, appears as U+00B3
    // U+00C9. Callers decode the result with cp936 where they want text.
    std::string bytes;
    for (const QChar c : value.toString())
        bytes += char(c.unicode());
    return bytes;
}

// Takes a full path, not a folder name. The size check is not fatal because the function returns a
// value, which GoogleTest's ASSERT macros do not allow. An empty manifest gives an empty object,
// and the caller's own checks then fail.
QJsonObject onlyManifestEntry(const QString& folder)
{
    const QByteArray text = fileBytes(folder + QStringLiteral("/manifest-0-of-1.jsonl"));
    const QList<QByteArray> lines = text.trimmed().split('\n');
    EXPECT_EQ(lines.size(), 1) << text.toStdString();
    return QJsonDocument::fromJson(lines.value(0)).object();
}

// Adds the parameter to RenderCli through WithParamInterface, so the plain TEST_F tests below can
// go on using the same base fixture.
class RenderCuts : public RenderCli, public ::testing::WithParamInterface<CutCase> {
protected:
    // `jobPath` must be set first. Each run in a test needs its own folder, or a PDF or manifest
    // left by an earlier run could satisfy the checks of a later one.
    ProcessResult renderInto(const QString& folder, const QStringList& options)
    {
        return render(QStringList{QStringLiteral("-q"), QStringLiteral("--no-picture"), QStringLiteral("--manifest"),
                                  QStringLiteral("-o"), path(folder) + u'/'}
                      + options + QStringList{jobPath});
    }
    QString pdfIn(const QString& folder) const { return path(folder + QStringLiteral("/statement.pdf")); }

    QString jobPath;
};

TEST_P(RenderCuts, ReportedKeptAndStoppedByStrict)
{
    const CutCase& c = GetParam();
    jobPath = writeJob(QStringLiteral("statement.job"), c.job);
    // A figure cut is described in full on standard error, while name cuts are only counted, so
    // the details of a name cut must be looked for in the manifest, in --data or in the
    // --strict=all message.
    const std::string line = c.figure ? c.described : "1 name shortened";

    const ProcessResult plain = renderInto(QStringLiteral("plain"), {});
    EXPECT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    // Compares the whole list, so a second message about the job fails the test as well as a wrong
    // one.
    EXPECT_EQ(messagesAbout(plain.err, dir.path()), QStringList{jobPath + QStringLiteral(": ") + QString::fromUtf8(line)});
    EXPECT_TRUE(QFile::exists(pdfIn(QStringLiteral("plain"))));
    const QJsonObject entry = onlyManifestEntry(path(QStringLiteral("plain")));
    EXPECT_EQ(entry["status"].toString(), QStringLiteral("ok"));
    const QJsonArray cuts = entry["cuts"].toArray();
    // Fatal, because the checks below read the first element.
    ASSERT_EQ(cuts.size(), 1) << QJsonDocument(entry).toJson().toStdString();
    const QJsonObject cut = cuts[0].toObject();
    EXPECT_EQ(cut["kind"].toString(), QString::fromLatin1(c.kind));
    EXPECT_EQ(cut["class"].toString(), c.figure ? QStringLiteral("figure") : QStringLiteral("name"));
    EXPECT_EQ(cut["page"].toInt(), c.page);
    EXPECT_EQ(cut["band"].toString(), QString::fromLatin1(c.band));
    EXPECT_EQ(cut["element"].toString(), QString::fromLatin1(c.element));
    // A cut in a table cell is placed by table, row and column, and a cut label by its meaning
    // alone. Each branch also checks that the other kind's key is absent.
    if (*c.table) {
        EXPECT_EQ(cut["table"].toString(), QString::fromLatin1(c.table));
        EXPECT_EQ(cut["row"].toInt(), c.row);
        EXPECT_EQ(cp936::toUnicode(bytesOf(cut["column"])), QString::fromUtf8(c.caption));
        EXPECT_FALSE(cut.contains(QStringLiteral("label")));
    } else {
        EXPECT_EQ(cp936::toUnicode(bytesOf(cut["label"])), QString::fromUtf8(c.caption));
        EXPECT_FALSE(cut.contains(QStringLiteral("row")));
    }
    EXPECT_EQ(bytesOf(cut["value"]), cp936::fromUnicode(c.value));
    EXPECT_EQ(cp936::toUnicode(bytesOf(cut["printed"])), QString::fromUtf8(c.printed));

    // --strict fails a figure cut; --strict=all any cut: no PDF, exit 1, and
    // the message lists the cut. The manifest records the failure with it.
    for (const char* strict : {"--strict", "--strict=all"}) {
        SCOPED_TRACE(strict);
        // A figure cut fails under both switches. A name cut fails only under --strict=all, so
        // with --strict it must still exit 0 and write its PDF.
        const bool fails = c.figure || std::string(strict) == "--strict=all";
        // Dropping the two dashes gives the folders "strict" and "strict=all", separate from each
        // other and from "plain".
        const QString folder = QString::fromLatin1(strict).mid(2);
        const ProcessResult run = renderInto(folder, {QString::fromLatin1(strict)});
        EXPECT_EQ(run.exitCode, fails ? 1 : 0) << run.err.toStdString();
        EXPECT_EQ(QFile::exists(pdfIn(folder)), !fails);
        // The message quotes the switch exactly as given. Of the cases here only the header one,
        // ending in "place", gains a full stop; the others end in a quote or a closing bracket,
        // both of which sort below ".".
        QString message = jobPath + QStringLiteral(": not written (") + QString::fromLatin1(strict)
                          + QStringLiteral("): 1 value would print cut: ") + QString::fromUtf8(c.described);
        // As every job's message: a full stop unless it ends in a character not above ".".
        if (message.back() > u'.')
            message += u'.';
        EXPECT_EQ(messagesAbout(run.err, dir.path()).contains(message), fails) << run.err.toStdString();
        const QJsonObject failed = onlyManifestEntry(path(folder));
        EXPECT_EQ(failed["status"].toString() == QStringLiteral("ok"), !fails);
        // The cut is kept whether or not the job was refused.
        EXPECT_EQ(failed["cuts"].toArray().size(), 1);
    }

    // --no-cut-warnings: nothing on standard error; the manifest keeps the cut.
    const ProcessResult quiet = renderInto(QStringLiteral("quiet"), {QStringLiteral("--no-cut-warnings")});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_TRUE(messagesAbout(quiet.err, dir.path()).isEmpty()) << quiet.err.toStdString();
    // Compared with the plain run's whole array, so silencing the warning may not change any key
    // of the entry.
    EXPECT_EQ(onlyManifestEntry(path(QStringLiteral("quiet")))["cuts"].toArray(), cuts);

    // --data lists it after the tables.
    const ProcessResult data = render({QStringLiteral("--data"), jobPath});
    EXPECT_EQ(data.exitCode, 0);
    // The page is filled in first and the three texts together in one call, so a percent sign
    // inside a description cannot be taken for a placeholder. Name cuts are described in full here
    // too.
    EXPECT_TRUE(data.out.contains(QStringLiteral("  cuts (1):\n    page %1, %2, %3: %4\n")
                                      .arg(c.page)
                                      .arg(c.figure ? QStringLiteral("figure") : QStringLiteral("name"),
                                           QString::fromLatin1(c.kind), QString::fromUtf8(c.described))))
        << data.out.toStdString();
    expectJobsKept();
}

// The case name becomes part of the test's name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, RenderCuts, ::testing::ValuesIn(cutCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Values that fit their cells: no line, an empty list in the manifest, and
// --strict=all renders them.
TEST_F(RenderCli, JobsWhoseValuesFitReportNoCut)
{
    const QString fitting = writeJob(QStringLiteral("fits.job"), statementJob(3));
    // A header with no records after it: a statement with empty tables must not report a cut
    // either.
    const QString none = writeJob(QStringLiteral("none.job"), job(header(), {}));
    const ProcessResult run = render({QStringLiteral("-q"), QStringLiteral("--no-picture"), QStringLiteral("--manifest"),
                                      QStringLiteral("--strict=all"), QStringLiteral("-o"), path(QStringLiteral("out/")),
                                      fitting, none});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(messagesAbout(run.err, dir.path()).isEmpty()) << run.err.toStdString();
    const QList<QByteArray> lines = fileBytes(path(QStringLiteral("out/manifest-0-of-1.jsonl"))).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    for (const QByteArray& l : lines) {
        const QJsonObject entry = QJsonDocument::fromJson(l).object();
        // isArray() is checked as well because toArray() also gives an empty array for a missing
        // key, and the list must be present even when it is empty.
        EXPECT_TRUE(entry["cuts"].isArray() && entry["cuts"].toArray().isEmpty()) << l.toStdString();
    }
}

// The sample statement shortens some names and changes no figure: --strict
// renders it, --strict=all does not.
TEST_F(RenderCli, SampleShortensNamesAndCutsNoFigure)
{
    // The counts of 8 below come from this file's contents, so editing the sample can change them.
    const QString sample = QStringLiteral(MAILSHEET_SOURCE_DIR "/examples/statement.job");
    const ProcessResult strict = render({QStringLiteral("-q"), QStringLiteral("--no-picture"),
                                         QStringLiteral("--strict"), QStringLiteral("-o"), path("a.pdf"), sample});
    EXPECT_EQ(strict.exitCode, 0) << strict.err.toStdString();
    EXPECT_TRUE(strict.err.contains(sample + QStringLiteral(": 8 names shortened\n"))) << strict.err.toStdString();
    EXPECT_TRUE(QFile::exists(path("a.pdf")));
    const ProcessResult all = render({QStringLiteral("-q"), QStringLiteral("--no-picture"),
                                      QStringLiteral("--strict=all"), QStringLiteral("-o"), path("b.pdf"), sample});
    EXPECT_EQ(all.exitCode, 1);
    // Only the start of the message is matched; the list of the eight cuts follows it.
    EXPECT_TRUE(all.err.contains(sample + QStringLiteral(": not written (--strict=all): 8 values would print cut: ")))
        << all.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("b.pdf")));
}

// A kept PDF is not kept when --strict would refuse it; the kept entry of
// a job keeps its cuts.
TEST_F(RenderCli, SkipExistingKeepsCutsAndLeavesStrictToDecide)
{
    const QString cut = writeJob(QStringLiteral("cut.job"), job(header(), {balance({{17, "-1234567890.12"}})}));
    // All three runs share this output folder, since the later ones need the PDF and manifest of
    // the first. The manifest is read after each run without --manifest being passed.
    const QStringList base{QStringLiteral("-q"), QStringLiteral("--no-picture"), QStringLiteral("--skip-existing"),
                           QStringLiteral("-o"), path(QStringLiteral("out/")), cut};
    ASSERT_EQ(render(base).exitCode, 0);
    // Read before the second run, which writes its manifest to the same path.
    const QJsonObject first = QJsonDocument::fromJson(fileBytes(path("out/manifest-0-of-1.jsonl")).trimmed()).object();
    ASSERT_EQ(render(base).exitCode, 0);
    const QJsonObject kept = QJsonDocument::fromJson(fileBytes(path("out/manifest-0-of-1.jsonl")).trimmed()).object();
    EXPECT_TRUE(kept["skipped"].toBool());
    EXPECT_EQ(kept["cuts"].toArray(), first["cuts"].toArray());
    // Keeps the comparison above from passing on two empty lists.
    EXPECT_EQ(kept["cuts"].toArray().size(), 1);

    // The PDF from the first run is still in place, so exit 1 shows that --strict judged the job
    // again instead of skipping it.
    const ProcessResult strict = render(QStringList{QStringLiteral("--strict")} + base);
    EXPECT_EQ(strict.exitCode, 1) << "a PDF rendered without --strict passed for one it allows";
    const QJsonObject refused = QJsonDocument::fromJson(fileBytes(path("out/manifest-0-of-1.jsonl")).trimmed()).object();
    EXPECT_FALSE(refused["skipped"].toBool());
    EXPECT_NE(refused["status"].toString(), QStringLiteral("ok"));
}

} // namespace
} // namespace mailsheet

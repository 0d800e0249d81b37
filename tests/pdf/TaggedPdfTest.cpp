// The statement as a screen reader gets it: the statement form's pages
// written by the PDF writer, read back with poppler (pdfinfo -struct-text,
// which reads the tree with its text) and the qpdf library (TagReader),
// never with the writer's own data; tagged files encrypted and signed too,
// checked with qpdf and pdfsig against a test PKI.

#include "jobfile/JobLines.h"
#include "pdf/PdfTestSupport.h"
#include "pdf/PdfWriter.h"
#include "pdf/Signature.h"
#include "pdf/TagReader.h"
#include "render/JobHandOver.h"
#include "support/ScopedLauncherForm.h"
#include "support/TestPki.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "text/Cp936.h"

#include <gtest/gtest.h>

#include <QImage>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace mailsheet::pdf {
namespace {

using namespace pdftest;

std::string gbk(const std::string& utf8) { return cp936::fromUnicode(QString::fromStdString(utf8)); }

// A record of n quoted fields of a type, the given fields (1-based) set.
std::string record(char type, int n, const std::map<int, std::string>& values)
{
    std::vector<std::string> fields(static_cast<std::size_t>(n));
    fields[0] = std::string(1, type);
    for (const auto& [field, utf8] : values)
        fields[std::size_t(field - 1)] = gbk(utf8);
    std::string line;
    for (const std::string& f : fields)
        line += (line.empty() ? "\"" : ",\"") + f + "\"";
    return line;
}

// The columns of the two tables: heading and the field each prints.
struct Column {
    const char* heading;
    int field;
};
const std::vector<Column> kBalanceColumns = {{"基金名称", 3}, {"基金代码", 2}, {"期末份额(份)", 6},
                                             {"未付收益", 17}, {"净值日期", 20}, {"单位净值", 10},
                                             {"参考市值", 12}, {"分红方式", 5}, {"销售机构", 13}};
const std::vector<Column> kTradeColumns = {{"基金名称", 11}, {"确认日期", 7}, {"业务类型", 9},
                                           {"确认份额(份)", 14}, {"确认金额", 13}, {"手续费", 15},
                                           {"单位净值", 16}, {"销售机构", 17}, {"确认结果", 28}};

// A fund name that takes the fitted cell's two lines, whole.
const std::string kLongFundName = "明远中证海外中国互联网指数基金";

// A generated statement: every row's values are its own (the row number is
// in each), so the order of rows and cells shows in what is read.
struct StatementJob {
    int balances = 0;
    int trades = 0;

    std::map<int, std::string> balance(int row) const
    {
        const std::string n = std::to_string(row + 1);
        return {{2, "1100" + n},       {3, row == 1 ? kLongFundName : "明远基金" + n},
                {5, "红利再投资"},     {6, n + "000.00"},
                {10, "1.00" + n},      {12, n + "99.00"},
                {13, "直销"},          {17, "0." + n},
                {20, "202611" + n}};
    }
    std::map<int, std::string> trade(int row) const
    {
        const std::string n = std::to_string(row + 1);
        return {{7, "2026110" + n}, {9, "申购"},      {11, row == 0 ? kLongFundName : "明远货币" + n},
                {13, n + "00.00"}, {14, n + "0.50"}, {15, "0." + n},
                {16, "1.0" + n},   {17, "直销"},     {28, "成功" + n}};
    }

    std::string text() const
    {
        std::string job = "JJJYDZD\r\n0\r\n" + gbk("2026年11月01日") + "\r\n" + gbk("2026年11月30日") + "\r\n";
        job += record('1', 35, {{4, "李四"}, {5, "北京市西城区金融大街1号"}, {6, "100033"}, {7, "王五"},
                                {10, "F00098765432"}, {34, "明远基金管理有限公司客户对账单"}, {35, "END"}})
               + "\r\n";
        for (int i = 0; i < balances; ++i)
            job += record('2', 20, balance(i)) + "\r\n";
        for (int i = 0; i < trades; ++i)
            job += record('3', 28, trade(i)) + "\r\n";
        return job;
    }

    page::Document pages(const QImage& picture = {}) const
    {
        const mailsheet::testing::ScopedLauncherForm launcher;
        JobLines lines;
        lines.setText(text());
        TfrmBillPrintJJJYDZD form;
        handOverJob(form, lines, ",", "\"");
        form.QRImage2->picture = picture;
        return form.prepare();
    }

    // What a person reads, in order: each element's type and text.
    std::vector<std::pair<std::string, std::string>> readingOrder() const
    {
        std::vector<std::pair<std::string, std::string>> order = {
            {"H1", "明远基金管理有限公司客户对账单"},
            {"P", "100033"},
            {"P", "北京市西城区金融大街1号"},
            {"P", "李四"},
            {"P", "客户名称：王五"},
            {"P", "基金账号：F00098765432"},
            {"P", "对账单起止日期：2026年11月01日-2026年11月30日"},
            {"P", "基金净值单位：元"},
        };
        const auto table = [&](const char* caption, const std::vector<Column>& columns, int rows, auto values) {
            order.emplace_back("Caption", caption);
            for (const Column& c : columns)
                order.emplace_back("TH", c.heading);
            for (int r = 0; r < rows; ++r)
                for (const Column& c : columns)
                    order.emplace_back("TD", (this->*values)(r).at(c.field));
        };
        table("对账期内余额表", kBalanceColumns, balances, &StatementJob::balance);
        table("对账期内交易流水表", kTradeColumns, trades, &StatementJob::trade);
        order.emplace_back("P", "请您认真核对以上信息，若有疑问或异议，请及时与销售网点或我公司客户服务中心联系。");
        return order;
    }
};

// pdfinfo -struct-text: an element per line ("Type", "Type (block)" or
// "Type:" before its attributes), its texts quoted below it, indented two
// spaces a level. Returns the elements with text, in tree order, each with
// its texts joined.
std::vector<std::pair<std::string, std::string>> structText(const std::string& path, std::string* raw = nullptr)
{
    const CommandResult result = runCommand("pdfinfo -struct-text " + path);
    if (raw)
        *raw = result.output;
    std::vector<std::pair<std::string, std::string>> elements;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line[start] == '/')
            continue;
        if (line[start] == '"') {
            if (!elements.empty())
                elements.back().second += line.substr(start + 1, line.rfind('"') - start - 1);
            continue;
        }
        elements.emplace_back(line.substr(start, line.find_first_of(" :", start) - start), "");
    }
    std::vector<std::pair<std::string, std::string>> withText;
    for (auto& e : elements)
        if (!e.second.empty())
            withText.push_back(std::move(e));
    return withText;
}

// The tree read by pdfinfo is the statement in reading order with its table
// headers, then the footer notes once.
void expectReadsAsTheStatement(const std::string& path, const StatementJob& job)
{
    std::string raw;
    const auto read = structText(path, &raw);
    const auto expected = job.readingOrder();
    ASSERT_EQ(read.size(), expected.size() + 4) << raw;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(read[i], expected[i]) << "element " << i;
    EXPECT_EQ(read[expected.size()].second.rfind("注：（1）", 0), 0u) << read[expected.size()].second;
    EXPECT_EQ(read.back().second.rfind("（4）", 0), 0u) << read.back().second;
    EXPECT_NE(raw.find("/Scope /Column"), std::string::npos);
}

std::string written(const page::Document& pages, const Options& options, const TempDir& dir, const char* name)
{
    const std::string path = dir.file(name);
    writeBytes(path, render(pages, options));
    return path;
}

std::string problemsOf(const TagReading& reading)
{
    std::string text = reading.error;
    for (const std::string& p : reading.problems)
        text += "\n" + p;
    return text;
}

// ---- the statement read in order ------------------------------------------

struct LayoutCase {
    const char* name;
    StatementJob job;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

const LayoutCase kLayouts[] = {
    {"one_page_with_two_line_cells", {2, 3}},
    {"tables_split_over_pages", {25, 30}},
    {"empty_tables", {0, 0}},
};

class TaggedStatement : public ::testing::TestWithParam<LayoutCase> {
protected:
    TempDir dir;
};

TEST_P(TaggedStatement, ReadsInReadingOrderWithItsTableHeaders)
{
    const StatementJob& job = GetParam().job;
    expectReadsAsTheStatement(written(job.pages(), {}, dir, "statement.pdf"), job);
}

TEST_P(TaggedStatement, EveryTextInOneElementOrAnArtifactAndEveryDecorationAnArtifact)
{
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(qRgb(0, 90, 160));
    const page::Document pages = GetParam().job.pages(picture);
    const int pageCount = static_cast<int>(pages.pages.size());
    const std::string path = written(pages, {}, dir, "statement.pdf");
    const TagReading reading = readTags(path);
    ASSERT_TRUE(reading.opened) << reading.error;
    EXPECT_TRUE(reading.problems.empty()) << problemsOf(reading);
    EXPECT_TRUE(reading.marked);
    EXPECT_EQ(reading.language, "zh-CN");
    EXPECT_TRUE(reading.displayDocTitle);
    // Every fill, rule, frame and the picture is decoration.
    EXPECT_GT(reading.paintingOperators, 0);
    EXPECT_EQ(reading.artifactPaintingOperators, reading.paintingOperators);
    // The footer notes of the pages after the first: six lines a page; each
    // page's footer (its box, picture and those notes) is one pagination
    // artifact.
    EXPECT_EQ(reading.artifactTextOperators, 6 * (pageCount - 1));
    EXPECT_EQ(reading.paginationArtifacts, pageCount);
    EXPECT_EQ(reading.markedTextOperators + reading.artifactTextOperators, reading.textOperators);
    // One Table each, however many pages: the heading row and a row a record.
    EXPECT_EQ(reading.tableRows, (std::vector<int>{GetParam().job.balances + 1, GetParam().job.trades + 1}));
    EXPECT_EQ(reading.elements.at("/Document"), 1);
    EXPECT_EQ(reading.elements.at("/H1"), 1);
    EXPECT_EQ(reading.elements.at("/Caption"), 2);
    EXPECT_EQ(reading.elements.at("/TH"), 18);

    EXPECT_EQ(runCommand("qpdf --check " + path).status, 0);
    const CommandResult info = runCommand("pdfinfo " + path);
    EXPECT_NE(info.output.find("Tagged:          yes"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Pages:           " + std::to_string(pageCount) + "\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TaggedStatement, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// A fitted cell's two lines are one cell, in the order printed.
TEST(TaggedStatementCells, TwoLineCellIsOneCellHoldingBothLines)
{
    TempDir dir;
    const page::Document pages = StatementJob{2, 1}.pages();
    int lines = 0;
    for (const page::Operation& op : pages.pages.front().operations)
        if (const auto* text = std::get_if<page::Text>(&op))
            lines += text->tag.role == page::Tag::Role::DataCell && text->tag.item != 0 && text->tag.row == 1
                     && text->tag.column == 0;
    ASSERT_EQ(lines, 2) << "the long fund name should take two lines";
    const auto read = structText(written(pages, {}, dir, "cells.pdf"));
    const auto long_cells = std::count(read.begin(), read.end(), std::make_pair(std::string("TD"), kLongFundName));
    EXPECT_EQ(long_cells, 2); // the balance row and the trade, each one TD
}

// ---- without tags, and the standards ----------------------------------------

// The marked-content operators the writer adds, as it writes them.
std::string withoutMarks(std::string content)
{
    static const std::regex marks(R"((/[A-Za-z0-9]+<</MCID \d+>>BDC|/Artifact BMC|/Artifact<<[^>]*>>BDC|EMC)\n)");
    return std::regex_replace(content, marks, "");
}

TEST(UntaggedPdf, LeavesOutTheTagsAndPaintsTheSameContent)
{
    TempDir dir;
    const page::Document pages = StatementJob{25, 30}.pages();
    Options untagged;
    untagged.tags = false;
    const TagReading plain = readTags(written(pages, untagged, dir, "plain.pdf"));
    const TagReading tagged = readTags(written(pages, {}, dir, "tagged.pdf"));
    ASSERT_TRUE(plain.opened && tagged.opened) << plain.error << tagged.error;
    EXPECT_FALSE(plain.structTreeRoot);
    EXPECT_FALSE(plain.marked);
    EXPECT_TRUE(plain.language.empty());
    EXPECT_EQ(plain.markedSequences + plain.artifactTextOperators + plain.artifactPaintingOperators, 0);
    EXPECT_EQ(plain.textOperators, tagged.textOperators);
    // The tags add marks around what is painted and change nothing else.
    ASSERT_EQ(plain.contents.size(), tagged.contents.size());
    for (std::size_t i = 0; i < plain.contents.size(); ++i)
        EXPECT_EQ(withoutMarks(tagged.contents[i]), plain.contents[i]) << "page " << i + 1;
    const std::string header = readBytes(dir.file("plain.pdf")).substr(0, 9);
    EXPECT_EQ(header, "%PDF-1.4\n");
}

struct StandardCase {
    const char* name;
    Options options;
    std::vector<const char*> metadata;  // in the XMP, in this order
    std::vector<const char*> notInMetadata;
    bool tagged;
};

void PrintTo(const StandardCase& c, std::ostream* os) { *os << c.name; }

Options standard(PdfA pdfa, bool pdfua, bool tags = true)
{
    Options o;
    o.pdfa = pdfa;
    o.pdfua = pdfua;
    o.tags = tags;
    return o;
}

const StandardCase kStandards[] = {
    {"pdfa_1b", standard(PdfA::A1b, false), {"<pdfaid:part>1</pdfaid:part>", "<pdfaid:conformance>B<"}, {"pdfuaid"}, true},
    {"pdfa_1b_untagged", standard(PdfA::A1b, false, false), {"<pdfaid:part>1</pdfaid:part>"}, {"pdfuaid"}, false},
    {"pdfa_2b", standard(PdfA::A2b, false), {"<pdfaid:part>2</pdfaid:part>", "<pdfaid:conformance>B<"}, {"pdfuaid"}, true},
    {"pdfa_2u", standard(PdfA::A2u, false), {"<pdfaid:part>2</pdfaid:part>", "<pdfaid:conformance>U<"}, {"pdfuaid"}, true},
    {"pdfa_2a", standard(PdfA::A2a, false), {"<pdfaid:part>2</pdfaid:part>", "<pdfaid:conformance>A<"}, {"pdfuaid"}, true},
    {"pdfa_2a_even_asked_without_tags", standard(PdfA::A2a, false, false), {"<pdfaid:conformance>A<"}, {}, true},
    {"pdfua", standard(PdfA::None, true), {"<pdfuaid:part>1</pdfuaid:part>", "<dc:title>"}, {"pdfaid", "pdfaExtension"}, true},
    {"e_statement", standard(PdfA::A2a, true),
     {"<pdfaid:part>2</pdfaid:part>", "<pdfaid:conformance>A<", "<pdfuaid:part>1</pdfuaid:part>",
      "<pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>", "<dc:title>"},
     {},
     true},
};

class Standards : public ::testing::TestWithParam<StandardCase> {};

TEST_P(Standards, DeclareTheirPartsInTheMetadata)
{
    TempDir dir;
    const StandardCase& c = GetParam();
    const std::string path = written(StatementJob{3, 3}.pages(), c.options, dir, "standard.pdf");
    const CommandResult meta = runCommand("pdfinfo -meta " + path);
    std::size_t at = 0;
    for (const char* part : c.metadata) {
        at = meta.output.find(part, at);
        EXPECT_NE(at, std::string::npos) << part << " in\n" << meta.output;
    }
    for (const char* absent : c.notInMetadata)
        EXPECT_EQ(meta.output.find(absent), std::string::npos) << absent;
    EXPECT_NE(meta.output.find("明远基金管理有限公司客户对账单"), std::string::npos); // dc:title
    const TagReading reading = readTags(path);
    EXPECT_EQ(reading.structTreeRoot, c.tagged);
    if (c.tagged) {
        EXPECT_TRUE(reading.problems.empty()) << problemsOf(reading);
    }
    EXPECT_EQ(runCommand("qpdf --check " + path).status, 0);
    // PDF/A-1 is PDF 1.4, and its file keeps the classic cross-reference table.
    const std::string file = readBytes(path);
    const bool part1 = c.options.pdfa == PdfA::A1b;
    EXPECT_EQ(file.substr(0, 9), part1 || !c.tagged ? "%PDF-1.4\n" : "%PDF-1.7\n");
    EXPECT_EQ(file.find("/ObjStm") != std::string::npos, c.tagged && !part1);
}

INSTANTIATE_TEST_SUITE_P(Levels, Standards, ::testing::ValuesIn(kStandards),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- tagged, encrypted and signed ------------------------------------------

std::shared_ptr<const Signer> signerOf(const testpki::Signing& signing)
{
    return std::make_shared<const Signer>(files::readSecretFile(signing.key, 1 << 20), readBytes(signing.certificate),
                                          readBytes(testpki::pki().intermediate));
}

struct ProtectedCase {
    const char* name;
    PdfA pdfa;
    bool pdfua;
    bool encrypted;
    bool rsa; // else ECDSA P-256
};

void PrintTo(const ProtectedCase& c, std::ostream* os) { *os << c.name; }

const ProtectedCase kProtected[] = {
    {"encrypted_signed_rsa", PdfA::None, false, true, true},
    {"pdfua_encrypted_signed_ecdsa", PdfA::None, true, true, false},
    {"pdfa_2a_signed_rsa", PdfA::A2a, false, false, true},
    {"pdfa_2a_pdfua_signed_ecdsa", PdfA::A2a, true, false, false},
    {"pdfa_1b_tagged_signed_ecdsa", PdfA::A1b, false, false, false}, // tags with the classic table
};

class ProtectedStatement : public ::testing::TestWithParam<ProtectedCase> {
protected:
    TempDir dir;
    const std::string password = "F00098765432-pw";

    std::string pdfsig(const std::string& path) const
    {
        const ProtectedCase& c = GetParam();
        return runCommand("TZ=UTC pdfsig -nssdir " + testpki::pki().nssDatabase
                          + (c.encrypted ? " -upw " + password : std::string()) + " " + path)
            .output;
    }
};

// Written as the program writes it, page by page to a file: the encryption
// takes the object streams whole and leaves the cross-reference stream alone,
// the signature comes last, and readers find the statement in reading order,
// the signature valid and trusted, and one changed byte.
TEST_P(ProtectedStatement, ReadsAsTheStatementAndVerifiesUntilOneByteChanges)
{
    const ProtectedCase& c = GetParam();
    const StatementJob job{25, 30};
    Options options;
    options.pdfa = c.pdfa;
    options.pdfua = c.pdfua;
    if (c.encrypted)
        options.encryption = Passwords{files::Secret(password), {}};
    options.signer = signerOf(c.rsa ? testpki::pki().rsa2048 : testpki::pki().ec256);
    const std::string path = dir.file("protected.pdf");
    const page::Document pages = job.pages();
    writeFile(path, options, [&](PageStream& out) {
        out.begin(pages.paper);
        for (page::Page page : pages.pages)
            out.addPage(std::move(page));
        out.end(pages.info);
    });
    const std::string bytes = readBytes(path);
    const std::string withPassword = c.encrypted ? " --password=" + password : std::string();

    const CommandResult check = runCommand("qpdf --check" + withPassword + " " + path);
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("No syntax or stream encoding errors found"), std::string::npos) << check.output;

    // What must stay outside object streams does, in the order the standard
    // wants: the encryption first, the signature last before the
    // cross-reference data, whose dictionary has the trailer's entries.
    const bool compact = c.pdfa != PdfA::A1b;
    const std::size_t signature = bytes.find("<</Type/Sig/");
    ASSERT_NE(signature, std::string::npos) << "the signature dictionary is not a direct object";
    const std::size_t signatureEnd = bytes.find(">>\nendobj\n", signature) + 10;
    const std::string trailer = bytes.substr(signatureEnd);
    EXPECT_TRUE(std::regex_search(trailer, std::regex(compact ? "^\\d+ 0 obj\n<</Type/XRef/" : "^xref\n0 ")))
        << "not the cross-reference data after the signature: " << trailer.substr(0, 40);
    EXPECT_EQ(bytes.substr(0, 9), "%PDF-1.7\n");
    EXPECT_EQ(bytes.find("/Type/ObjStm") != std::string::npos, compact);
    if (compact) {
        EXPECT_LT(bytes.rfind("/Type/ObjStm"), signature);
    }
    for (const char* entry : {"/Root ", "/Info ", "/ID[<"})
        EXPECT_NE(trailer.find(entry), std::string::npos) << entry;
    EXPECT_EQ(trailer.find("/Encrypt ") != std::string::npos, c.encrypted);
    if (c.encrypted) {
        const std::size_t encrypt = bytes.find("/Filter/Standard");
        EXPECT_LT(encrypt, bytes.find("/Type/ObjStm")) << "the encryption dictionary is not a direct object ahead";
        EXPECT_EQ(bytes.find("Signature1"), std::string::npos) << "a packed string in the clear";
        EXPECT_EQ(bytes.find(password), std::string::npos);
    }

    // Decrypted, the file is tagged and reads as the statement; its widget
    // is a Form element, found through the parent tree.
    std::string readable = path;
    if (c.encrypted) {
        readable = dir.file("decrypted.pdf");
        ASSERT_EQ(runCommand("qpdf --decrypt" + withPassword + " " + path + " " + readable).status, 0);
    }
    const CommandResult info = runCommand("pdfinfo " + readable);
    EXPECT_NE(info.output.find("Tagged:          yes"), std::string::npos) << info.output;
    expectReadsAsTheStatement(readable, job);
    const TagReading reading = readTags(readable);
    ASSERT_TRUE(reading.opened) << reading.error;
    EXPECT_TRUE(reading.problems.empty()) << problemsOf(reading);
    EXPECT_EQ(reading.annotationElements, (std::map<std::string, int>{{"/Form", 1}}));
    EXPECT_EQ(reading.tableRows, (std::vector<int>{job.balances + 1, job.trades + 1}));
    // The field's texts, packed or not, read as written: encrypted once.
    const CommandResult form = runCommand("qpdf --json --json-key=acroform" + withPassword + " " + path);
    EXPECT_NE(form.output.find("\"fullname\": \"Signature1\""), std::string::npos) << form.output;
    EXPECT_NE(form.output.find("\"alternativename\": \"电子签名\""), std::string::npos) << form.output;
    if (c.pdfa != PdfA::None) {
        const CommandResult meta = runCommand("pdfinfo -meta " + path);
        EXPECT_NE(meta.output.find(c.pdfa == PdfA::A1b ? "<pdfaid:part>1<" : "<pdfaid:part>2<"), std::string::npos)
            << meta.output;
        EXPECT_NE(meta.output.find(c.pdfa == PdfA::A1b ? "<pdfaid:conformance>B<" : "<pdfaid:conformance>A<"),
                  std::string::npos);
        EXPECT_EQ(meta.output.find("<pdfuaid:part>1<") != std::string::npos, c.pdfua);
    }

    const std::string report = pdfsig(path);
    for (const char* line : {"Signature Validation: Signature is Valid.", "Certificate Validation: Certificate is Trusted.",
                             "Total document signed", "Signature Field Name: Signature1"})
        EXPECT_NE(report.find(line), std::string::npos) << line << " in\n" << report;

    // A byte of the header's binary comment (the first range) and of the
    // identifier (the second): the file still opens, the digest no longer
    // matches.
    for (const std::size_t at : {std::size_t(10), bytes.rfind("/ID[<") + 5}) {
        std::string changed = bytes;
        changed[at] = changed[at] == 'A' ? 'B' : 'A';
        const std::string broken = dir.file("changed.pdf");
        writeBytes(broken, changed);
        const std::string verdict = pdfsig(broken);
        EXPECT_EQ(verdict.find("Signature is Valid."), std::string::npos) << "byte " << at << "\n" << verdict;
        EXPECT_NE(verdict.find("Signature Validation: Digest Mismatch."), std::string::npos) << verdict;
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, ProtectedStatement, ::testing::ValuesIn(kProtected),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mailsheet::pdf

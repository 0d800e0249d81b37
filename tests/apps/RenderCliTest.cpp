// mailsheet-render as a user runs it: jobs written to a folder, the program
// started as a process, its PDFs read back with the poppler tools.

#include "text/Cp936.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace mailsheet {
namespace {

const QString kProgram = QStringLiteral(MAILSHEET_BINARY_DIR "/apps/mailsheet-render");

struct ProcessResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// A guard against a hung child, not a speed requirement.
constexpr int kProcessLimitMs = 120000;

ProcessResult runProcess(const QString& program, const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForFinished(kProcessLimitMs)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << program.toStdString() << " crashed";
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The lines of a program's standard error that name a path in folder: its
// own messages, as opposed to any diagnostics of the platform libraries.
QStringList messagesAbout(const QString& err, const QString& folder)
{
    QStringList found;
    for (const QString& l : err.split(u'\n', Qt::SkipEmptyParts))
        if (l.contains(folder))
            found << l;
    return found;
}

// ---- jobs ----------------------------------------------------------------------------

// How a job encloses and joins its fields. Every field has one byte on each
// side, normally the qualifier; the reader drops those bytes by position.
struct Format {
    char separator = ',';
    char enclosure = '"';
};

std::string line(const std::vector<QString>& fields, const Format& format)
{
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            text += format.separator;
        text += format.enclosure + cp936::fromUnicode(fields[i]) + format.enclosure;
    }
    return text;
}

// A record of n fields of the given type with some fields (1-based) set.
std::string record(char type, int n, const std::vector<std::pair<int, QString>>& values, const Format& format)
{
    std::vector<QString> fields(n);
    fields[0] = QChar::fromLatin1(type);
    for (const auto& [field, value] : values)
        fields[field - 1] = value;
    return line(fields, format);
}

const QString kCustomer = QStringLiteral("王小明");
// Double quotes inside a value: the double-quote qualifier removes them.
const QString kAddress = QStringLiteral("上海市浦东新区\"世纪大道\"100号");
const QString kAddressWithoutQuotes = QStringLiteral("上海市浦东新区世纪大道100号");
const QString kFundName = QStringLiteral("明远消费行业股票");
const QString kTradeFund = QStringLiteral("明远成长混合");
const QStringList kTableTitles = {QStringLiteral("对账期内余额表"), QStringLiteral("对账期内交易流水表")};

// A statement job in code page 936 with CR LF line ends: a header record,
// `balances` balance records and one transaction record.
std::string statementJob(int balances, const Format& format = {})
{
    std::vector<std::string> lines{"JJJYDZD", "0", cp936::fromUnicode(QStringLiteral("2026年11月01日")),
                                   cp936::fromUnicode(QStringLiteral("2026年11月30日"))};
    lines.push_back(record('1', 35,
                           {{4, kCustomer}, {5, kAddress}, {6, "200120"},
                            {7, kCustomer}, {10, "F00055554444"}, {34, QStringLiteral("明远基金客户对账单")},
                            {35, "END"}},
                           format));
    for (int i = 0; i < balances; ++i)
        lines.push_back(record('2', 20,
                               {{2, "110022"}, {3, kFundName}, {5, QStringLiteral("现金分红")}, {6, "100.00"},
                                {10, "1.0000"}, {12, "100.00"}, {13, QStringLiteral("直销")}, {20, "20261130"}},
                               format));
    lines.push_back(record('3', 28,
                           {{7, "20261103"}, {9, QStringLiteral("申购")}, {11, kTradeFund}, {13, "500.00"},
                            {14, "443.26"}, {17, QStringLiteral("直销")}, {28, QStringLiteral("成功")}},
                           format));
    std::string text;
    for (const auto& l : lines)
        text += l + "\r\n";
    return text;
}

// A job whose balance record has 41 fields, one more than the table has.
std::string jobWithFortyOneFields()
{
    const Format format;
    return "JJJYDZD\r\n0\r\ns\r\ne\r\n" + record('2', 41, {{3, kFundName}}, format) + "\r\n";
}

// ---- PDF read-back -----------------------------------------------------------------------

struct PdfFacts {
    int pages = 0;
    bool a4 = false;
    QString text; // without white space, so line breaks cannot split a match
};

PdfFacts readPdf(const QString& path)
{
    PdfFacts facts;
    const ProcessResult info = runProcess(QStringLiteral("pdfinfo"), {path});
    EXPECT_EQ(info.exitCode, 0) << "pdfinfo " << path.toStdString() << ": " << info.err.toStdString();
    const auto pages = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"),
                                          QRegularExpression::MultilineOption).match(info.out);
    facts.pages = pages.hasMatch() ? pages.captured(1).toInt() : 0;
    facts.a4 = QRegularExpression(QStringLiteral("^Page size:.*\\(A4\\)$"), QRegularExpression::MultilineOption)
                   .match(info.out)
                   .hasMatch();
    const ProcessResult text = runProcess(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                                                              QStringLiteral("-")});
    EXPECT_EQ(text.exitCode, 0) << "pdftotext " << path.toStdString();
    facts.text = text.out;
    facts.text.remove(QRegularExpression(QStringLiteral("\\s")));
    return facts;
}

// Checks a rendered statement: A4, its page count, and the job's values.
void expectStatementPdf(const QString& path, int pages, const QString& address = kAddressWithoutQuotes)
{
    SCOPED_TRACE(path.toStdString());
    ASSERT_TRUE(QFileInfo(path).isFile()) << "no PDF";
    const PdfFacts pdf = readPdf(path);
    EXPECT_TRUE(pdf.a4);
    EXPECT_EQ(pdf.pages, pages);
    for (const QString& value : QStringList{kCustomer, address, kFundName, kTradeFund} + kTableTitles)
        EXPECT_TRUE(pdf.text.contains(value)) << "missing " << value.toStdString();
}

// ---- fixture -----------------------------------------------------------------------------

class RenderCli : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& name) const { return dir.filePath(name); }

    QString writeJob(const QString& name, const std::string& bytes)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        jobs.push_back({path(name), bytes});
        return path(name);
    }

    // Every job written stays where it was, byte for byte.
    void expectJobsKept() const
    {
        for (const auto& [jobPath, bytes] : jobs) {
            QFile file(jobPath);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << jobPath.toStdString() << " was removed";
            EXPECT_EQ(file.readAll().toStdString(), bytes) << jobPath.toStdString() << " was changed";
        }
    }

    // The names in the temporary folder and below it, sorted.
    QStringList contents() const
    {
        QStringList names;
        const QDir root(dir.path());
        for (const QFileInfo& info : root.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (info.isDir()) {
                const QDir sub(info.filePath());
                for (const QString& name : sub.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
                    names << info.fileName() + u'/' + name;
            } else {
                names << info.fileName();
            }
        }
        names.sort();
        return names;
    }

    ProcessResult render(const QStringList& args) { return runProcess(kProgram, args); }

    QTemporaryDir dir;
    std::vector<std::pair<QString, std::string>> jobs;
};

// ---- successful runs ------------------------------------------------------------------------

struct JobFile {
    const char* name;
    int balances;
    Format format;
};

struct Expected {
    const char* name; // relative to the folder
    int pages;
};

struct RenderCase {
    const char* name;
    std::vector<JobFile> jobFiles;
    QStringList options; // "@" stands for the temporary folder
    std::vector<Expected> outputs;
    QString address = kAddressWithoutQuotes; // as printed
};

void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

const RenderCase kRenderCases[] = {
    {"one_job_writes_its_pdf_beside_it", {{"statement.job", 1, {}}}, {}, {{"statement.pdf", 1}}},
    {"dash_o_names_the_file", {{"statement.job", 11, {}}}, {"-o", "@/archive.pdf"}, {{"archive.pdf", 2}}},
    {"several_jobs_into_a_new_folder",
     {{"first.job", 1, {}}, {"second.job", 8, {}}},
     {"-o", "@/pdfs"},
     {{"pdfs/first.pdf", 1}, {"pdfs/second.pdf", 2}}},
    // Fields enclosed in another byte; without a qualifier nothing is removed.
    {"no_qualifier_keeps_quotes_in_values",
     {{"bare.job", 1, {',', '\''}}},
     {"--qualifier", ""},
     {{"bare.pdf", 1}},
     kAddress},
    {"semicolon_separator", {{"semi.job", 1, {';', '"'}}}, {"--separator", ";"}, {{"semi.pdf", 1}}},
};

class RenderJobs : public RenderCli, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(RenderJobs, WritesOnePdfPerJobAndKeepsTheJobs)
{
    const RenderCase& c = GetParam();
    QStringList args;
    for (const QString& option : c.options)
        args << QString(option).replace(u'@', dir.path());
    QStringList expectedContents;
    for (const JobFile& job : c.jobFiles) {
        args << writeJob(QString::fromLatin1(job.name), statementJob(job.balances, job.format));
        expectedContents << QString::fromLatin1(job.name);
    }

    const ProcessResult run = render(args);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(messagesAbout(run.err, dir.path()).isEmpty()) << run.err.toStdString();
    for (const Expected& output : c.outputs) {
        expectStatementPdf(path(QString::fromLatin1(output.name)), output.pages, c.address);
        EXPECT_TRUE(run.out.contains(path(QString::fromLatin1(output.name)))) << run.out.toStdString();
        expectedContents << QString::fromLatin1(output.name);
    }
    expectJobsKept();
    expectedContents.sort();
    EXPECT_EQ(contents(), expectedContents) << "nothing else is left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderJobs, ::testing::ValuesIn(kRenderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderCli, OverwritesAnExistingPdfWithoutLeavingATemporaryFile)
{
    const QString job = writeJob(QStringLiteral("statement.job"), statementJob(1));
    QFile old(path(QStringLiteral("statement.pdf")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older statement, not a PDF");
    old.close();

    const ProcessResult run = render({job});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    expectStatementPdf(path(QStringLiteral("statement.pdf")), 1);
    EXPECT_EQ(contents(), (QStringList{QStringLiteral("statement.job"), QStringLiteral("statement.pdf")}));
    expectJobsKept();
}

// ---- failures ---------------------------------------------------------------------------------

TEST_F(RenderCli, FailedJobsAreReportedAndTheOthersStillRendered)
{
    const QString good1 = writeJob(QStringLiteral("good1.job"), statementJob(1));
    const QString missing = path(QStringLiteral("missing.job"));
    const QString wide = writeJob(QStringLiteral("wide.job"), jobWithFortyOneFields());
    const QString good2 = writeJob(QStringLiteral("good2.job"), statementJob(11));

    const ProcessResult run = render({QStringLiteral("-o"), path(QStringLiteral("out")), good1, missing, wide, good2});
    EXPECT_EQ(run.exitCode, 1);
    // The message ends in a path character, so it gets a full stop.
    EXPECT_TRUE(run.err.contains(missing + QStringLiteral(": Cannot open file ") + missing + QStringLiteral(".\n")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(wide + QStringLiteral(": mdtTemp2: Field 'c_col41' not found.\n")))
        << run.err.toStdString();
    EXPECT_EQ(messagesAbout(run.err, dir.path()).size(), 2) << run.err.toStdString();

    expectStatementPdf(path(QStringLiteral("out/good1.pdf")), 1);
    expectStatementPdf(path(QStringLiteral("out/good2.pdf")), 2);
    expectJobsKept();
    EXPECT_EQ(contents(), (QStringList{"good1.job", "good2.job", "out/good1.pdf", "out/good2.pdf", "wide.job"}));
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Workers take jobs as they come free: whatever the order, every job gives
// the same bytes as a run on its own, and a failing job in a worker fails
// only itself.
TEST_F(RenderCli, ParallelBatchGivesTheSameBytesAsOneJobAtATime)
{
    QStringList jobPaths;
    for (int i = 1; i <= 6; ++i)
        jobPaths << writeJob(QStringLiteral("job%1.job").arg(i), statementJob(i * 3));
    const QString wide = writeJob(QStringLiteral("wide.job"), jobWithFortyOneFields());

    const ProcessResult serial = render(QStringList{"-j", "1", "-o", path("serial")} + jobPaths);
    const ProcessResult parallel = render(QStringList{"-j", "3", "-o", path("parallel")} + jobPaths + QStringList{wide});
    EXPECT_EQ(serial.exitCode, 0) << serial.err.toStdString();
    EXPECT_EQ(parallel.exitCode, 1) << parallel.err.toStdString();
    EXPECT_EQ(messagesAbout(parallel.err, dir.path()), QStringList{wide + QStringLiteral(": mdtTemp2: Field 'c_col41' not found.")});
    for (int i = 1; i <= 6; ++i) {
        const QString name = QStringLiteral("job%1.pdf").arg(i);
        const QByteArray one = fileBytes(path("serial/" + name));
        ASSERT_FALSE(one.isEmpty()) << name.toStdString();
        EXPECT_EQ(fileBytes(path("parallel/" + name)), one) << name.toStdString();
        EXPECT_TRUE(parallel.out.contains(path("parallel/" + name))) << parallel.out.toStdString();
    }
    expectJobsKept();
}

// The progress bar is for people: it shows on a terminal and never in a log.
TEST_F(RenderCli, ProgressBarOnlyOnATerminal)
{
    QStringList jobPaths;
    for (int i = 1; i <= 3; ++i)
        jobPaths << writeJob(QStringLiteral("job%1.job").arg(i), statementJob(1));

    const ProcessResult piped = render(QStringList{"-o", path("piped")} + jobPaths);
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_TRUE(piped.err.isEmpty()) << piped.err.toStdString();

    // script(1) gives the program a terminal for its standard error.
    QString command = kProgram + QStringLiteral(" -o ") + path("tty");
    for (const QString& job : jobPaths)
        command += u' ' + job;
    const ProcessResult onTerminal = runProcess(QStringLiteral("script"), {"-qec", command, "/dev/null"});
    EXPECT_EQ(onTerminal.exitCode, 0) << onTerminal.out.toStdString();
    EXPECT_TRUE(onTerminal.out.contains(QStringLiteral("3/3"))) << onTerminal.out.toStdString();
    EXPECT_TRUE(onTerminal.out.contains(QStringLiteral("jobs/s"))) << onTerminal.out.toStdString();

    command.replace(path("tty"), path("quiet"));
    command.insert(kProgram.size(), QStringLiteral(" -q"));
    const ProcessResult quiet = runProcess(QStringLiteral("script"), {"-qec", command, "/dev/null"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_FALSE(quiet.out.contains(QStringLiteral("3/3"))) << quiet.out.toStdString();
    EXPECT_FALSE(quiet.out.contains(path("quiet"))) << "-q lists no files: " << quiet.out.toStdString();
    EXPECT_TRUE(QFileInfo(path("quiet/job3.pdf")).isFile());
}

struct UsageCase {
    const char* name;
    QStringList args; // "@" stands for a written job
    int exitCode;
    bool usageOnStdout; // else on stderr
    const char* message; // also expected on stderr, or nullptr
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

const UsageCase kUsageCases[] = {
    {"no_job", {}, 2, false, "no job file given"},
    {"unknown_option", {"--frobnicate", "@"}, 2, false, "unknown option --frobnicate"},
    {"two_character_separator", {"--separator", ";;", "@"}, 2, false, "--separator takes one character"},
    {"option_without_value", {"@", "-o"}, 2, false, "-o needs a value"},
    {"help", {"--help"}, 0, true, nullptr},
};

class Usage : public RenderCli, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(Usage, ExitStatusAndUsageText)
{
    const UsageCase& c = GetParam();
    const QString job = writeJob(QStringLiteral("statement.job"), statementJob(1));
    QStringList args;
    for (const QString& a : c.args)
        args << (a == u"@" ? job : a);

    const ProcessResult run = render(args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    const QString usage = QStringLiteral("usage: mailsheet-render");
    const QString& usageStream = c.usageOnStdout ? run.out : run.err;
    const QString& otherStream = c.usageOnStdout ? run.err : run.out;
    EXPECT_TRUE(usageStream.contains(usage)) << usageStream.toStdString();
    EXPECT_FALSE(otherStream.contains(usage)) << otherStream.toStdString();
    if (!c.usageOnStdout) {
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
    if (c.message) {
        EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.message))) << run.err.toStdString();
    }
    EXPECT_EQ(contents(), QStringList{QStringLiteral("statement.job")}) << "nothing is rendered";
    expectJobsKept();
}

INSTANTIATE_TEST_SUITE_P(Cases, Usage, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mailsheet

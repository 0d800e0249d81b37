// mailsheet-render as a user runs it: jobs written to a folder, the program
// started as a process, its PDFs read back with the poppler tools.

#include "apps/RenderCliSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace mailsheet {
namespace {

using namespace rendercli;

// ---- successful runs ------------------------------------------------------------------------

struct JobFile {
    const char* name;
    // Decides the page count: in these cases 1 balance prints on one page, 8 and 11 take two.
    int balances;
    // An empty {} in a case keeps the member defaults, a comma and double quotes, which is what
    // the program reads without options.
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
    // Only a case that keeps the quotes has to set this; the default is the address after the
    // double-quote qualifier has been removed from it.
    QString address = kAddressWithoutQuotes; // as printed
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages; without it a parameter is shown as raw bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

// The three forms of output naming come first: no -o puts the PDF beside its job, -o with one job
// names the file, and -o with several jobs names a folder that the program has to create.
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

// RenderCli already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class RenderJobs : public RenderCli, public ::testing::WithParamInterface<RenderCase> {};

// Writes the jobs, runs the program once over all of them, then checks the exit status, the
// messages, each PDF and finally the whole folder.
TEST_P(RenderJobs, WritesOnePdfPerJobAndKeepsTheJobs)
{
    const RenderCase& c = GetParam();
    QStringList args;
    // The case is const and QString::replace works in place, so each option is copied first.
    for (const QString& option : c.options)
        args << QString(option).replace(u'@', dir.path());
    // Gathers jobs and outputs alike, so that the comparison at the end also catches a file nobody
    // expected.
    QStringList expectedContents;
    for (const JobFile& job : c.jobFiles) {
        // writeJob also records the bytes in the fixture, which is what expectJobsKept compares
        // with later.
        args << writeJob(QString::fromLatin1(job.name), statementJob(job.balances, job.format));
        expectedContents << QString::fromLatin1(job.name);
    }

    const ProcessResult run = render(args);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(messagesAbout(run.err, dir.path()).isEmpty()) << run.err.toStdString();
    for (const Expected& output : c.outputs) {
        expectStatementPdf(path(QString::fromLatin1(output.name)), output.pages, c.address);
        // Standard output has to name each PDF by its full path.
        EXPECT_TRUE(run.out.contains(path(QString::fromLatin1(output.name)))) << run.out.toStdString();
        expectedContents << QString::fromLatin1(output.name);
    }
    expectJobsKept();
    // contents() returns sorted names, while this list holds the jobs first and then the outputs.
    // For the two-job case sorting gives first.job, pdfs/first.pdf, pdfs/second.pdf, second.job.
    expectedContents.sort();
    EXPECT_EQ(contents(), expectedContents) << "nothing else is left behind";
}

// The case name becomes the end of the test name, so it must be unique in its table and made of
// letters, digits and underscores only; GoogleTest stops the program otherwise.
INSTANTIATE_TEST_SUITE_P(Cases, RenderJobs, ::testing::ValuesIn(kRenderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderCli, OverwritesAnExistingPdfWithoutLeavingATemporaryFile)
{
    const QString job = writeJob(QStringLiteral("statement.job"), statementJob(1));
    QFile old(path(QStringLiteral("statement.pdf")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Bytes that are no PDF: if they stayed in place, the read-back below would fail.
    old.write("an older statement, not a PDF");
    // QFile buffers what is written, so the file is closed before another process deals with it.
    old.close();

    const ProcessResult run = render({job});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    expectStatementPdf(path(QStringLiteral("statement.pdf")), 1);
    // The exact list is the check for a temporary file: any extra name in the folder makes it
    // fail.
    EXPECT_EQ(contents(), (QStringList{QStringLiteral("statement.job"), QStringLiteral("statement.pdf")}));
    expectJobsKept();
}

// ---- failures ---------------------------------------------------------------------------------

TEST_F(RenderCli, FailedJobsAreReportedAndTheOthersStillRendered)
{
    const QString good1 = writeJob(QStringLiteral("good1.job"), statementJob(1));
    // Only a path: nothing is written here, so the name appears neither in the fixture's jobs nor
    // in the folder listing below.
    const QString missing = path(QStringLiteral("missing.job"));
    const QString wide = writeJob(QStringLiteral("wide.job"), jobWithFortyOneFields());
    const QString good2 = writeJob(QStringLiteral("good2.job"), statementJob(11));

    // The two failing jobs stand between the good ones, so good2 is rendered only if the run goes
    // on after a failure.
    const ProcessResult run = render({QStringLiteral("-o"), path(QStringLiteral("out")), good1, missing, wide, good2});
    // One failed job is enough for status 1, even though two of the four succeed.
    EXPECT_EQ(run.exitCode, 1);
    // The message ends in a path character, so it gets a full stop.
    EXPECT_TRUE(run.err.contains(missing + QStringLiteral(": Cannot open file ") + missing + QStringLiteral(".\n")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(wide + QStringLiteral(": mdtTemp2: Field 'c_col41' not found.\n")))
        << run.err.toStdString();
    // Two lines in all: one for each failing job and none for the good ones.
    EXPECT_EQ(messagesAbout(run.err, dir.path()).size(), 2) << run.err.toStdString();

    expectStatementPdf(path(QStringLiteral("out/good1.pdf")), 1);
    expectStatementPdf(path(QStringLiteral("out/good2.pdf")), 2);
    expectJobsKept();
    // There is no out/wide.pdf, so a job that fails on its data leaves no partial output. The list
    // is written in sorted order, as contents() returns it.
    EXPECT_EQ(contents(), (QStringList{"good1.job", "good2.job", "out/good1.pdf", "out/good2.pdf", "wide.job"}));
}

// Workers take jobs as they come free: whatever the order, every job gives
// the same bytes as a run on its own, and a failing job in a worker fails
// only itself.
TEST_F(RenderCli, ParallelBatchGivesTheSameBytesAsOneJobAtATime)
{
    // The jobs have 3, 6, 9, 12, 15 and 18 balances, so they differ in length and in content, and
    // a mixed-up output would not match its serial twin.
    QStringList jobPaths;
    for (int i = 1; i <= 6; ++i)
        jobPaths << writeJob(QStringLiteral("job%1.job").arg(i), statementJob(i * 3));
    const QString wide = writeJob(QStringLiteral("wide.job"), jobWithFortyOneFields());

    const ProcessResult serial = render(QStringList{"-j", "1", "-o", path("serial")} + jobPaths);
    // The failing job is added to the parallel run only, which is why the two runs expect
    // different exit codes.
    const ProcessResult parallel = render(QStringList{"-j", "3", "-o", path("parallel")} + jobPaths + QStringList{wide});
    EXPECT_EQ(serial.exitCode, 0) << serial.err.toStdString();
    EXPECT_EQ(parallel.exitCode, 1) << parallel.err.toStdString();
    EXPECT_EQ(messagesAbout(parallel.err, dir.path()), QStringList{wide + QStringLiteral(": mdtTemp2: Field 'c_col41' not found.")});
    for (int i = 1; i <= 6; ++i) {
        const QString name = QStringLiteral("job%1.pdf").arg(i);
        const QByteArray one = fileBytes(path("serial/" + name));
        // Two empty results would compare equal, so the serial file must have content before it
        // can serve as the reference.
        ASSERT_FALSE(one.isEmpty()) << name.toStdString();
        // The runs differ in time, output folder and number of workers, so this holds only while
        // none of these leaves a trace in the PDF.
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
    EXPECT_FALSE(piped.err.contains(QStringLiteral("jobs/s"))) << piped.err.toStdString();
    // A bar redraws its line with a carriage return, so this also catches one whose text has no
    // jobs/s in it.
    EXPECT_FALSE(piped.err.contains(u'\r')) << piped.err.toStdString();

    // script(1) gives the program a terminal for its standard error.
    QString command = kProgram + QStringLiteral(" -o ") + path("tty");
    // The -c option of script takes one command string, which a shell splits again, so the job
    // paths are appended with a space before each.
    for (const QString& job : jobPaths)
        command += u' ' + job;
    // With -e script returns the program's own exit status, and /dev/null takes the typescript.
    // The terminal carries both output streams of the program and script copies it to its standard
    // output, so the bar is looked for in out and not in err.
    const ProcessResult onTerminal = runProcess(QStringLiteral("script"), {"-qec", command, "/dev/null"});
    EXPECT_EQ(onTerminal.exitCode, 0) << onTerminal.out.toStdString();
    EXPECT_TRUE(onTerminal.out.contains(QStringLiteral("3/3"))) << onTerminal.out.toStdString();
    EXPECT_TRUE(onTerminal.out.contains(QStringLiteral("jobs/s"))) << onTerminal.out.toStdString();

    // The same command with another output folder, so the file checked at the end cannot come from
    // the run before.
    command.replace(path("tty"), path("quiet"));
    // The command begins with the program's path, so its length is the place right after it: the
    // option lands before -o.
    command.insert(kProgram.size(), QStringLiteral(" -q"));
    const ProcessResult quiet = runProcess(QStringLiteral("script"), {"-qec", command, "/dev/null"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_FALSE(quiet.out.contains(QStringLiteral("3/3"))) << quiet.out.toStdString();
    EXPECT_FALSE(quiet.out.contains(path("quiet"))) << "-q lists no files: " << quiet.out.toStdString();
    // Shows that the quiet run did its work; without this, a run that did nothing would pass the
    // checks for silence.
    EXPECT_TRUE(QFileInfo(path("quiet/job3.pdf")).isFile());
}

struct UsageCase {
    const char* name;
    // Only an argument that is exactly "@" is replaced, and by the same path each time, so "@",
    // "@" gives one job twice.
    QStringList args; // "@" stands for a written job
    int exitCode;
    bool usageOnStdout; // else on stderr
    const char* message; // also expected on stderr, or nullptr
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

// Asking for help is the one case with status 0 and the usage text on standard output; the others
// expect status 2 with both the usage text and a message on standard error. A shard index equal to
// the count, as in 3/3, is already out of range.
const UsageCase kUsageCases[] = {
    {"no_job", {}, 2, false, "no job file given"},
    {"unknown_option", {"--frobnicate", "@"}, 2, false, "unknown option --frobnicate"},
    {"two_character_separator", {"--separator", ";;", "@"}, 2, false, "--separator takes one character"},
    {"option_without_value", {"@", "-o"}, 2, false, "-o needs a value"},
    {"help", {"--help"}, 0, true, nullptr},
    {"flag_given_a_value", {"--png=yes", "@"}, 2, false, "Unexpected value after '--png'"},
    {"picture_and_no_picture", {"--picture", "x.bmp", "--no-picture", "@"}, 2, false, "--picture and --no-picture"},
    {"standard_input_twice", {"-", "--jobs-from", "-"}, 2, false, "standard input can be read only once"},
    {"standard_input_and_another_job", {"-", "@"}, 2, false, "a job from standard input (-) must be the only job"},
    {"standard_output_for_two_jobs", {"-o", "-", "@", "@"}, 2, false, "-o - writes one PDF: give one job"},
    {"standard_output_for_png", {"--png", "-o", "-", "@"}, 2, false, "-o - writes one PDF: not with --png"},
    {"shard_past_the_count", {"--shard", "3/3", "@"}, 2, false, "--shard takes I/N"},
    {"manifest_without_a_folder", {"--manifest", "@"}, 2, false, "need -o FOLDER for the manifest"},
    {"shards_without_an_index", {"--shards", "4", "@"}, 2, false, "--shards needs a shard index"},
    {"merge_without_a_list", {"--merge-manifests", "out"}, 2, false, "--merge-manifests needs the job list"},
    {"pdfua_without_tags", {"--pdfua", "--no-tags", "@"}, 2, false, "--pdfua needs the tags: not with --no-tags"},
    {"pdfa_2a_without_tags", {"--no-tags", "--pdfa=2a", "@"}, 2, false, "--pdfa=2a needs the tags: not with --no-tags"},
    {"pdfa_unknown_level", {"--pdfa=3b", "@"}, 2, false, "--pdfa takes a level: 1b, 2b, 2u or 2a"},
    {"pdfa_empty_level", {"--pdfa=", "@"}, 2, false, "--pdfa takes a level: 1b, 2b, 2u or 2a"},
};

// ---- the PDF's tags and standards ---------------------------------------------------------

struct StandardRun {
    const char* name;
    QStringList args;
    bool tagged;
    // When this is null the test demands that the metadata has no pdfaid:part at all.
    const char* part;        // pdfaid:part, or nullptr for no PDF/A
    const char* conformance;
    // Independent of the PDF/A fields: one file may declare both standards, as the last case does.
    bool pdfua;
};

void PrintTo(const StandardRun& c, std::ostream* os) { *os << c.name; }

// The --pdfa option without a value means level 1b. Level 2a appears only with tags here, since
// the usage cases above expect it to be refused together with --no-tags.
const StandardRun kStandardRuns[] = {
    {"default_is_tagged", {}, true, nullptr, nullptr, false},
    {"no_tags", {"--no-tags"}, false, nullptr, nullptr, false},
    {"pdfa_alone_is_1b", {"--pdfa"}, true, "1", "B", false},
    {"pdfa_1b_without_tags", {"--pdfa=1b", "--no-tags"}, false, "1", "B", false},
    {"pdfa_2b", {"--pdfa=2b"}, true, "2", "B", false},
    {"pdfa_2u", {"--pdfa=2u"}, true, "2", "U", false},
    {"pdfa_2a", {"--pdfa=2a"}, true, "2", "A", false},
    {"pdfua", {"--pdfua"}, true, nullptr, nullptr, true},
    {"e_statement", {"--pdfa=2a", "--pdfua"}, true, "2", "A", true},
};

class Standards : public RenderCli, public ::testing::WithParamInterface<StandardRun> {};

// Reads the declarations back with pdfinfo instead of trusting the exit status, then has qpdf
// check the file's structure.
TEST_P(Standards, OptionsGiveTheTagsAndTheLevelDeclared)
{
    const StandardRun& c = GetParam();
    const QString job = writeJob(QStringLiteral("statement.job"), statementJob(2));
    const QString pdf = path(QStringLiteral("statement.pdf"));
    // The case is const, so its arguments are copied before the quiet option and the job are
    // appended.
    const ProcessResult run = render(QStringList(c.args) << QStringLiteral("-q") << job);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    expectStatementPdf(pdf, 1);
    const ProcessResult info = runProcess(QStringLiteral("pdfinfo"), {pdf});
    // The spaces are pdfinfo's own column padding and have to match exactly.
    EXPECT_TRUE(info.out.contains(c.tagged ? QStringLiteral("Tagged:          yes") : QStringLiteral("Tagged:          no")))
        << info.out.toStdString();
    // With -meta pdfinfo prints the XMP metadata packet, where PDF/A and PDF/UA files declare
    // their part and level.
    const QString meta = runProcess(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), pdf}).out;
    if (c.part)
        EXPECT_TRUE(meta.contains(QStringLiteral("<pdfaid:part>%1</pdfaid:part>").arg(QLatin1String(c.part))))
            << meta.toStdString();
    else
        EXPECT_FALSE(meta.contains(QStringLiteral("pdfaid:part"))) << meta.toStdString();
    if (c.conformance) {
        EXPECT_TRUE(meta.contains(
            QStringLiteral("<pdfaid:conformance>%1</pdfaid:conformance>").arg(QLatin1String(c.conformance))));
    }
    // Comparing the two truth values checks both directions: declared when asked for, absent when
    // not.
    EXPECT_EQ(meta.contains(QStringLiteral("<pdfuaid:part>1</pdfuaid:part>")), c.pdfua);
    // qpdf exits with a status other than 0 for warnings as well as for errors, so the file must
    // pass without either.
    EXPECT_EQ(runProcess(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).exitCode, 0);
    expectJobsKept();
}

INSTANTIATE_TEST_SUITE_P(Options, Standards, ::testing::ValuesIn(kStandardRuns),
                         [](const auto& info) { return std::string(info.param.name); });

class Usage : public RenderCli, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(Usage, ExitStatusAndUsageText)
{
    const UsageCase& c = GetParam();
    // Written for every case, even those that never name it, so the folder check at the end can
    // expect the same single file throughout.
    const QString job = writeJob(QStringLiteral("statement.job"), statementJob(1));
    QStringList args;
    for (const QString& a : c.args)
        args << (a == u"@" ? job : a);

    const ProcessResult run = render(args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    const QString usage = QStringLiteral("usage: mailsheet-render");
    // Each case checks both streams: the usage text must be on the expected one and must not be on
    // the other.
    const QString& usageStream = c.usageOnStdout ? run.out : run.err;
    const QString& otherStream = c.usageOnStdout ? run.err : run.out;
    EXPECT_TRUE(usageStream.contains(usage)) << usageStream.toStdString();
    EXPECT_FALSE(otherStream.contains(usage)) << otherStream.toStdString();
    if (!c.usageOnStdout) {
        // A refused command leaves standard output empty. This matters for -o -, where a reader at
        // the other end of a pipe would take whatever arrives for the PDF.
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


struct BytesCase {
    const char* name;
    std::vector<std::string> options; // "@/" begins a path in the temporary folder
    std::vector<std::string> jobNames;
    std::vector<std::string> written; // relative to the folder
    // When null, no bitmap is written. When set, the options have to name the same file after
    // "@/".
    const char* picture = nullptr;    // a bitmap written under this name
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

// Code page 936 names ("\xB6\xD4" is a Chinese character there), not UTF-8:
// every path is used as the bytes given, in and out.
const BytesCase kBytesCases[] = {
    {"pdf_beside_the_job", {}, {"st\xB6\xD4.job"}, {"st\xB6\xD4.pdf"}},
    {"png_pages", {"--png", "-o", "@/p\xB6\xD4"}, {"st\xB6\xD4.job"}, {"p\xB6\xD4-1.png", "p\xB6\xD4-2.png"}},
    {"batch_into_a_new_folder",
     {"-j", "2", "-o", "@/out\xB6\xD4/sub\xD4"},
     {"a\xB6.job", "b\xD4.job"},
     {"out\xB6\xD4/sub\xD4/a\xB6.pdf", "out\xB6\xD4/sub\xD4/b\xD4.pdf"}},
    {"picture", {"--picture", "@/pic\xB6\xD4.bmp"}, {"st\xB6\xD4.job"}, {"st\xB6\xD4.pdf"}, "pic\xB6\xD4.bmp"},
};

// Uses runBytes, lines and namesIn in place of the QString helpers, because these names would not
// survive a conversion to Unicode.
class BytePaths : public RenderCli, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(BytePaths, JobAndOutputPathsStayBytes)
{
    const BytesCase& c = GetParam();
    const std::string folder = root() + '/';
    // runBytes takes the whole argument vector, so the program's path comes first.
    std::vector<std::string> args{QFile::encodeName(kProgram).toStdString()};
    // rfind with position 0 tests for a prefix. The two bytes "@/" are dropped and folder already
    // ends in a slash, so "@/x" becomes the temporary folder, a slash and x.
    for (const std::string& option : c.options)
        args.push_back(option.rfind("@/", 0) == 0 ? folder + option.substr(2) : option);
    std::vector<std::string> expectedNames = c.written;
    for (const std::string& name : c.jobNames) {
        // Eleven balances make two pages, which is why the PNG case expects the endings -1.png and
        // -2.png.
        args.push_back(writeRawJob(folder + name, statementJob(11)));
        expectedNames.push_back(name);
    }
    if (c.picture) {
        // The bitmap is no job, so it bypasses the fixture's list, but it still has to be in the
        // expected names.
        writeBytes(folder + c.picture, bitmapBytes());
        expectedNames.push_back(c.picture);
    }

    const RawRun run = runBytes(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // A message about a job or an output would contain the folder's path. Other diagnostics, such
    // as those of platform libraries, do not fail the test.
    EXPECT_EQ(run.err.find(root()), std::string::npos) << run.err;
    std::vector<std::string> expectedListed;
    for (const std::string& name : c.written)
        expectedListed.push_back(folder + name);
    std::vector<std::string> listed = lines(run.out);
    // Two workers may finish in either order, so the listed paths are sorted. The expected ones
    // are not, so a case must give its written names in sorted order.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expectedListed);
    for (const std::string& name : c.written) {
        // The first bytes tell the format: four for PNG, five for PDF. The comparison below takes
        // its length from this string.
        const std::string magic = name.ends_with(".png") ? "\x89PNG" : "%PDF-";
        EXPECT_EQ(readBytes(folder + name).substr(0, magic.size()), magic) << name;
    }
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(namesIn(root()), expectedNames);
    expectJobsKept();
}

INSTANTIATE_TEST_SUITE_P(Cases, BytePaths, ::testing::ValuesIn(kBytesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- never writing over an input ------------------------------------------------------------

struct GuardJob {
    const char* name;
    int balances;
};

struct Refusal {
    const char* job;
    const char* message; // after "JOB: "; "@" stands for the temporary folder
};

struct GuardCase {
    const char* name;
    std::vector<GuardJob> jobFiles; // in command-line order
    QStringList options;            // "@" stands for the temporary folder
    // Expected in this order, and no other message about the folder may appear.
    std::vector<Refusal> refused;
    std::vector<Expected> outputs; // pages 0: a PNG page
    // The test links to the last job it has written, so a case that sets this should have exactly
    // one job.
    const char* hardLinkToFirstJob = nullptr;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

// There are two grounds for refusal: the output is one of the input files, or an earlier job on
// the command line already has that output. In the second kind the earlier job keeps its output,
// so same_job_twice still gives one x.pdf.
const GuardCase kGuardCases[] = {
    {"dash_o_is_the_job", {{"x.job", 1}}, {"-o", "@/x.job"}, {{"x.job", "Output @/x.job would overwrite an input file."}}, {}},
    {"dash_o_is_a_hard_link_to_the_job",
     {{"x.job", 1}},
     {"-o", "@/copy.pdf"},
     {{"x.job", "Output @/copy.pdf would overwrite an input file."}},
     {},
     "copy.pdf"},
    {"job_named_like_its_pdf", {{"x.pdf", 1}}, {}, {{"x.pdf", "Output @/x.pdf would overwrite an input file."}}, {}},
    {"batch_job_named_like_its_pdf",
     {{"x.pdf", 1}, {"y.job", 1}},
     {},
     {{"x.pdf", "Output @/x.pdf would overwrite an input file."}},
     {{"y.pdf", 1}}},
    // The first job takes longest, so the second finishes first: the
    // command line, not the finishing order, decides which one is refused.
    {"same_name_in_a_batch",
     {{"a/x.job", 40}, {"b/x.job", 1}},
     {"-j", "2", "-o", "@/out"},
     {{"b/x.job", "Output @/out/x.pdf is also the output of @/a/x.job."}},
     {{"out/x.pdf", 3}}},
    {"same_job_twice",
     {{"x.job", 1}, {"x.job", 1}},
     {},
     {{"x.job", "Output @/x.pdf is also the output of @/x.job."}},
     {{"x.pdf", 1}}},
    // Page 2 of x.job would replace the job x-2.png: no page of it is written.
    {"png_page_over_a_job",
     {{"x.job", 11}, {"x-2.png", 1}},
     {"--png", "-j", "1"},
     {{"x.job", "Output @/x-2.png would overwrite an input file."}},
     {{"x-2-1.png", 0}}},
};

class OverwriteGuard : public RenderCli, public ::testing::WithParamInterface<GuardCase> {};

// A refused job must leave its input untouched and must not stop the rest of the batch.
TEST_P(OverwriteGuard, RefusesTheJobAndRendersTheOthers)
{
    const GuardCase& c = GetParam();
    QStringList args;
    for (const QString& option : c.options)
        args << QString(option).replace(u'@', dir.path());
    QStringList expectedContents;
    for (const GuardJob& job : c.jobFiles) {
        // writeJob creates the folders a and b where a name has one. A job listed twice is written
        // twice with the same content, so both recorded entries still match the file.
        args << writeJob(QString::fromLatin1(job.name), statementJob(job.balances));
        // A job given twice is one file on disk and is listed once by contents().
        if (!expectedContents.contains(QString::fromLatin1(job.name)))
            expectedContents << QString::fromLatin1(job.name);
    }
    if (c.hardLinkToFirstJob) {
        // The link has another path but is the same file, so a comparison of path strings would
        // not notice that writing to it changes the job.
        ASSERT_EQ(::link(QFile::encodeName(args.last()).constData(),
                         QFile::encodeName(path(QString::fromLatin1(c.hardLinkToFirstJob))).constData()),
                  0);
        expectedContents << QString::fromLatin1(c.hardLinkToFirstJob);
    }

    const ProcessResult run = render(args);
    // The status is 1 even where other jobs of the batch were rendered.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    QStringList expectedMessages;
    for (const Refusal& r : c.refused)
        expectedMessages << path(QString::fromLatin1(r.job)) + QStringLiteral(": ")
                                + QString::fromLatin1(r.message).replace(u'@', dir.path());
    // Compares the whole list, so a missing, extra or reordered message fails.
    EXPECT_EQ(messagesAbout(run.err, dir.path()), expectedMessages) << run.err.toStdString();
    for (const Expected& output : c.outputs) {
        const QString outputPath = path(QString::fromLatin1(output.name));
        // A page count of 0 marks a PNG, which is checked only by its first four bytes.
        if (output.pages > 0)
            expectStatementPdf(outputPath, output.pages);
        else
            EXPECT_TRUE(fileBytes(outputPath).startsWith("\x89PNG")) << output.name;
        expectedContents << QString::fromLatin1(output.name);
    }
    // The heart of the test: had the program written through the job's path or through the hard
    // link, the recorded bytes would no longer match.
    expectJobsKept();
    expectedContents.sort();
    EXPECT_EQ(contents(), expectedContents);
}

INSTANTIATE_TEST_SUITE_P(Cases, OverwriteGuard, ::testing::ValuesIn(kGuardCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what the machine provides ------------------------------------------------------------------

TEST_F(RenderCli, InvalidPictureFailsTheJob)
{
    const QString job = writeJob(QStringLiteral("statement.job"), statementJob(1));
    std::string bitmap = bitmapBytes();
    bitmap.resize(bitmap.size() - 10); // pixel data cut short
    writeBytes(QFile::encodeName(path(QStringLiteral("short.bmp"))).toStdString(), bitmap);

    const ProcessResult run = render({QStringLiteral("--picture"), path(QStringLiteral("short.bmp")), job});
    EXPECT_EQ(run.exitCode, 1);
    // The message begins with the job and not with the bitmap, since it is the job that fails.
    EXPECT_EQ(messagesAbout(run.err, dir.path()), QStringList{job + QStringLiteral(": Bitmap image is not valid.")});
    // No statement.pdf: the job is not rendered without its picture.
    EXPECT_EQ(contents(), (QStringList{QStringLiteral("short.bmp"), QStringLiteral("statement.job")}));
    expectJobsKept();
}

struct FontCase {
    const char* name;
    // The second case needs the arphic fonts installed in that folder; otherwise the first face
    // would be missing there too.
    std::vector<std::string> fontFolders; // all that fontconfig sees
    const char* message;
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

// The second case adds a folder to the first, so that the Song face is found and the Hei face is
// the one reported. The messages start with the program's name and not with a job's path.
const FontCase kFontCases[] = {
    {"no_song_face", {"/usr/share/fonts/truetype/dejavu"},
     "mailsheet-render: No font for \"宋体\" is installed (install fonts-arphic-uming)\n"},
    {"no_hei_face", {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/arphic"},
     "mailsheet-render: No font for \"微软雅黑\" is installed (install fonts-wqy-microhei)\n"},
};

class MissingFonts : public RenderCli, public ::testing::WithParamInterface<FontCase> {};

TEST_P(MissingFonts, NameTheFaceAndItsPackage)
{
    const FontCase& c = GetParam();
    // A folder of its own, because files in the fixture's folder would show up in contents()
    // below.
    QTemporaryDir fontconfig;
    ASSERT_TRUE(fontconfig.isValid());
    const std::string conf = QFile::encodeName(fontconfig.filePath(QStringLiteral("fonts.conf"))).toStdString();
    // A complete configuration that includes no other, so fonts installed elsewhere on the machine
    // stay invisible to the program.
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
    for (const std::string& folder : c.fontFolders)
        text += "  <dir>" + folder + "</dir>\n";
    // The cache goes to the temporary folder too, which keeps the test out of the user's own font
    // cache.
    text += "  <cachedir>" + QFile::encodeName(fontconfig.filePath(QStringLiteral("cache"))).toStdString()
            + "</cachedir>\n</fontconfig>\n";
    writeBytes(conf, text);
    const QString job = writeJob(QStringLiteral("statement.job"), statementJob(1));

    // FONTCONFIG_FILE makes fontconfig read this file in place of the system's. runBytes is used
    // because it can add to the child's environment.
    const RawRun run = runBytes({QFile::encodeName(kProgram).toStdString(), QFile::encodeName(job).toStdString()},
                                {"FONTCONFIG_FILE=" + conf});
    EXPECT_EQ(run.exitCode, 1);
    // Searched for as a part of the output, since fontconfig may print lines of its own.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(contents(), QStringList{QStringLiteral("statement.job")});
    expectJobsKept();
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingFonts, ::testing::ValuesIn(kFontCases),
                         [](const auto& info) { return std::string(info.param.name); });

// mailsheet.ini is read beside the program, so a copy of it gets its own.
// A value that is not UTF-8 is named on standard error (once, whatever the
// number of workers) and the built-in value is printed instead.
TEST_F(RenderCli, SettingsValueNotUtf8IsReportedAndReplaced)
{
    QDir().mkpath(path(QStringLiteral("bin")));
    const QString program = path(QStringLiteral("bin/mailsheet-render"));
    // QFile::copy takes the permissions along, so the copy can be run.
    ASSERT_TRUE(QFile::copy(kProgram, program));
    // Written as bytes because the second value is deliberately not UTF-8. The first one is valid
    // and must still be used.
    writeBytes(QFile::encodeName(path(QStringLiteral("bin/mailsheet.ini"))).toStdString(),
               "[Statement]\r\nFirmWebAddress=www.fund.example\r\n"
               "ServicePhone=\xB5\xE7\xBB\xB0 95555\r\n");
    const QString first = writeJob(QStringLiteral("first.job"), statementJob(1));
    const QString second = writeJob(QStringLiteral("second.job"), statementJob(1));

    // Two jobs and two workers, so a message given per job or per worker would appear twice and
    // fail the comparison below.
    const ProcessResult run = runProcess(program, {"-j", "2", "-o", path("out"), first, second});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(messagesAbout(run.err, dir.path()),
              QStringList{path(QStringLiteral("bin/mailsheet.ini"))
                          + QStringLiteral(": [Statement] ServicePhone is not UTF-8 text; the built-in value is used")})
        << run.err.toStdString();
    // Both PDFs must show the web address from the file and the built-in telephone number: one
    // unreadable value does not discard the others, and each job gets the same settings.
    for (const QString& pdf : {path("out/first.pdf"), path("out/second.pdf")}) {
        const QString text = readPdf(pdf).text;
        EXPECT_TRUE(text.contains(QStringLiteral("www.fund.example"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("400-000-0000"))) << text.toStdString();
    }
    expectJobsKept();
}

} // namespace
} // namespace mailsheet

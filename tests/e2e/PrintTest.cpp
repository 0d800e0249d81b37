// Whole-program runs that print: the built program, a job file in code page
// 936, the CUPS PDF queue as the default printer, and the printed PDF read
// back with poppler.

#include "support/CupsPdfPrinter.h"
#include "e2e/JobChecks.h"
#include "e2e/MailsheetSandbox.h"
#include "e2e/StatementJobFile.h"
#include "support/TestData.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ostream>

#include <optional>

namespace mailsheet::e2e {
namespace {

class E2ePrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = CupsPdfPrinter::notReady();
        ASSERT_TRUE(reason.isEmpty()) << "cannot print: " << reason.toStdString();
    }

    // What a case printed: the text and the number of images of its PDF.
    struct Printed {
        QString text;
        int images = -1;
    };

    // Waits for the PDF whose text holds `needle` and reads it; the PDF is
    // removed afterwards, it was only printed for this case.
    static Printed printed(const QSet<QString>& before, const QString& needle)
    {
        const QString pdf = CupsPdfPrinter::waitForPdfWith(before, needle);
        if (pdf.isEmpty()) {
            ADD_FAILURE() << "no new PDF holding \"" << needle.toStdString() << "\" in "
                          << CupsPdfPrinter::folder().toStdString();
            return {};
        }
        const Printed result{CupsPdfPrinter::text(pdf), CupsPdfPrinter::imageCount(pdf)};
        QFile::remove(pdf);
        return result;
    }

    MailsheetSandbox sandbox;
    const QString tag = uniqueTag();
};

TEST_F(E2ePrintTest, PrintsTheJobWithItsSettingsAndPictureAndDeletesIt)
{
    StatementJobFile job;
    job.separator = ';';
    job.qualifier = '"';
    // A qualifier inside a value is removed from it.
    job.customerName = QStringLiteral("张\"三丰") + tag;
    sandbox.writeJob(job.bytes());
    const QString web = QStringLiteral("www.") + tag.toLower() + QStringLiteral(".com.cn");
    const QString phone = QStringLiteral("400-") + tag.right(4) + QStringLiteral("-95转8");
    sandbox.writeSettings(web, phone);
    sandbox.writeFile(QStringLiteral("pic/JJJYDZD.bmp"), bitmapFile());
    const auto before = CupsPdfPrinter::pdfs();

    const RunResult run = sandbox.run(jobArguments(sandbox, u';'), sandbox.headless());

    EXPECT_TRUE(finishedJob(run, sandbox));
    const Printed pdf = printed(before, QStringLiteral("张三丰") + tag);
    for (const QString& value : {job.fundName, job.printedPeriod(), web, phone})
        EXPECT_TRUE(pdf.text.contains(compact(value))) << value.toStdString();
    EXPECT_GE(pdf.images, 1) << "the picture is missing";
}

// How the command line and line 1 of the job decide what happens.
struct ArgumentCase {
    const char* name;
    QStringList arguments; // "JOB" stands for the job file's path
    std::optional<QString> mode; // line 1; nullopt: the job has no line 1
    char separator;        // the job's field separator
    bool previews;         // line 1 asks for the preview window
    const char* printedName; // when set: the PDF must hold the customer's name
                             // so printed, "TAG" standing for the case's tag
};

const QString kJob = QStringLiteral("JOB");
const QString kSeparatorArgument = QStringLiteral("/FieldSeparator;");
const QString kQualifierArgument = QStringLiteral("/TextQualifier@");

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

const ArgumentCase kArgumentCases[] = {
    {"EmptyArgumentIsSkipped", {kJob, "", kSeparatorArgument, kQualifierArgument}, "0", ';', false, "张三丰TAG"},
    // One byte short of the separator and of the qualifier: "," and none, so
    // the quote inside the name stays.
    {"ShortArgumentsGiveCommaAndNoQualifier", {kJob, "/FieldSeparator", "/TextQualifier"}, "0", ',', false,
     "张\"三丰TAG"},
    {"ZeroOneIsNotOne", {kJob, kSeparatorArgument, kQualifierArgument}, "01", ';', false, nullptr},
    {"OneXIsNotOne", {kJob, kSeparatorArgument, kQualifierArgument}, "1x", ';', false, nullptr},
    {"EmptyLineOnePrints", {kJob, kSeparatorArgument, kQualifierArgument}, "", ';', false, nullptr},
    {"MissingLineOnePrints", {kJob, kSeparatorArgument, kQualifierArgument}, std::nullopt, ';', false, nullptr},
    // The preview window needs a display; without one the job fails.
    {"OnePreviews", {kJob, kSeparatorArgument, kQualifierArgument}, "1", ';', true, nullptr},
    {"OneBetweenBlanksPreviews", {kJob, kSeparatorArgument, kQualifierArgument}, " \t1 ", ';', true, nullptr},
};

class E2eArgumentTest : public E2ePrintTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(E2eArgumentTest, PrintsOrAsksForPreview)
{
    const ArgumentCase& c = GetParam();
    StatementJobFile job;
    job.mode = c.mode;
    job.separator = c.separator;
    job.customerName = QStringLiteral("张\"三丰") + tag;
    const std::string written = job.bytes();
    sandbox.writeJob(written);
    QStringList arguments = c.arguments;
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^JOB$")), sandbox.jobPath());
    const auto before = CupsPdfPrinter::pdfs();

    const RunResult run = sandbox.run(arguments, sandbox.headless());

    if (c.previews) {
        EXPECT_TRUE(failedJob(run, sandbox, written));
        EXPECT_FALSE(run.message().isEmpty()) << "no message on standard error";
        return;
    }
    EXPECT_TRUE(finishedJob(run, sandbox));
    EXPECT_TRUE(QFileInfo(sandbox.path(QStringLiteral("pic"))).isDir()) << "the picture folder was not made";
    if (c.printedName) {
        const Printed pdf = printed(before, QString::fromUtf8(c.printedName).replace(QStringLiteral("TAG"), tag));
        EXPECT_EQ(pdf.images, 0) << "a picture was printed though pic/ held none";
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, E2eArgumentTest, ::testing::ValuesIn(kArgumentCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mailsheet::e2e

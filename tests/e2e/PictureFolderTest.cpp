// The pic folder beside the program reached through a symbolic link: a link
// to a folder serves as the folder; a link to anything else, or to nothing,
// is something in the way ("I/O error 183."). The picture in it is found
// under its name in any case.

#include "support/CupsPdfPrinter.h"
#include "e2e/JobChecks.h"
#include "e2e/MailsheetSandbox.h"
#include "e2e/StatementJobFile.h"
#include "support/TestData.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <ostream>
#include <unistd.h>

namespace mailsheet::e2e {
namespace {

struct LinkCase {
    const char* name;
    const char* target; // what pic points to, relative to the program's folder
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

const LinkCase kInTheWay[] = {
    {"DanglingLink", "nowhere"},
    {"LinkToItself", "pic"},
    {"LinkToAFile", "mailsheet.ini"},
};

// pic -> target, as written (a relative link resolves beside it).
bool linkPic(const MailsheetSandbox& sandbox, const char* target)
{
    return ::symlink(target, QFile::encodeName(sandbox.path(QStringLiteral("pic"))).constData()) == 0;
}

class E2ePicLinkTest : public ::testing::TestWithParam<LinkCase> {
protected:
    MailsheetSandbox sandbox;
};

TEST_P(E2ePicLinkTest, IsSomethingInTheWay)
{
    sandbox.writeSettings(QStringLiteral("www.example.com.cn"), QStringLiteral("400-000-0000"));
    ASSERT_TRUE(linkPic(sandbox, GetParam().target));
    const std::string written = StatementJobFile().bytes();
    sandbox.writeJob(written);

    const RunResult run = sandbox.run(jobArguments(sandbox), sandbox.headless());

    EXPECT_TRUE(failedJob(run, sandbox, written));
    EXPECT_EQ(run.message().toStdString(), "I/O error 183.") << "standard error: [" << run.standardError.toStdString()
                                                             << "]";
}

INSTANTIATE_TEST_SUITE_P(Pic, E2ePicLinkTest, ::testing::ValuesIn(kInTheWay),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(E2ePicLinkToAFolderTest, ServesAsThePictureFolder)
{
    const QString notReady = CupsPdfPrinter::notReady();
    ASSERT_TRUE(notReady.isEmpty()) << notReady.toStdString();
    const MailsheetSandbox sandbox;
    sandbox.writeFile(QStringLiteral("pictures/JJJYDZD.bmp"), bitmapFile());
    ASSERT_TRUE(linkPic(sandbox, "pictures"));
    StatementJobFile job;
    job.customerName = QStringLiteral("张三丰") + uniqueTag();
    sandbox.writeJob(job.bytes());
    const auto before = CupsPdfPrinter::pdfs();

    const RunResult run = sandbox.run(jobArguments(sandbox), sandbox.headless());

    EXPECT_TRUE(finishedJob(run, sandbox));
    const QString pdf = CupsPdfPrinter::waitForPdfWith(before, job.customerName);
    ASSERT_FALSE(pdf.isEmpty()) << "nothing was printed";
    EXPECT_EQ(CupsPdfPrinter::imageCount(pdf), 1) << "the picture behind the link was not printed";
}

// A picture copied under another case than JJJYDZD.bmp is printed, and
// rendered by mailsheet-render, which looks it up the same way.
struct CaseVariant {
    const char* name;
    const char* file;
    bool render; // mailsheet-render; else mailsheet prints
};

void PrintTo(const CaseVariant& c, std::ostream* os) { *os << c.name; }

const CaseVariant kCaseVariants[] = {
    {"PrintedUpperCase", "JJJYDZD.BMP", false},
    {"RenderedLowerCase", "jjjydzd.bmp", true},
};

class E2ePictureCaseTest : public ::testing::TestWithParam<CaseVariant> {};

TEST_P(E2ePictureCaseTest, PictureIsFound)
{
    const CaseVariant& c = GetParam();
    const MailsheetSandbox sandbox;
    sandbox.writeFile(QStringLiteral("pic/") + QLatin1String(c.file), bitmapFile());
    StatementJobFile job;
    job.customerName = QStringLiteral("张三丰") + uniqueTag();
    sandbox.writeJob(job.bytes());

    QString pdf;
    if (c.render) {
        const QString render = sandbox.path(QStringLiteral("mailsheet-render"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(MAILSHEET_RENDER_PROGRAM), render));
        pdf = sandbox.outside(QStringLiteral("rendered.pdf"));
        const RunResult run = sandbox.run({QStringLiteral("-q"), QStringLiteral("-o"), pdf, sandbox.jobPath()},
                                          sandbox.headless(), render);
        ASSERT_TRUE(run.finished && run.exitCode == 0) << run.standardError.toStdString();
    } else {
        const QString notReady = CupsPdfPrinter::notReady();
        ASSERT_TRUE(notReady.isEmpty()) << notReady.toStdString();
        const auto before = CupsPdfPrinter::pdfs();
        const RunResult run = sandbox.run(jobArguments(sandbox), sandbox.headless());
        EXPECT_TRUE(finishedJob(run, sandbox));
        pdf = CupsPdfPrinter::waitForPdfWith(before, job.customerName);
        ASSERT_FALSE(pdf.isEmpty()) << "nothing was printed";
    }
    EXPECT_EQ(CupsPdfPrinter::imageCount(pdf), 1) << c.file << " was not found";
}

INSTANTIATE_TEST_SUITE_P(Pic, E2ePictureCaseTest, ::testing::ValuesIn(kCaseVariants),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mailsheet::e2e

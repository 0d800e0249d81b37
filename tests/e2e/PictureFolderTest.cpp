// The pic folder beside the program reached through a symbolic link: a link
// to a folder serves as the folder; a link to anything else, or to nothing,
// is something in the way ("I/O error 183.").

#include "e2e/CupsPdfPrinter.h"
#include "e2e/JobChecks.h"
#include "e2e/MailsheetSandbox.h"
#include "e2e/StatementJobFile.h"
#include "e2e/TestData.h"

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

} // namespace
} // namespace mailsheet::e2e

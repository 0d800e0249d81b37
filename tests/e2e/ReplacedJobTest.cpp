// A job file that the launching program replaces while the preview window is
// open is a new job: closing the window must not delete it unprinted.

#include "e2e/MailsheetSandbox.h"
#include "e2e/StatementJobFile.h"
#include "support/TestData.h"
#include "support/Tool.h"
#include "support/XvfbServer.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>

namespace mailsheet::e2e {
namespace {

constexpr int kCloseTimeoutMs = 30'000;

struct ReplaceCase {
    const char* name;
    std::function<bool(const MailsheetSandbox&, const std::string&)> replace;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

// As launching programs hand over a job: a new file renamed over the old one.
bool renameOver(const MailsheetSandbox& sandbox, const std::string& bytes)
{
    const QString fresh = sandbox.outside(QStringLiteral("jobs/statement.job.new"));
    QFile file(fresh);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(bytes)) != qint64(bytes.size()))
        return false;
    file.close();
    return std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(sandbox.jobPath()).constData()) == 0;
}

// The same file written anew: same inode, other bytes.
bool rewriteInPlace(const MailsheetSandbox& sandbox, const std::string& bytes)
{
    sandbox.writeJob(bytes);
    return true;
}

const ReplaceCase kReplaceCases[] = {
    {"RenamedOver", renameOver},
    {"RewrittenInPlace", rewriteInPlace},
};

class E2eReplacedJobTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(E2eReplacedJobTest, IsKeptWhenThePreviewCloses)
{
    const XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running()) << "cannot start a virtual X server: " << xvfb.failure().toStdString();
    const MailsheetSandbox sandbox;
    StatementJobFile job;
    job.mode = QStringLiteral("1");
    sandbox.writeJob(job.bytes());
    const auto process = sandbox.start(jobArguments(sandbox), sandbox.onDisplay(xvfb));
    const QString window = xvfb.findWindow(QStringLiteral("Print Preview"), kWindowTimeoutMs);
    ASSERT_FALSE(window.isEmpty()) << "no \"Print Preview\" window; standard error: ["
                                   << process->readAllStandardError().toStdString() << "]";

    // The next job: printed straight away when its turn comes.
    StatementJobFile next;
    next.customerName = QStringLiteral("李四") + uniqueTag();
    const std::string nextBytes = next.bytes();
    ASSERT_TRUE(GetParam().replace(sandbox, nextBytes));
    const ToolResult escape = runTool(QStringLiteral("xdotool"),
                                      {QStringLiteral("keydown"), QStringLiteral("--window"), window, QStringLiteral("Escape")},
                                      kCloseTimeoutMs, xvfb.display());
    ASSERT_TRUE(escape.ok()) << escape.errorText.toStdString();
    ASSERT_TRUE(process->waitForFinished(kCloseTimeoutMs)) << "still running after the window was closed";
    const RunResult run = MailsheetSandbox::resultOf(*process);

    // The preview itself is a finished job.
    EXPECT_TRUE(run.finished && run.exitCode == 0) << "exit status " << run.exitCode;
    EXPECT_EQ(sandbox.jobBytes().value_or("(gone)").toStdString(), nextBytes) << "the new job was not kept as written";
    EXPECT_EQ(run.message().toStdString(),
              "The job file " + sandbox.jobPath().toStdString() + " changed after it was read; it is kept.");
}

INSTANTIATE_TEST_SUITE_P(Jobs, E2eReplacedJobTest, ::testing::ValuesIn(kReplaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mailsheet::e2e

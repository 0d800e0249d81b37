// Whole-program runs of jobs that fail: the message on standard error (no
// display, so no error box), exit status 1 and the job file left as it was.

#include "support/CupsPdfPrinter.h"
#include "e2e/JobChecks.h"
#include "e2e/MailsheetSandbox.h"
#include "e2e/OwnScheduler.h"
#include "e2e/StatementJobFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

namespace mailsheet::e2e {
namespace {

using SandboxText = std::function<QString(const MailsheetSandbox&)>;
using SandboxArguments = std::function<QStringList(const MailsheetSandbox&)>;

struct FailureCase {
    const char* name;
    SandboxArguments arguments;
    QString message;             // "PATH" stands for the path from arguments' first entry, trimmed
    std::function<void(const MailsheetSandbox&, StatementJobFile&)> prepare = {};
    SandboxText program = {};    // the path the program is started by; empty: the copy itself
    bool namesTheJob = true;     // the job file is on the command line and must stay as written
    bool needsPrinter = false;   // fails in the report run: without a printer it could fail for that instead
    bool noPrinter = false;      // CUPS is out of reach
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

QStringList commaSeparated(const MailsheetSandbox& sandbox) { return jobArguments(sandbox); }

QString missingJob(const MailsheetSandbox& sandbox) { return sandbox.outside(QStringLiteral("jobs/missing.job")); }

void fileNamedPic(const MailsheetSandbox& sandbox, StatementJobFile&)
{
    sandbox.writeFile(QStringLiteral("pic"), "a file, not a folder");
}

const FailureCase kFailureCases[] = {
    {"MissingJobFile",
     [](const MailsheetSandbox& s) {
         return QStringList{QStringLiteral(" \t") + missingJob(s) + QStringLiteral(" "), QStringLiteral("/FieldSeparator,"),
                            QStringLiteral("/TextQualifier@")};
     },
     "Cannot open file PATH.", {}, {}, false},
    // The message ends in a blank, so no full stop is added.
    {"NoArguments", [](const MailsheetSandbox&) { return QStringList(); }, "Cannot open file ", {}, {}, false},
    {"OnlyEmptyArguments", [](const MailsheetSandbox&) { return QStringList{"", "", ""}; }, "Cannot open file ", {}, {},
     false},
    {"FileNamedPicBesideTheProgram", commaSeparated, "I/O error 183.", fileNamedPic},
    // Started through a link from another folder: pic/ belongs beside the
    // program the link leads to.
    {"FileNamedPicBesideTheLinkedProgram", commaSeparated, "I/O error 183.", fileNamedPic,
     [](const MailsheetSandbox& s) {
         const QString link = s.outside(QStringLiteral("bin/mailsheet"));
         QDir().mkpath(QFileInfo(link).path());
         QFile::link(s.program(), link);
         return link;
     }},
    {"InvalidPicture", commaSeparated, "Bitmap image is not valid.",
     [](const MailsheetSandbox& s, StatementJobFile&) {
         s.writeFile(QStringLiteral("pic/JJJYDZD.bmp"), "BM but text, no bitmap");
     }},
    {"BalanceRecordOf41Fields", commaSeparated, "mdtTemp2: Field 'c_col41' not found.",
     [](const MailsheetSandbox&, StatementJobFile& job) { job.balanceFields = 41; }, {}, true, true},
    {"TransactionRecordOf41Fields", commaSeparated, "mdtTemp3: Field 'c_col41' not found.",
     [](const MailsheetSandbox&, StatementJobFile& job) { job.transactionFields = 41; }, {}, true, true},
    {"NoPrinter", commaSeparated, "No default printer is installed.", {}, {}, true, false, true},
};

class E2eFailureTest : public ::testing::TestWithParam<FailureCase> {
protected:
    MailsheetSandbox sandbox;
};

TEST_P(E2eFailureTest, ReportsTheMessageAndKeepsTheJob)
{
    const FailureCase& c = GetParam();
    if (c.needsPrinter) {
        const QString reason = CupsPdfPrinter::notReady();
        ASSERT_TRUE(reason.isEmpty()) << "cannot print: " << reason.toStdString();
    }
    StatementJobFile job;
    if (c.prepare)
        c.prepare(sandbox, job);
    const std::string written = job.bytes();
    sandbox.writeJob(written);
    QProcessEnvironment environment = sandbox.headless();
    // No printer installed: a print server that answers, with no queue.
    std::optional<OwnScheduler> scheduler;
    if (c.noPrinter) {
        scheduler.emplace();
        ASSERT_TRUE(scheduler->started());
        ASSERT_TRUE(scheduler->tool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QString::fromLatin1(CupsPdfPrinter::kQueue)}).ok());
        environment.insert(QStringLiteral("CUPS_SERVER"), scheduler->socket());
        environment.remove(QStringLiteral("PRINTER"));
        environment.remove(QStringLiteral("LPDEST"));
    }
    const QStringList arguments = c.arguments(sandbox);

    const RunResult run = sandbox.run(arguments, environment, c.program ? c.program(sandbox) : QString());

    if (c.namesTheJob)
        EXPECT_TRUE(failedJob(run, sandbox, written));
    else
        EXPECT_TRUE(run.finished && run.exitCode == 1) << "exit status " << run.exitCode;
    QString expected = c.message;
    if (!arguments.isEmpty())
        expected.replace(QStringLiteral("PATH"), arguments.first().trimmed());
    EXPECT_EQ(run.message().toStdString(), expected.toStdString())
        << "standard error: [" << run.standardError.toStdString() << "]";
}

INSTANTIATE_TEST_SUITE_P(Jobs, E2eFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mailsheet::e2e

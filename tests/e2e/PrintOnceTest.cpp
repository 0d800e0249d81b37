// Whole-program prints that must not go wrong in the queue: a queue whose
// defaults differ from the statement's page set-up, a queue that never
// starts the job, the program asked to end while it waits, and a print
// server that goes away after taking the job and comes back.

#include "support/CupsPdfPrinter.h"
#include "e2e/JobChecks.h"
#include "e2e/MailsheetSandbox.h"
#include "e2e/OwnScheduler.h"
#include "e2e/StatementJobFile.h"
#include "support/TestData.h"
#include "support/Tool.h"
#include "support/PrintChecks.h"
#include "support/TestQueue.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cups/cups.h>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace mailsheet::e2e {
namespace {

using print_test::TestQueue;

constexpr int kExitTimeoutMs = 60'000;

RunResult endOf(QProcess& process)
{
    if (!process.waitForFinished(kExitTimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    return MailsheetSandbox::resultOf(process);
}

// What pdfinfo says of a PDF: "Pages", "Page size", "Page rot" …
QString pdfInfo(const QString& pdf, const QString& field)
{
    const ToolResult info = runTool(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(field) + QStringLiteral(":\\s*(.*)$"),
                                  QRegularExpression::MultilineOption);
    return line.match(QString::fromLocal8Bit(info.output)).captured(1).trimmed();
}

QString optionsBeside(const QString& pdf)
{
    QFile file(QString(pdf).replace(QRegularExpression(QStringLiteral("\\.pdf$")), QStringLiteral(".options")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class E2ePrintOnceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = CupsPdfPrinter::notReady();
        ASSERT_TRUE(reason.isEmpty()) << "cannot print: " << reason.toStdString();
        job.separator = ';';
        job.customerName = QStringLiteral("张三丰") + tag;
        written = job.bytes();
        sandbox.writeJob(written);
    }

    MailsheetSandbox sandbox;
    const QString tag = uniqueTag();
    StatementJobFile job;
    std::string written;
};

// Whatever a queue's own defaults, the statement prints as laid out: A4
// portrait, one copy, one side, unscaled.
TEST_F(E2ePrintOnceTest, QueueDefaultsDoNotChangeThePageSetUp)
{
    struct Case {
        const char* what;
        std::vector<std::string> defaults;
    };
    const Case cases[] = {
        {"Letter", {"PageSize=Letter"}},
        {"two copies", {"copies-default=2"}},
        {"landscape", {"orientation-requested-default=4"}},
        {"two-sided", {"Duplex=DuplexNoTumble"}},
        {"all of them", {"PageSize=Letter", "copies-default=2", "orientation-requested-default=4",
                         "Duplex=DuplexNoTumble"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestQueue::Setup setup;
        setup.defaults = c.defaults;
        const TestQueue queue("Defaults", setup);
        ASSERT_EQ(queue.failure(), "");
        sandbox.writeJob(written);
        const auto before = CupsPdfPrinter::pdfs();

        const RunResult run = sandbox.run(jobArguments(sandbox, u';'), printingTo(sandbox.headless(), queue.name()));

        ASSERT_TRUE(finishedJob(run, sandbox));
        const QString pdf = CupsPdfPrinter::waitForPdfWith(before, QStringLiteral("张三丰") + tag);
        ASSERT_FALSE(pdf.isEmpty()) << "nothing printed";
        // One page for one copy of this one-page statement.
        EXPECT_EQ(pdfInfo(pdf, QStringLiteral("Pages")), QStringLiteral("1"));
        EXPECT_EQ(pdfInfo(pdf, QStringLiteral("Page size")), QStringLiteral("595 x 842 pts (A4)"));
        EXPECT_EQ(pdfInfo(pdf, QStringLiteral("Page rot")), QStringLiteral("0"));
        const QStringList options = optionsBeside(pdf).simplified().split(QLatin1Char(' '));
        for (const char* option : {"sides=one-sided", "Duplex=None", "PageSize=A4", "orientation-requested=3",
                                   "print-scaling=none"})
            EXPECT_TRUE(options.contains(QLatin1String(option)))
                << option << " is not among the options: " << options.join(QLatin1Char(' ')).toStdString();
        QFile::remove(pdf);
    }
}

// A queue that never starts the job: the wait ends after [Printer]
// WaitLimit with the job cancelled, the job file kept for another try.
TEST_F(E2ePrintOnceTest, WaitLimitEndsTheWaitForAStoppedQueue)
{
    const TestQueue queue("Stopped", TestQueue::Setup::disabled());
    ASSERT_EQ(queue.failure(), "");
    sandbox.writeSetting(QStringLiteral("Printer/WaitLimit"), QStringLiteral("1"));

    const RunResult run = sandbox.run(jobArguments(sandbox, u';'), printingTo(sandbox.headless(), queue.name()));

    EXPECT_TRUE(failedJob(run, sandbox, written));
    EXPECT_TRUE(run.message().startsWith(QString::fromStdString("Cannot print to " + queue.name() +
                                                                ": the printer did not start job ")))
        << run.message().toStdString();
    EXPECT_TRUE(queue.activeJobs().empty()) << "the job stays in " << queue.name();
}

// Asked to end while the job waits: the job is cancelled, not left to print
// after the program has ended as failed.
TEST_F(E2ePrintOnceTest, SignalWhileWaitingCancelsTheJob)
{
    const TestQueue queue("Signal", TestQueue::Setup::disabled());
    ASSERT_EQ(queue.failure(), "");
    for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"},
                                       std::pair{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        sandbox.writeJob(written);
        const auto process =
            sandbox.start(jobArguments(sandbox, u';'), printingTo(sandbox.headless(), queue.name()));
        const int queued = print_test::queuedJobWithDocument(queue);
        ASSERT_NE(queued, 0) << "the statement never waited in " << queue.name();
        ASSERT_EQ(::kill(pid_t(process->processId()), signal), 0);

        const RunResult run = endOf(*process);

        EXPECT_TRUE(failedJob(run, sandbox, written));
        EXPECT_TRUE(run.message().contains(QString::fromStdString(std::string("stopped by ") + name + "; job " +
                                                                  std::to_string(queued) + " was cancelled")))
            << run.message().toStdString();
        EXPECT_TRUE(queue.activeJobs().empty()) << "the job stays in " << queue.name();
        EXPECT_FALSE(queue.inHistory(queued)) << "the job is in the history of " << queue.name();
    }
}

// Points this process (libcups, and the tools it starts) at another print
// server for a while.
class ScopedServer {
public:
    explicit ScopedServer(const QString& socket) : old_(qgetenv("CUPS_SERVER"))
    {
        qputenv("CUPS_SERVER", socket.toLocal8Bit());
        cupsSetServer(nullptr);
    }
    ~ScopedServer()
    {
        qputenv("CUPS_SERVER", old_);
        cupsSetServer(nullptr);
    }
    ScopedServer(const ScopedServer&) = delete;
    ScopedServer& operator=(const ScopedServer&) = delete;

private:
    QByteArray old_;
};

// The print server goes away after it took the job and comes back with it:
// the first run fails and keeps the job file, the job prints once the queue
// runs, and the run again on the kept job file finds it printed instead of
// printing the customer a second time.
TEST_F(E2ePrintOnceTest, RunAgainAfterTheServerCameBackPrintsOnce)
{
    const OwnScheduler scheduler;
    ASSERT_TRUE(scheduler.started());
    const QString queue = QString::fromLatin1(CupsPdfPrinter::kQueue);
    ASSERT_TRUE(scheduler.tool(QStringLiteral("cupsdisable"), {queue}).ok());
    QProcessEnvironment environment = printingTo(sandbox.headless(), CupsPdfPrinter::kQueue);
    environment.insert(QStringLiteral("CUPS_SERVER"), scheduler.socket());

    const auto first = sandbox.start(jobArguments(sandbox, u';'), environment);
    // Halted once the queue holds the whole document of its one job (the
    // scheduler's check at start printed through a queue of its own).
    bool queued = false;
    {
        const ScopedServer own(scheduler.socket());
        for (const QDeadlineTimer deadline(kExitTimeoutMs); !queued && !deadline.hasExpired(); QThread::msleep(50)) {
            const std::vector<int> jobs = print_test::jobsOf(CupsPdfPrinter::kQueue, "not-completed");
            queued = jobs.size() == 1 &&
                     print_test::jobInteger(jobs.front(), QStringLiteral("number-of-documents")) >= 1;
        }
    }
    ASSERT_TRUE(queued) << "the statement never waited in the queue";
    ASSERT_TRUE(scheduler.halt());
    const RunResult failed = endOf(*first);
    EXPECT_TRUE(failedJob(failed, sandbox, written));

    ASSERT_TRUE(scheduler.resume());
    ASSERT_TRUE(scheduler.tool(QStringLiteral("cupsenable"), {queue}).ok());
    const RunResult again = sandbox.run(jobArguments(sandbox, u';'), environment);

    EXPECT_TRUE(finishedJob(again, sandbox));
    EXPECT_TRUE(again.standardError.contains(QLatin1String("printed by an earlier run")))
        << again.standardError.toStdString();
    const QStringList printed = scheduler.pdfs();
    ASSERT_EQ(printed.size(), 1) << printed.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(CupsPdfPrinter::text(scheduler.path() + QStringLiteral("/pdf/") + printed.front())
                    .contains(QStringLiteral("张三丰") + tag));
}

} // namespace
} // namespace mailsheet::e2e

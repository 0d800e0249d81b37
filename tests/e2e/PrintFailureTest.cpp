// Whole-program runs where printing does not simply end on paper: Cancel in
// the "Printing progress" window, print servers and destinations that fail,
// and what reaches the printer compared with the statement as archived.

#include "support/CupsPdfPrinter.h"
#include "e2e/JobChecks.h"
#include "e2e/MailsheetSandbox.h"
#include "e2e/RecordingPrinter.h"
#include "e2e/StatementJobFile.h"
#include "support/TestData.h"
#include "support/Tool.h"
#include "support/XvfbServer.h"
#include "support/BrokenServer.h"
#include "support/PrintChecks.h"
#include "support/TestQueue.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <utility>

namespace mailsheet::e2e {
namespace {

using print_test::BrokenServer;
using print_test::TestQueue;

constexpr int kExitTimeoutMs = 30'000;

const QString kPrinter = QStringLiteral("PRINTER");

// The centre of the Cancel button in a shot of the progress window. Below
// the status text and the bar, the button's caption is the lowest dark ink
// of the window: the centre of that band lies inside the button.
std::optional<QPoint> cancelButtonCentre(const QImage& shot)
{
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    const auto darkRange = [&image](int y) -> std::optional<std::pair<int, int>> {
        int first = -1;
        int last = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 96) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        return first < 0 ? std::nullopt : std::optional(std::pair(first, last));
    };
    int bottom = image.height() - 1;
    while (bottom >= 0 && !darkRange(bottom))
        --bottom;
    if (bottom < image.height() / 2)
        return std::nullopt; // no caption in the lower half: not the window expected
    int top = bottom;
    int left = image.width();
    int right = -1;
    for (; top >= 0; --top) {
        const auto range = darkRange(top);
        if (!range)
            break;
        left = std::min(left, range->first);
        right = std::max(right, range->second);
    }
    // A caption is one line of short text on the right, not the bar's edge.
    if (bottom - top > 30 || right - left > image.width() / 2)
        return std::nullopt;
    return QPoint((left + right) / 2, (top + 1 + bottom) / 2);
}

RunResult endOf(QProcess& process)
{
    if (!process.waitForFinished(kExitTimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    return MailsheetSandbox::resultOf(process);
}

TEST(E2ePrintCancelTest, CancelInTheProgressWindowEndsTheJobUnprinted)
{
    const QString notReady = CupsPdfPrinter::notReady();
    ASSERT_TRUE(notReady.isEmpty()) << notReady.toStdString();
    const XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running()) << "cannot start a virtual X server: " << xvfb.failure().toStdString();
    const TestQueue queue("Hold", TestQueue::Setup::disabled());
    ASSERT_EQ(queue.failure(), "");
    const MailsheetSandbox sandbox;
    StatementJobFile job;
    job.separator = ';';
    const QString name = QStringLiteral("张三丰") + uniqueTag();
    job.customerName = name;
    sandbox.writeJob(job.bytes());
    const auto before = CupsPdfPrinter::pdfs();

    const auto process =
        sandbox.start(jobArguments(sandbox, u';'), printingTo(sandbox.onDisplay(xvfb), queue.name()));
    const QString window = xvfb.findWindow(QStringLiteral("Printing progress"));
    ASSERT_FALSE(window.isEmpty()) << "no \"Printing progress\" window; standard error: ["
                                   << process->readAllStandardError().toStdString() << "]";
    // Cancel while the job waits in the stopped queue, so that it is the
    // queued job that must go, not a document still on its way.
    const int queued = print_test::queuedJobWithDocument(queue);
    ASSERT_NE(queued, 0) << "the statement never waited in " << queue.name();

    const ToolResult shot = runTool(QStringLiteral("import"), {QStringLiteral("-display"), xvfb.display(),
                                                                QStringLiteral("-window"), window, QStringLiteral("png:-")});
    const QImage image = QImage::fromData(shot.output, "PNG");
    const std::optional<QPoint> cancel = cancelButtonCentre(image);
    ASSERT_TRUE(cancel) << "no Cancel caption in the " << image.width() << "x" << image.height() << " window";
    const ToolResult clicked = runTool(QStringLiteral("xdotool"),
                                       {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                        QString::number(cancel->x()), QString::number(cancel->y()),
                                        QStringLiteral("click"), QStringLiteral("1")},
                                       kWindowTimeoutMs, xvfb.display());
    ASSERT_TRUE(clicked.ok()) << clicked.errorText.toStdString();

    const RunResult run = endOf(*process);
    EXPECT_TRUE(finishedJob(run, sandbox));
    EXPECT_FALSE(run.standardError.contains(QLatin1String("Cannot print")))
        << "a cancelled job is no failure: " << run.standardError.toStdString();
    print_test::expectGoneUnprinted(queue, queued, before, name.toStdString());
}

// A print that cannot be done: the message names what failed, the job stays.
struct FailureCase {
    const char* name;
    std::optional<BrokenServer::Manner> server; // a broken print server instead of the scheduler
    const char* printer;  // $PRINTER, if any: "QUEUE" stands for the case's queue
    bool aborts = false;  // the case's queue aborts every job (its device refuses)
    const char* start;    // the message starts so: "QUEUE" as above
    const char* mentions; // and holds this: "SERVER" stands for the broken server's address
    bool noServer = false; // CUPS_SERVER names an address where nothing listens
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailureCases[] = {
    {"ServerClosesTheConnection", BrokenServer::Manner::Close, nullptr, false, "Cannot print to ", "SERVER"},
    {"ServerAnswersGarbage", BrokenServer::Manner::Garbage, CupsPdfPrinter::kQueue, false,
     "Cannot print to MailsheetPDF: ", "SERVER"},
    {"NoSuchQueue", std::nullopt, "NoSuchQueue", false, "Cannot print to NoSuchQueue: ", ""},
    {"JobAbortedByTheServer", std::nullopt, "QUEUE", true, "Cannot print to QUEUE: ", "the print job was aborted"},
    // With no queue named, the message says that no print server answers,
    // not that no printer is installed.
    {"NoServerAndNoQueue", std::nullopt, nullptr, false,
     "Cannot print to the default printer: cannot reach the print server SERVER", "", true},
};

class E2ePrintFailureTest : public ::testing::TestWithParam<FailureCase> {
protected:
    MailsheetSandbox sandbox;
};

TEST_P(E2ePrintFailureTest, ReportsTheDestinationAndKeepsTheJob)
{
    const FailureCase& c = GetParam();
    const QString notReady = CupsPdfPrinter::notReady();
    ASSERT_TRUE(notReady.isEmpty()) << notReady.toStdString();
    std::optional<BrokenServer> server;
    if (c.server) {
        server.emplace(*c.server);
        ASSERT_TRUE(server->listening());
    }
    std::optional<TestQueue> queue;
    if (c.aborts) {
        queue.emplace("Abort", TestQueue::Setup::failingDevice(
                                   "socket://" + print_test::refusedAddress() + "/?contimeout=1", "abort-job"));
        ASSERT_EQ(queue->failure(), "");
    }
    const std::string nowhere = c.noServer ? print_test::refusedAddress() : std::string();
    const auto substituted = [&](const char* text) {
        QString result = QString::fromUtf8(text);
        if (queue)
            result.replace(QStringLiteral("QUEUE"), QString::fromStdString(queue->name()));
        if (server || c.noServer)
            result.replace(QStringLiteral("SERVER"), QString::fromStdString(server ? server->address() : nowhere));
        return result;
    };
    StatementJobFile job;
    job.separator = ';';
    const std::string written = job.bytes();
    sandbox.writeJob(written);
    QProcessEnvironment environment = sandbox.headless();
    if (server || c.noServer)
        environment.insert(QStringLiteral("CUPS_SERVER"), QString::fromStdString(server ? server->address() : nowhere));
    if (c.printer) {
        environment = printingTo(environment, substituted(c.printer).toStdString());
    } else {
        environment.remove(kPrinter);
        environment.remove(QStringLiteral("LPDEST"));
    }

    const RunResult run = sandbox.run(jobArguments(sandbox, u';'), environment);

    EXPECT_TRUE(failedJob(run, sandbox, written));
    const QString message = run.message();
    EXPECT_TRUE(message.startsWith(substituted(c.start))) << message.toStdString();
    EXPECT_TRUE(message.contains(substituted(c.mentions))) << message.toStdString();
    if (server) {
        EXPECT_GT(server->connections(), 0) << "the broken server was never asked";
    }
    if (queue) {
        EXPECT_TRUE(queue->activeJobs().empty()) << "the failed job stays in " << queue->name();
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, E2ePrintFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The printer gets exactly the PDF that mailsheet-render archives for the
// same job and settings: printing adds, drops or re-renders nothing.
TEST(E2eRawPrintTest, PrinterReceivesTheArchivedPdf)
{
    const RecordingPrinter printer;
    if (printer.rawUnsupported())
        GTEST_SKIP() << "this CUPS makes no raw queues, so what it passes on is not what it got: "
                     << printer.failure();
    ASSERT_EQ(printer.failure(), "");
    const MailsheetSandbox sandbox;
    // Both programs read mailsheet.ini beside themselves: one folder, one settings file.
    const QString render = sandbox.path(QStringLiteral("mailsheet-render"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(MAILSHEET_RENDER_PROGRAM), render));
    const QString tag = uniqueTag();
    sandbox.writeSettings(QStringLiteral("www.") + tag.toLower() + QStringLiteral(".com.cn"),
                          QStringLiteral("400-") + tag.right(4));
    sandbox.writeFile(QStringLiteral("pic/JJJYDZD.bmp"), bitmapFile());
    StatementJobFile job;
    job.separator = ';';
    job.customerName = QStringLiteral("张\"三丰") + tag;
    sandbox.writeJob(job.bytes());

    // The archive first: printing deletes the job file.
    const QString archived = sandbox.outside(QStringLiteral("archived.pdf"));
    const RunResult rendered = sandbox.run({QStringLiteral("--separator"), QStringLiteral(";"),
                                            QStringLiteral("--qualifier"), QStringLiteral("\""),
                                            QStringLiteral("--picture"), sandbox.path(QStringLiteral("pic/JJJYDZD.bmp")),
                                            QStringLiteral("-q"), QStringLiteral("-o"), archived, sandbox.jobPath()},
                                           sandbox.headless(), render);
    ASSERT_TRUE(rendered.finished && rendered.exitCode == 0) << rendered.standardError.toStdString();
    QFile archive(archived);
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    const QByteArray expected = archive.readAll();
    // Two copies of one empty or wrong document would match too.
    ASSERT_TRUE(CupsPdfPrinter::text(archived).contains(QStringLiteral("张三丰") + tag));
    EXPECT_EQ(CupsPdfPrinter::imageCount(archived), 1) << "the picture is not in the archived statement";

    const RunResult run = sandbox.run(jobArguments(sandbox, u';'), printingTo(sandbox.headless(), printer.name()));

    EXPECT_TRUE(finishedJob(run, sandbox));
    const std::vector<QByteArray> received = printer.documents();
    ASSERT_EQ(received.size(), 1u) << "documents that reached the printer";
    EXPECT_TRUE(received.front() == expected)
        << "the printer got " << received.front().size() << " bytes starting \""
        << received.front().left(8).toStdString() << "\", the archive holds " << expected.size() << " bytes";
}

} // namespace
} // namespace mailsheet::e2e

// The real "Printing progress" window under Xvfb: a click on its Cancel
// button, while the job waits in a disabled queue, removes the job unprinted.
#include "support/CupsPdfPrinter.h"
#include "support/TestData.h"
#include "support/Tool.h"
#include "support/XvfbServer.h"
#include "support/PrintChecks.h"
#include "support/TestQueue.h"
#include "support/TinyPdf.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace mailsheet::print_test {
namespace {

using e2e::CupsPdfPrinter;
using e2e::runTool;
using e2e::ToolResult;

// Covers each wait for a line of the probe: the one for "waiting" and, with a fresh deadline, the
// one for "cancelled".
constexpr int kWaitingTimeoutMs = 60'000;
constexpr int kWindowTimeoutMs = 30'000;
constexpr int kExitTimeoutMs = 30'000;

// The probe's first line that starts with `word`, or nothing in time.
QStringList awaitLine(QProcess& probe, const QString& word, QByteArray& seen)
{
    const QDeadlineTimer deadline(kWaitingTimeoutMs);
    while (!deadline.hasExpired()) {
        // Takes whole lines only, and all that are buffered before waiting again: two lines can
        // arrive in one read, and the second would then bring no new signal.
        while (probe.canReadLine()) {
            const QByteArray line = probe.readLine();
            // Skipped lines are kept too, so a failed check can show what the probe said instead.
            seen += line;
            const QStringList fields = QString::fromLocal8Bit(line).trimmed().split(QLatin1Char(' '));
            if (fields.first() == word)
                return fields;
        }
        // Comes after the buffered lines are read, so the last line of a probe that has already
        // exited still counts.
        if (probe.state() != QProcess::Running)
            break;
        // Waits in slices of at most 500 ms, cut to what the deadline leaves: with 200 ms to go it
        // waits 200 ms.
        probe.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 500)));
    }
    return {};
}

TEST(CancelWindow, CancelButtonRemovesTheWaitingJob)
{
    const QString notReady = CupsPdfPrinter::notReady();
    ASSERT_TRUE(notReady.isEmpty()) << notReady.toStdString();
    // Locals go in reverse order, so when an assertion ends the test early the probe is killed
    // first, then the queue is removed, and the display goes last.
    e2e::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running()) << xvfb.failure().toStdString();
    // A disabled queue takes the job but does not print it, which leaves time to find the window
    // and click.
    TestQueue queue("Hold", TestQueue::Setup::disabled());
    ASSERT_EQ(queue.failure(), "");

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string text = "Window" + e2e::uniqueTag().toStdString();
    const QString file = folder.filePath(QStringLiteral("window.pdf"));
    {
        // The block closes the file, and so flushes it, before the probe opens it by name.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        const std::string pdf = tinyPdf(text);
        ASSERT_EQ(out.write(pdf.data(), qint64(pdf.size())), qint64(pdf.size()));
    }

    // Taken before the probe starts, so that PDFs of earlier jobs do not count in the last check.
    const auto before = CupsPdfPrinter::pdfs();
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    xvfb.addTo(environment);
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(MAILSHEET_PRINT_PROBE),
                {QString::fromStdString(queue.name()), file, QStringLiteral("window.pdf")});
    ASSERT_TRUE(probe.waitForStarted(kWindowTimeoutMs)) << probe.errorString().toStdString();

    QByteArray seen;
    const QStringList waiting = awaitLine(probe, QStringLiteral("waiting"), seen);
    // The word itself is the first field: "waiting 12 240 95" gives job 12 and a click at 240, 95.
    ASSERT_EQ(waiting.size(), 4) << "the job never waited in the queue: " << seen.toStdString()
                                 << probe.readAllStandardError().toStdString();
    const int job = waiting[1].toInt();
    // Without this an empty queue after the click would prove nothing, as the job might never have
    // been there.
    const std::vector<int> active = queue.activeJobs();
    ASSERT_NE(std::find(active.begin(), active.end(), job), active.end()) << "job " << job << " is not queued";

    const QString window = xvfb.findWindow(QStringLiteral("Printing progress"), kWindowTimeoutMs);
    ASSERT_FALSE(window.isEmpty()) << "no Printing progress window";
    // The probe reports the button's centre relative to its window, hence --window: the pointer
    // goes to that spot wherever the window lies on the screen. Button 1 is the left one.
    const ToolResult clicked = runTool(QStringLiteral("xdotool"),
                                       {QStringLiteral("mousemove"), QStringLiteral("--window"), window, waiting[2],
                                        waiting[3], QStringLiteral("click"), QStringLiteral("1")},
                                       kWindowTimeoutMs, xvfb.display());
    ASSERT_TRUE(clicked.ok()) << clicked.errorText.toStdString();

    // If the probe writes "completed" or "error ..." instead, that line is passed over and the
    // result is empty once the probe exits; `seen` then shows the line.
    const QStringList result = awaitLine(probe, QStringLiteral("cancelled"), seen);
    EXPECT_EQ(result, QStringList{QStringLiteral("cancelled")}) << "the probe said: " << seen.toStdString();
    ASSERT_TRUE(probe.waitForFinished(kExitTimeoutMs));
    // The probe exits with 0 after "completed" as well, so only the line checked above tells the
    // two outcomes apart.
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    expectGoneUnprinted(queue, job, before, text);
}

} // namespace
} // namespace mailsheet::print_test

/*
 * Provides checks for the print tests that ask the scheduler and the printed PDFs, not printPdf's
 * own report. The main one looks for the job in the queue and its history, then enables the queue
 * and sends a second job through it, so that "nothing was printed" is judged after a known arrival
 * and not after a guessed wait. The other two read a job attribute through ipptool and find a
 * local address that refuses connections.
 */
#include "print/PrintChecks.h"

#include "e2e/CupsPdfPrinter.h"
#include "e2e/TestData.h"
#include "e2e/Tool.h"
#include "launcher/CupsPrinter.h"
#include "print/ScriptedProgress.h"
#include "print/TestQueue.h"
#include "print/TinyPdf.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mailsheet::print_test {

using e2e::CupsPdfPrinter;

void expectGoneUnprinted(const TestQueue& queue, int job, const QSet<QString>& before, const std::string& text)
{
    EXPECT_TRUE(queue.activeJobs().empty()) << "jobs left in " << queue.name();
    EXPECT_FALSE(queue.inHistory(job)) << "job " << job << " is still in the history of " << queue.name();

    // Only after the two checks above: once enabled, the queue would start a job that was left
    // behind, and it could be gone before anyone looked.
    ASSERT_TRUE(queue.enable());
    const std::string later = "Later" + e2e::uniqueTag().toStdString();
    ScriptedProgress progress;
    ASSERT_EQ(printPdf(tinyPdf(later), {queue.name(), "later.pdf"}, progress), PrintOutcome::Completed);
    ASSERT_FALSE(CupsPdfPrinter::waitForPdfWith(before, QString::fromStdString(later)).isEmpty())
        << "the later job did not arrive";
    const QString cancelled = e2e::compact(QString::fromStdString(text));
    for (const QString& pdf : CupsPdfPrinter::pdfs() - before)
        EXPECT_FALSE(CupsPdfPrinter::text(pdf).contains(cancelled))
            << "the cancelled job was printed: " << pdf.toStdString();
}

int jobInteger(int job, const QString& attribute)
{
    const e2e::ToolResult answer = e2e::runTool(
        QStringLiteral("ipptool"), {QStringLiteral("-tv"), QStringLiteral("ipp://localhost/jobs/%1").arg(job),
                                    QStringLiteral("get-job-attributes.test")});
    // ^ and $ match at each line of the output and the name is escaped, so only a whole line
    // counts: "job-impressions-completed (integer) = 2" gives 2.
    const QRegularExpressionMatch value =
        QRegularExpression(QStringLiteral("^\\s*%1 \\(integer\\) = (\\d+)$").arg(QRegularExpression::escape(attribute)),
                           QRegularExpression::MultilineOption)
            .match(QString::fromLocal8Bit(answer.output));
    return value.hasMatch() ? value.captured(1).toInt() : -1;
}

std::string refusedAddress()
{
    // A port that was free a moment ago and is closed again.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at 0, so bind picks a free one and getsockname tells which. The socket
    // never listens.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 9; // discard: nothing listens there either
    if (probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (probe >= 0)
        ::close(probe);
    return "127.0.0.1:" + std::to_string(port);
}

} // namespace mailsheet::print_test

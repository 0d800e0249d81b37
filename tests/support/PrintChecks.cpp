/*
 * Checks what became of print jobs, by three routes: the queue's job lists, the scheduler's own
 * answers over IPP, and the text of the PDFs that come out. The attribute readers share jobAnswer,
 * which opens a connection of its own for every question, so no state is kept between calls and a
 * poll sees the current job. A question without an answer becomes an empty map, -1 or false rather
 * than an error.
 */
#include "support/PrintChecks.h"

#include "support/CupsPdfPrinter.h"
#include "support/TestData.h"
#include "print/CupsPrinter.h"
#include "support/ScriptedProgress.h"
#include "support/TestQueue.h"
#include "support/TinyPdf.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cups/cups.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mailsheet::print_test {

using e2e::CupsPdfPrinter;

void expectGoneUnprinted(const TestQueue& queue, int job, const QSet<QString>& before, const std::string& text)
{
    // This must be looked at before the queue is enabled below: a job still waiting would then
    // print and leave the list by itself.
    EXPECT_TRUE(queue.activeJobs().empty()) << "jobs left in " << queue.name();
    EXPECT_FALSE(queue.inHistory(job)) << "job " << job << " is still in the history of " << queue.name();

    ASSERT_TRUE(queue.enable());
    const std::string later = "Later" + e2e::uniqueTag().toStdString();
    ScriptedProgress progress;
    ASSERT_EQ(printPdf(tinyPdf(later), {queue.name(), "later.pdf"}, progress), PrintOutcome::Completed);
    ASSERT_FALSE(CupsPdfPrinter::waitForPdfWith(before, QString::fromStdString(later)).isEmpty())
        << "the later job did not arrive";
    const QString cancelled = e2e::compact(QString::fromStdString(text));
    // PDF text comes back without white space, so the text sought was compacted too: "Page 1" is
    // looked for as "Page1". Subtracting `before` leaves out files of earlier jobs.
    for (const QString& pdf : CupsPdfPrinter::pdfs() - before)
        EXPECT_FALSE(CupsPdfPrinter::text(pdf).contains(cancelled))
            << "the cancelled job was printed: " << pdf.toStdString();
}

int queuedJobWithDocument(const TestQueue& queue)
{
    constexpr int kQueuedTimeoutMs = 60'000;
    constexpr int kPollMs = 100;
    for (const QDeadlineTimer deadline(kQueuedTimeoutMs); !deadline.hasExpired(); QThread::msleep(kPollMs)) {
        const std::vector<int> jobs = queue.activeJobs();
        // A scheduler that does not answer gives -1 here, which counts as not yet there, so the
        // loop asks again until the deadline. Two jobs in the queue are never accepted, as it
        // would be unclear which one is meant.
        if (jobs.size() == 1 && jobInteger(jobs.front(), QStringLiteral("number-of-documents")) >= 1)
            return jobs.front();
    }
    return 0;
}

namespace {

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

// The job's attributes as the scheduler answers Get-Job-Attributes.
std::unique_ptr<ipp_t, IppDelete> jobAnswer(int job)
{
    constexpr int kConnectTimeoutMs = 30'000;
    const std::unique_ptr<http_t, HttpClose> http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC,
                                                               cupsEncryption(), 1, kConnectTimeoutMs, nullptr));
    if (!http)
        return nullptr;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // cupsDoRequest frees the request whatever the outcome, so the request has no owner of its own
    // here; only the answer needs one.
    std::unique_ptr<ipp_t, IppDelete> answer(cupsDoRequest(http.get(), request, "/"));
    // The successful IPP statuses come first in the enum, up to this one; anything above is an
    // error, such as a job the scheduler does not know, and any answer received is dropped.
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        return nullptr;
    return answer;
}

} // namespace

std::map<std::string, std::string> jobAttributes(int job)
{
    std::map<std::string, std::string> attributes;
    const auto answer = jobAnswer(job);
    if (!answer)
        return attributes;
    for (ipp_attribute_t* a = ippFirstAttribute(answer.get()); a; a = ippNextAttribute(answer.get())) {
        // The answer also carries operation attributes such as its character set, and nameless
        // separators between groups; neither belongs to the job.
        if (ippGetGroupTag(a) != IPP_TAG_JOB || !ippGetName(a))
            continue;
        // ippAttributeString cuts a longer value to 4095 characters and ends it with a null.
        std::array<char, 4096> value{};
        ippAttributeString(a, value.data(), value.size());
        attributes[ippGetName(a)] = value.data();
    }
    return attributes;
}

int jobInteger(int job, const QString& attribute)
{
    const auto answer = jobAnswer(job);
    // The type must match as well as the name: an enum such as job-state is not found as an
    // integer and gives -1. Of several values only the first is returned.
    ipp_attribute_t* found =
        answer ? ippFindAttribute(answer.get(), attribute.toUtf8().constData(), IPP_TAG_INTEGER) : nullptr;
    return found ? ippGetInteger(found, 0) : -1;
}

bool printerOffers(const std::string& queue, const char* option, const char* value)
{
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
    if (!dest)
        return false;
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    const bool offered = info && cupsCheckDestSupported(CUPS_HTTP_DEFAULT, dest, info, option, value);
    cupsFreeDestInfo(info);
    cupsFreeDests(1, dest);
    return offered;
}

std::string refusedAddress()
{
    // A port that was free a moment ago and is closed again.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 9; // discard: nothing listens there either
    // The port is still 0 from the empty braces, so bind picks a free one and getsockname tells
    // which. The probe never listens, so even before it is closed no connection could be accepted.
    if (probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (probe >= 0)
        ::close(probe);
    return "127.0.0.1:" + std::to_string(port);
}

} // namespace mailsheet::print_test

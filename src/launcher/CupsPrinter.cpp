#include "launcher/CupsPrinter.h"

#include "text/Error.h"

#include <cups/cups.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

namespace mailsheet {
namespace {

using namespace std::chrono_literals;

constexpr int kConnectTimeoutMs = 30'000;
// A job left behind by a failure is cancelled on a new connection; a server
// that cannot be reached quickly then is not waited for.
constexpr int kCleanupConnectTimeoutMs = 5'000;
// How long a request may go without a byte from the server before it fails.
constexpr std::time_t kServerSilenceLimitS = 30;
// Inside a request, the progress window gets its input this often.
constexpr double kRequestSliceS = 0.25;
constexpr auto kPollInterval = 250ms;
constexpr std::size_t kChunkBytes = 64 * 1024;

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
struct DestFree {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
struct DestInfoFree {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Http = std::unique_ptr<http_t, HttpClose>;
using Dest = std::unique_ptr<cups_dest_t, DestFree>;
using DestInfo = std::unique_ptr<cups_dinfo_t, DestInfoFree>;
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

bool failed(ipp_status_t status)
{
    return status > IPP_STATUS_OK_EVENTS_COMPLETE;
}

// What CUPS said about its last failure, when it said something: a broken
// connection leaves only the text of errno 0 behind.
std::string lastCupsDetail()
{
    const char* text = cupsLastErrorString();
    return text && *text && std::strcmp(text, std::strerror(0)) != 0 ? std::string(text) : std::string();
}

std::string lastCupsError()
{
    const std::string detail = lastCupsDetail();
    return detail.empty() ? std::string(ippErrorString(cupsLastError())) : detail;
}

// The queue a job goes to, as the IPP requests below address it.
struct Target {
    std::string name;
    std::string printerUri;

    std::string failure(const std::string& why) const { return "Cannot print to " + name + ": " + why; }
};

// While a request waits for the server, the window (if any) stays
// responsive; a server silent for too long fails the request instead of
// hanging the program.
int keepWaiting(http_t* http, void* data)
{
    if (auto* progress = static_cast<PrintProgressUi*>(data))
        progress->cancelRequested(0ms); // only handles input: Cancel is acted on between requests
    return std::time(nullptr) - httpGetActivity(http) < kServerSilenceLimitS;
}

// The print server as CUPS_SERVER or client.conf name it, with its port.
std::string serverName()
{
    const std::string server = cupsServer();
    return server.empty() || server.front() == '/' ? server : server + ":" + std::to_string(ippPort());
}

// Connects to the print server; nothing, and the reason in `why`, when it cannot.
Http connectToServer(int timeoutMs, std::string& why)
{
    // cupsServer() first: it also takes the port from "host:port".
    const char* server = cupsServer();
    // Made without connecting, then connected: so the reason of a failed
    // connect can be read from the connection before it is closed.
    Http http(httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 0, nullptr));
    if (!http) {
        why = lastCupsError();
        return nullptr;
    }
    if (httpReconnect2(http.get(), timeoutMs, nullptr) != 0) {
        why = httpError(http.get()) ? std::strerror(httpError(http.get())) : lastCupsError();
        return nullptr;
    }
    httpSetTimeout(http.get(), kRequestSliceS, keepWaiting, nullptr);
    return http;
}

Http connectToServer(int timeoutMs)
{
    std::string ignored;
    return connectToServer(timeoutMs, ignored);
}

Http openConnection(const std::string& shownName, PrintProgressUi* progress)
{
    std::string why;
    Http http = connectToServer(kConnectTimeoutMs, why);
    if (!http)
        throw Error("Cannot print to " + shownName + ": cannot reach the print server " + serverName() + " (" + why +
                    ")");
    httpSetTimeout(http.get(), kRequestSliceS, keepWaiting, progress);
    // One request that every CUPS server answers, so that a server that does
    // not speak IPP is told apart from a destination that does not exist.
    Ipp answer(cupsDoRequest(http.get(), ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/"));
    if (!answer || cupsLastError() >= IPP_STATUS_ERROR_INTERNAL) {
        const std::string detail = lastCupsDetail();
        throw Error("Cannot print to " + shownName + ": no print server answers at " + serverName() +
                    (detail.empty() ? std::string() : " (" + detail + ")"));
    }
    return http;
}

Dest findDestination(http_t* http, const std::string& requested)
{
    // "queue/instance" names an instance of a queue, as for lp -d.
    const std::size_t slash = requested.find('/');
    const std::string queue = requested.substr(0, slash);
    const std::string instance = slash == std::string::npos ? std::string() : requested.substr(slash + 1);
    Dest dest(
        cupsGetNamedDest(http, queue.empty() ? nullptr : queue.c_str(), instance.empty() ? nullptr : instance.c_str()));
    if (dest)
        return dest;
    if (requested.empty()) {
        const ipp_status_t status = cupsLastError();
        if (!failed(status) || status == IPP_STATUS_ERROR_NOT_FOUND)
            throw Error("No default printer is installed");
        throw Error("Cannot print to the default printer: " + lastCupsError());
    }
    throw Error("Cannot print to " + requested + ": " + lastCupsError());
}

Target targetOf(const cups_dest_t& dest)
{
    Target target{dest.name, {}};
    if (const char* uri = cupsGetOption("printer-uri-supported", dest.num_options, dest.options))
        target.printerUri = uri;
    if (target.printerUri.empty()) {
        std::array<char, HTTP_MAX_URI> uri{};
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri.data(), int(uri.size()), "ipp", nullptr, "localhost", ippPort(),
                         "/printers/%s", dest.name);
        target.printerUri = uri.data();
    }
    return target;
}

Ipp jobRequest(ipp_op_t operation, const Target& target, int job)
{
    Ipp request(ippNewRequest(operation));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, target.printerUri.c_str());
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// Cancel-Job with purge-job: the job leaves the queue and the history, so
// nothing of it is printed or kept.
ipp_status_t cancelAndPurge(http_t* http, const Target& target, int job)
{
    Ipp request = jobRequest(IPP_OP_CANCEL_JOB, target, job);
    ippAddBoolean(request.get(), IPP_TAG_OPERATION, "purge-job", 1);
    Ipp answer(cupsDoRequest(http, request.release(), "/jobs/"));
    return cupsLastError();
}

struct JobState {
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    std::string message; // what the server or the printer last said about the job
};

std::string textOf(ipp_t* answer, const char* name)
{
    ipp_attribute_t* attribute = ippFindAttribute(answer, name, IPP_TAG_TEXT);
    const char* text = attribute ? ippGetString(attribute, 0, nullptr) : nullptr;
    return text ? std::string(text) : std::string();
}

// Nothing when the server did not answer; cupsLastErrorString() says why.
std::optional<JobState> queryJob(http_t* http, const Target& target, int job)
{
    static constexpr std::array<const char*, 3> kAttributes = {"job-state", "job-state-message",
                                                               "job-printer-state-message"};
    Ipp request = jobRequest(IPP_OP_GET_JOB_ATTRIBUTES, target, job);
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(kAttributes.size()),
                  nullptr, kAttributes.data());
    Ipp answer(cupsDoRequest(http, request.release(), "/"));
    if (!answer || failed(cupsLastError()))
        return std::nullopt;
    ipp_attribute_t* state = ippFindAttribute(answer.get(), "job-state", IPP_TAG_ENUM);
    if (!state)
        return std::nullopt;
    JobState result;
    result.state = ipp_jstate_t(ippGetInteger(state, 0));
    // The printer's own words are the more telling ones ("The printer is not responding.").
    result.message = textOf(answer.get(), "job-printer-state-message");
    if (result.message.empty())
        result.message = textOf(answer.get(), "job-state-message");
    return result;
}

std::string detailOf(const JobState& job)
{
    if (!job.message.empty())
        return job.message;
    if (job.state == IPP_JSTATE_HELD)
        return "The job is held.";
    return {};
}

// Why a pending job does not start, as far as the printer tells: a stopped
// (disabled) queue says nothing about it in the job itself.
std::string printerNote(http_t* http, const Target& target)
{
    static constexpr std::array<const char*, 2> kAttributes = {"printer-state", "printer-state-message"};
    Ipp request(ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, target.printerUri.c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(kAttributes.size()),
                  nullptr, kAttributes.data());
    Ipp answer(cupsDoRequest(http, request.release(), "/"));
    ipp_attribute_t* state = answer ? ippFindAttribute(answer.get(), "printer-state", IPP_TAG_ENUM) : nullptr;
    if (!state || ippGetInteger(state, 0) != IPP_PSTATE_STOPPED)
        return {};
    const std::string message = textOf(answer.get(), "printer-state-message");
    return message.empty() ? "The printer is stopped." : "The printer is stopped: " + message;
}

std::string withDetail(const std::string& what, const JobState& job)
{
    const std::string detail = detailOf(job);
    return detail.empty() ? what : what + " (" + detail + ")";
}

// Cancels the job when it goes out of scope armed: a failure must not leave
// a job in the queue that prints later although the user was told it failed.
class JobGuard {
public:
    JobGuard(const Target& target, int job) : target_(target), job_(job) {}
    JobGuard(const JobGuard&) = delete;
    JobGuard& operator=(const JobGuard&) = delete;
    ~JobGuard()
    {
        if (!armed_)
            return;
        // A new connection: the one that failed may be in the middle of a request.
        if (Http http = connectToServer(kCleanupConnectTimeoutMs))
            cancelAndPurge(http.get(), target_, job_);
    }

    void release() { armed_ = false; }

private:
    const Target& target_;
    int job_;
    bool armed_ = true;
};

// Cancel was pressed. Returns Cancelled once the job is gone; a job that
// completed before the cancel reached the server is Completed.
PrintOutcome cancelByUser(const Target& target, int job, JobGuard& guard)
{
    Http http = connectToServer(kCleanupConnectTimeoutMs);
    if (!http)
        throw Error(target.failure("cannot reach the print server to cancel job " + std::to_string(job)));
    if (!failed(cancelAndPurge(http.get(), target, job))) {
        guard.release();
        return PrintOutcome::Cancelled;
    }
    const std::string refusal = lastCupsError();
    if (const std::optional<JobState> state = queryJob(http.get(), target, job)) {
        if (state->state == IPP_JSTATE_COMPLETED || state->state == IPP_JSTATE_CANCELED ||
            state->state == IPP_JSTATE_ABORTED) {
            guard.release();
            return state->state == IPP_JSTATE_COMPLETED ? PrintOutcome::Completed : PrintOutcome::Cancelled;
        }
    }
    throw Error(target.failure("job " + std::to_string(job) + " could not be cancelled (" + refusal + ")"));
}

int createJob(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, const Target& target, const PrintRequest& request)
{
    int count = 0;
    cups_option_t* options = nullptr;
    const std::string copies = std::to_string(request.copies);
    // The tray as the printer's InputSlot: the name `lpoptions -l` lists, which
    // the scheduler hands to the driver, or maps to the IPP media-source of a
    // driverless printer.
    const std::pair<const char*, const std::string*> requested[] = {
        {CUPS_COPIES, request.copies != 1 ? &copies : nullptr},
        {CUPS_SIDES, &request.sides},
        {CUPS_MEDIA, &request.media},
        {"InputSlot", &request.inputSlot},
    };
    for (const auto& [name, value] : requested)
        if (value && !value->empty())
            count = cupsAddOption(name, value->c_str(), count, &options);
    int job = 0;
    const ipp_status_t status = cupsCreateDestJob(
        http, dest, info, &job, request.title.empty() ? nullptr : request.title.c_str(), count, options);
    cupsFreeOptions(count, options);
    if (failed(status) || job <= 0)
        throw Error(target.failure(lastCupsError()));
    return job;
}

enum class Sent { Whole, Cancelled };

Sent sendDocument(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, const Target& target, int job,
                  const PdfPieces& pdf, const std::string& title, PrintProgressUi& progress)
{
    const http_status_t started = cupsStartDestDocument(http, dest, info, job, title.empty() ? nullptr : title.c_str(),
                                                        CUPS_FORMAT_PDF, 0, nullptr, 1);
    if (started != HTTP_STATUS_CONTINUE)
        throw Error(target.failure(lastCupsError()));
    PrintStatus status{PrintStatus::Stage::Sending, target.name, job, 0, {}};
    std::uint64_t sent = 0;
    bool cancelled = false;
    pdf.read([&](std::string_view piece) {
        for (std::size_t offset = 0; offset < piece.size(); offset += kChunkBytes) {
            status.percentSent = pdf.size ? int((sent + offset) * 100 / pdf.size) : 0;
            progress.show(status);
            if (progress.cancelRequested(0ms)) {
                cancelled = true;
                return false;
            }
            const std::size_t length = std::min(kChunkBytes, piece.size() - offset);
            if (cupsWriteRequestData(http, piece.data() + offset, length) != HTTP_STATUS_CONTINUE) {
                const int error = httpError(http);
                throw Error(target.failure("the document could not be sent (" +
                                           (error ? std::string(std::strerror(error)) : lastCupsError()) + ")"));
            }
        }
        sent += piece.size();
        return true;
    });
    if (cancelled)
        return Sent::Cancelled;
    if (failed(cupsFinishDestDocument(http, dest, info)))
        throw Error(target.failure(lastCupsError()));
    return Sent::Whole;
}

PrintOutcome waitForJob(http_t* http, const Target& target, int job, PrintProgressUi& progress, JobGuard& guard)
{
    for (;;) {
        const std::optional<JobState> state = queryJob(http, target, job);
        if (!state)
            throw Error(target.failure("lost track of job " + std::to_string(job) + " on the print server (" +
                                       lastCupsError() + ")"));
        switch (state->state) {
        case IPP_JSTATE_COMPLETED:
            guard.release();
            return PrintOutcome::Completed;
        case IPP_JSTATE_CANCELED:
            guard.release();
            throw Error(target.failure(withDetail("the print job was cancelled on the print server", *state)));
        case IPP_JSTATE_ABORTED:
            guard.release();
            throw Error(target.failure(withDetail("the print job was aborted", *state)));
        case IPP_JSTATE_STOPPED:
            // The guard cancels it: it must not print after the error was shown.
            throw Error(target.failure(withDetail("the print job stopped", *state)));
        case IPP_JSTATE_PROCESSING:
            progress.show({PrintStatus::Stage::Printing, target.name, job, 100, detailOf(*state)});
            break;
        default: { // pending or held: it waits for the printer or for a release
            std::string detail = detailOf(*state);
            if (detail.empty())
                detail = printerNote(http, target);
            progress.show({PrintStatus::Stage::Waiting, target.name, job, 100, detail});
            break;
        }
        }
        if (progress.cancelRequested(kPollInterval))
            return cancelByUser(target, job, guard);
    }
}

} // namespace

bool printServerReachable()
{
    return connectToServer(kConnectTimeoutMs) != nullptr;
}

std::optional<std::string> namedDestination()
{
    // As lp does: LPDEST first, then PRINTER.
    for (const char* variable : {"LPDEST", "PRINTER"})
        if (const char* name = std::getenv(variable); name && *name)
            return std::string(name);
    return std::nullopt;
}

std::optional<std::string> defaultDestination()
{
    const Dest dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr));
    if (!dest)
        return std::nullopt;
    std::string name = dest->name;
    if (dest->instance)
        name += std::string("/") + dest->instance;
    return name;
}

PrintOutcome printPdf(std::string_view pdf, const PrintRequest& request, PrintProgressUi& progress)
{
    return printPdf(PdfPieces{pdf.size(), [pdf](const std::function<bool(std::string_view)>& take) { take(pdf); }},
                    request, progress);
}

PrintOutcome printPdf(const PdfPieces& pdf, const PrintRequest& request, PrintProgressUi& progress)
{
    const std::string shownName = request.destination.empty() ? "the default printer" : request.destination;
    if (request.copies < 1)
        throw Error("Cannot print to " + shownName + ": the number of copies must be at least 1");

    Http http = openConnection(shownName, &progress);
    const Dest dest = findDestination(http.get(), request.destination);
    const Target target = targetOf(*dest);
    const DestInfo info(cupsCopyDestInfo(http.get(), dest.get()));
    if (!info)
        throw Error(target.failure(lastCupsError()));

    const int job = createJob(http.get(), dest.get(), info.get(), target, request);
    JobGuard guard(target, job);
    if (sendDocument(http.get(), dest.get(), info.get(), target, job, pdf, request.title, progress) ==
        Sent::Cancelled) {
        // Closing the connection mid-document drops the request: the server
        // never gets the document, and the job is cancelled on a new one.
        http.reset();
        return cancelByUser(target, job, guard);
    }
    if (progress.cancelRequested(0ms))
        return cancelByUser(target, job, guard);
    return waitForJob(http.get(), target, job, progress, guard);
}

} // namespace mailsheet

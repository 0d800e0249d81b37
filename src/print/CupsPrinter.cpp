#include "print/CupsPrinter.h"

#include "print/PrintJournal.h"
#include "text/Error.h"

#include <cups/cups.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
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
// The job's state is asked for first after a few milliseconds, then every
// 10 ms for the first second, then ever less often: a printer that takes its
// document at once is seen done within a few milliseconds of it, and a long
// wait costs the server one request a quarter second.
constexpr auto kFirstPoll = 4ms;
constexpr auto kQuickPoll = 10ms;
constexpr auto kQuickPollFor = 1s;
constexpr auto kPollInterval = 250ms;
constexpr std::size_t kChunkBytes = 64 * 1024;
// The hex digits of the statement's digest put in the job's name.
constexpr std::size_t kTagLength = 32;
// Room left in a job name (at most 255 bytes) for the title.
constexpr std::size_t kMaxTitleBytes = 200;

// Set by the handlers of the signals that ask the program to end while a
// job is on its way; read between requests and while one waits.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void noteStopSignal(int signal)
{
    stopSignal = signal;
}

constexpr std::array<int, 3> kStopSignals = {SIGTERM, SIGINT, SIGHUP};

// While a print is under way, SIGTERM, SIGINT and SIGHUP are taken as a
// request to cancel the job and end, not as a sudden death that would leave
// the job to print after the job file was kept for another try.
class StopSignals {
public:
    StopSignals()
    {
        stopSignal = 0;
        struct sigaction action {};
        action.sa_handler = noteStopSignal;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kStopSignals.size(); ++i)
            sigaction(kStopSignals[i], &action, &previous_[i]);
    }
    ~StopSignals()
    {
        for (std::size_t i = 0; i < kStopSignals.size(); ++i)
            sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    std::array<struct sigaction, kStopSignals.size()> previous_{};
};

bool stopRequested()
{
    return stopSignal != 0;
}

std::string stopSignalName()
{
    switch (stopSignal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(int(stopSignal));
    }
}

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
    std::string resource; // the path on the server that Create-Job and Send-Document go to

    std::string failure(const std::string& why) const { return "Cannot print to " + name + ": " + why; }
};

// While a request waits for the server, the window (if any) stays
// responsive; a server silent for too long fails the request instead of
// hanging the program.
int keepWaiting(http_t* http, void* data)
{
    if (stopRequested())
        return 0; // the signal is acted on as soon as the request gives up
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
    // Its name alone: all attributes of the default printer are a large answer.
    Ipp probe(ippNewRequest(IPP_OP_CUPS_GET_DEFAULT));
    ippAddString(probe.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    Ipp answer(cupsDoRequest(http.get(), probe.release(), "/"));
    if (!answer || cupsLastError() >= IPP_STATUS_ERROR_INTERNAL) {
        const std::string detail = lastCupsDetail();
        throw Error("Cannot print to " + shownName + ": no print server answers at " + serverName() +
                    (detail.empty() ? std::string() : " (" + detail + ")"));
    }
    return http;
}

// The default destination as defaultDestination() last found it, under the
// name it returned: the print that follows names it, and is spared asking
// the server for it a second time.
struct FoundDefault {
    std::string server;
    std::string name;
    Dest dest;
};
FoundDefault& foundDefault()
{
    static FoundDefault found;
    return found;
}

Dest copyOf(const cups_dest_t& dest)
{
    cups_dest_t* copy = nullptr;
    cupsCopyDest(const_cast<cups_dest_t*>(&dest), 0, &copy);
    return Dest(copy);
}

Dest findDestination(http_t* http, const std::string& requested)
{
    if (const FoundDefault& found = foundDefault(); found.dest && found.name == requested && found.server == serverName())
        if (Dest dest = copyOf(*found.dest))
            return dest;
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

Target targetOf(http_t* http, cups_dest_t* dest)
{
    Target target{dest->name, {}, {}};
    if (const char* uri = cupsGetOption("printer-uri-supported", dest->num_options, dest->options))
        target.printerUri = uri;
    if (target.printerUri.empty()) {
        // A destination the server has no queue for yet: libcups sets one up
        // while it learns the printer's capabilities. A queue the server knows
        // needs none of that (its answer is large and read slowly), so the
        // job's requests below are plain IPP.
        if (!DestInfo(cupsCopyDestInfo(http, dest)))
            throw Error(target.failure(lastCupsError()));
        std::array<char, HTTP_MAX_URI> uri{};
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri.data(), int(uri.size()), "ipp", nullptr, "localhost", ippPort(),
                         "/printers/%s", dest->name);
        target.printerUri = uri.data();
    }
    std::array<char, 32> scheme{}, user{}, host{};
    std::array<char, HTTP_MAX_URI> resource{};
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, target.printerUri.c_str(), scheme.data(), int(scheme.size()), user.data(),
                        int(user.size()), host.data(), int(host.size()), &port, resource.data(),
                        int(resource.size())) < HTTP_URI_STATUS_OK)
        throw Error(target.failure("the printer's address " + target.printerUri + " is not valid"));
    target.resource = resource.data();
    return target;
}

// A request to the queue, from this user.
Ipp printerRequest(ipp_op_t operation, const Target& target)
{
    Ipp request(ippNewRequest(operation));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, target.printerUri.c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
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

// Nothing when the server did not answer; cupsLastError() says why.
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

bool ended(ipp_jstate_t state)
{
    return state == IPP_JSTATE_COMPLETED || state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED;
}

// Why a pending job does not start, as far as the printer tells: a stopped
// (disabled) queue says nothing about it in the job itself.
struct PrinterNote {
    bool stopped = false;
    std::string message;
};

PrinterNote printerNote(http_t* http, const Target& target)
{
    static constexpr std::array<const char*, 2> kAttributes = {"printer-state", "printer-state-message"};
    Ipp request = printerRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, target);
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(kAttributes.size()),
                  nullptr, kAttributes.data());
    Ipp answer(cupsDoRequest(http, request.release(), "/"));
    ipp_attribute_t* state = answer ? ippFindAttribute(answer.get(), "printer-state", IPP_TAG_ENUM) : nullptr;
    if (!state || ippGetInteger(state, 0) != IPP_PSTATE_STOPPED)
        return {};
    return {true, textOf(answer.get(), "printer-state-message")};
}

// Where the jobs of a statement are recorded, when they are.
struct JournalPlace {
    PrintJournal* journal = nullptr; // none: nothing is recorded
    std::string server;
    std::string statement;
};

// Cancels the job when it goes out of scope armed: a failure must not leave
// a job in the queue that prints later although the user was told it failed.
// Keeps the journal's line of the job in step with what becomes of it.
class JobGuard {
public:
    JobGuard(const Target& target, int job, const JournalPlace& place) : target_(target), job_(job), place_(place) {}
    JobGuard(const JobGuard&) = delete;
    JobGuard& operator=(const JobGuard&) = delete;
    ~JobGuard()
    {
        if (!armed_)
            return;
        // A new connection: the one that failed may be in the middle of a request.
        if (Http http = connectToServer(kCleanupConnectTimeoutMs))
            if (!failed(cancelAndPurge(http.get(), target_, job_)))
                forget();
        // A server out of reach keeps the job and the journal its line: the
        // next run on the job file settles it.
    }

    const Target& target() const { return target_; }
    int job() const { return job_; }

    void submitted() { note(JournalEntry::State::Submitted); }
    // The job printed: recorded as such, so that a run on the same job file
    // (this one killed before it deleted the file) does not print it again.
    void completed()
    {
        armed_ = false;
        note(JournalEntry::State::Completed);
    }
    // The job is gone unprinted: nothing of it is left to settle.
    void forget()
    {
        armed_ = false;
        if (place_.journal)
            place_.journal->remove(place_.server, job_);
    }
    // Left as it is, to be settled by the next run.
    void release() { armed_ = false; }

private:
    void note(JournalEntry::State state)
    {
        if (place_.journal)
            place_.journal->record({place_.statement, place_.server, target_.printerUri, target_.name, job_, state,
                                    std::int64_t(std::time(nullptr))});
    }

    Target target_;
    int job_;
    const JournalPlace& place_;
    bool armed_ = true;
};

// Cancel was pressed. Returns Cancelled once the job is gone; a job that
// completed before the cancel reached the server is Completed.
PrintOutcome cancelByUser(JobGuard& guard)
{
    const Target& target = guard.target();
    const int job = guard.job();
    Http http = connectToServer(kCleanupConnectTimeoutMs);
    if (!http)
        throw Error(target.failure("cannot reach the print server to cancel job " + std::to_string(job)));
    if (!failed(cancelAndPurge(http.get(), target, job))) {
        guard.forget();
        return PrintOutcome::Cancelled;
    }
    const std::string refusal = lastCupsError();
    if (const std::optional<JobState> state = queryJob(http.get(), target, job); state && ended(state->state)) {
        if (state->state == IPP_JSTATE_COMPLETED) {
            guard.completed();
            return PrintOutcome::Completed;
        }
        guard.forget();
        return PrintOutcome::Cancelled;
    }
    throw Error(target.failure("job " + std::to_string(job) + " could not be cancelled (" + refusal + ")"));
}

// SIGTERM, SIGINT or SIGHUP came while the job was on its way: the job is
// cancelled and the print ends as a failure, the job file kept.
[[noreturn]] void stopBySignal(JobGuard* guard, const Target& target)
{
    const std::string what = "stopped by " + stopSignalName();
    if (!guard)
        throw PrintInterrupted(target.failure(what + " before a job was sent"));
    const std::string job = "job " + std::to_string(guard->job());
    Http http = connectToServer(kCleanupConnectTimeoutMs);
    if (http && !failed(cancelAndPurge(http.get(), target, guard->job()))) {
        guard->forget();
        throw PrintInterrupted(target.failure(what + "; " + job + " was cancelled"));
    }
    const std::string why = http ? lastCupsError() : std::string("the print server cannot be reached");
    if (http) {
        if (const std::optional<JobState> state = queryJob(http.get(), target, guard->job()); state && ended(state->state)) {
            if (state->state == IPP_JSTATE_COMPLETED)
                guard->completed();
            else
                guard->forget();
            throw PrintInterrupted(target.failure(what + "; " + job + " had already ended"));
        }
    }
    guard->release();
    throw PrintInterrupted(target.failure(what + "; " + job + " could not be cancelled (" + why +
                                          "); a run on the same job file settles it"));
}

std::string jobNameOf(const PrintRequest& request)
{
    return request.statement.empty() ? request.title : statementJobName(request.title, request.statement);
}

int createJob(http_t* http, const Target& target, const PrintRequest& request)
{
    int count = 0;
    cups_option_t* options = nullptr;
    const std::string copies = std::to_string(request.copies);
    // The page set-up the statement is laid out for, sent every time: a
    // queue's own defaults (Letter, landscape, two copies, two-sided, fit to
    // the page) would otherwise change the print.
    const std::pair<const char*, std::string> requested[] = {
        {CUPS_COPIES, copies},
        {CUPS_MEDIA, request.media.empty() ? std::string(CUPS_MEDIA_A4) : request.media},
        {CUPS_ORIENTATION, CUPS_ORIENTATION_PORTRAIT},
        {CUPS_SIDES, request.sides.empty() ? std::string(CUPS_SIDES_ONE_SIDED) : request.sides},
        {"print-scaling", "none"},
        {"fit-to-page", "false"}, // what filters older than print-scaling read
        // The tray as the printer's InputSlot: the name `lpoptions -l` lists, which
        // the scheduler hands to the driver, or maps to the IPP media-source of a
        // driverless printer.
        {"InputSlot", request.inputSlot},
    };
    for (const auto& [name, value] : requested)
        if (!value.empty())
            count = cupsAddOption(name, value.c_str(), count, &options);
    const std::string name = jobNameOf(request);
    Ipp create = printerRequest(IPP_OP_CREATE_JOB, target);
    if (!name.empty())
        ippAddString(create.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.c_str());
    cupsEncodeOptions2(create.get(), count, options, IPP_TAG_OPERATION);
    cupsEncodeOptions2(create.get(), count, options, IPP_TAG_JOB);
    cupsFreeOptions(count, options);
    Ipp answer(cupsDoRequest(http, create.release(), target.resource.c_str()));
    ipp_attribute_t* id = answer ? ippFindAttribute(answer.get(), "job-id", IPP_TAG_INTEGER) : nullptr;
    const int job = id ? ippGetInteger(id, 0) : 0;
    if (failed(cupsLastError()) || job <= 0)
        throw Error(target.failure(lastCupsError()));
    return job;
}

enum class Sent { Whole, Cancelled };

Sent sendDocument(http_t* http, JobGuard& guard, const PdfPieces& pdf, const std::string& title,
                  PrintProgressUi& progress)
{
    const Target& target = guard.target();
    Ipp send = jobRequest(IPP_OP_SEND_DOCUMENT, target, guard.job());
    if (!title.empty())
        ippAddString(send.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr, title.c_str());
    ippAddString(send.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, CUPS_FORMAT_PDF);
    ippAddBoolean(send.get(), IPP_TAG_OPERATION, "last-document", 1);
    // The request stays ours: cupsSendRequest does not take it.
    const http_status_t started = cupsSendRequest(http, send.get(), target.resource.c_str(), CUPS_LENGTH_VARIABLE);
    if (started != HTTP_STATUS_CONTINUE)
        throw Error(target.failure(lastCupsError()));
    PrintStatus status{PrintStatus::Stage::Sending, target.name, guard.job(), 0, {}};
    std::uint64_t sent = 0;
    bool cancelled = false;
    pdf.read([&](std::string_view piece) {
        for (std::size_t offset = 0; offset < piece.size(); offset += kChunkBytes) {
            status.percentSent = pdf.size ? int((sent + offset) * 100 / pdf.size) : 0;
            progress.show(status);
            if (progress.cancelRequested(0ms) || stopRequested()) {
                cancelled = true;
                return false;
            }
            const std::size_t length = std::min(kChunkBytes, piece.size() - offset);
            if (cupsWriteRequestData(http, piece.data() + offset, length) != HTTP_STATUS_CONTINUE) {
                if (stopRequested())
                    stopBySignal(&guard, target);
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
    const Ipp answer(cupsGetResponse(http, target.resource.c_str()));
    if (!answer || failed(cupsLastError())) {
        if (stopRequested())
            stopBySignal(&guard, target);
        throw Error(target.failure(lastCupsError()));
    }
    return Sent::Whole;
}

std::string detailOf(const JobState& job)
{
    if (!job.message.empty())
        return job.message;
    if (job.state == IPP_JSTATE_HELD)
        return "The job is held.";
    return {};
}

std::string withDetail(const std::string& what, const std::string& detail)
{
    return detail.empty() ? what : what + " (" + detail + ")";
}

PrintOutcome waitForJob(http_t* http, JobGuard& guard, int waitLimitS, PrintProgressUi& progress)
{
    using Clock = std::chrono::steady_clock;
    const Target& target = guard.target();
    const int job = guard.job();
    const std::string jobText = "job " + std::to_string(job);
    Clock::time_point waitingSince{}; // the job has not started since then
    bool waiting = false;
    std::chrono::milliseconds poll = kFirstPoll;
    const Clock::time_point pollingSince = Clock::now();
    for (;;) {
        const std::optional<JobState> state = queryJob(http, target, job);
        if (stopRequested())
            stopBySignal(&guard, target);
        if (!state)
            throw Error(target.failure("lost track of " + jobText + " on the print server (" + lastCupsError() + ")"));
        switch (state->state) {
        case IPP_JSTATE_COMPLETED:
            guard.completed();
            return PrintOutcome::Completed;
        case IPP_JSTATE_CANCELED:
            guard.forget();
            throw Error(target.failure(withDetail("the print job was cancelled on the print server", detailOf(*state))));
        case IPP_JSTATE_ABORTED:
            guard.forget();
            throw Error(target.failure(withDetail("the print job was aborted", detailOf(*state))));
        case IPP_JSTATE_STOPPED:
            // The guard cancels it: it must not print after the error was shown.
            throw Error(target.failure(withDetail("the print job stopped", detailOf(*state))));
        case IPP_JSTATE_PROCESSING:
            waiting = false;
            progress.show({PrintStatus::Stage::Printing, target.name, job, 100, state->message});
            break;
        default: { // pending or held: it waits for the printer or for a release
            const Clock::time_point now = Clock::now();
            if (!waiting)
                waitingSince = now;
            waiting = true;
            PrinterNote note;
            if (state->message.empty())
                note = printerNote(http, target);
            const std::string message = state->message.empty() ? note.message : state->message;
            if (waitLimitS > 0 && now - waitingSince >= std::chrono::seconds(waitLimitS)) {
                std::string detail = detailOf(*state);
                if (detail.empty() && note.stopped)
                    detail = note.message.empty() ? "The printer is stopped." : "The printer is stopped: " + note.message;
                // The guard cancels it: it must not print after the error was shown.
                throw Error(target.failure(withDetail("the printer did not start " + jobText + " within " +
                                                          std::to_string(waitLimitS) + " seconds",
                                                      detail)));
            }
            PrintStatus status{PrintStatus::Stage::Waiting, target.name, job, 100, message};
            status.held = state->state == IPP_JSTATE_HELD;
            status.printerStopped = note.stopped;
            progress.show(status);
            break;
        }
        }
        if (progress.cancelRequested(poll))
            return cancelByUser(guard);
        if (Clock::now() - pollingSince < kQuickPollFor)
            poll = kQuickPoll;
        else
            poll = std::min<std::chrono::milliseconds>(std::max(poll * 3 / 2, kQuickPoll), kPollInterval);
    }
}

// The newest job of this user on the target whose name is `name` and that
// did not end unprinted; 0 when there is none.
int jobByName(http_t* http, const Target& target, const std::string& name)
{
    static constexpr std::array<const char*, 3> kAttributes = {"job-id", "job-name", "job-state"};
    Ipp request = printerRequest(IPP_OP_GET_JOBS, target);
    ippAddBoolean(request.get(), IPP_TAG_OPERATION, "my-jobs", 1);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(kAttributes.size()),
                  nullptr, kAttributes.data());
    Ipp answer(cupsDoRequest(http, request.release(), "/"));
    if (!answer || failed(cupsLastError()))
        return 0;
    int newest = 0;
    int id = 0;
    bool named = false;
    int state = 0;
    const auto take = [&] {
        if (id > newest && named && state != IPP_JSTATE_CANCELED && state != IPP_JSTATE_ABORTED)
            newest = id;
        id = 0;
        named = false;
        state = 0;
    };
    // The jobs come one after another, each group of attributes ending
    // where the next begins.
    for (ipp_attribute_t* a = ippFirstAttribute(answer.get()); a; a = ippNextAttribute(answer.get())) {
        const char* attribute = ippGetName(a);
        if (!attribute) {
            take();
            continue;
        }
        if (std::strcmp(attribute, "job-id") == 0)
            id = ippGetInteger(a, 0);
        else if (std::strcmp(attribute, "job-state") == 0)
            state = ippGetInteger(a, 0);
        else if (std::strcmp(attribute, "job-name") == 0)
            named = name == (ippGetString(a, 0, nullptr) ? ippGetString(a, 0, nullptr) : "");
    }
    take();
    return newest;
}

// A job that an earlier run sent for the same statement, and where it went.
struct EarlierJob {
    Target target;
    int job = 0;
};

std::optional<EarlierJob> earlierJob(http_t* http, const Target& target, const PrintRequest& request,
                                     const JournalPlace& place)
{
    if (place.journal)
        if (const std::optional<JournalEntry> entry = place.journal->find(place.statement, place.server))
            return EarlierJob{{entry->queue, entry->printerUri, {}}, entry->job};
    // Sent but not recorded (the run ended between the two, or the journal
    // cannot be written): the queue still knows it by its name.
    if (const int job = jobByName(http, target, jobNameOf(request)))
        return EarlierJob{target, job};
    return std::nullopt;
}

// Before a statement is sent, what became of an earlier run's job for it:
// printed (the statement is done), still on its way (it is waited for as
// this run's own), or gone unprinted (nothing: it is sent anew).
std::optional<PrintOutcome> settleEarlierJob(http_t* http, const Target& target, const PrintRequest& request,
                                             const JournalPlace& place, PrintProgressUi& progress, PrintedJob* printed)
{
    const std::optional<EarlierJob> earlier = earlierJob(http, target, request, place);
    if (!earlier)
        return std::nullopt;
    JobGuard guard(earlier->target, earlier->job, place);
    const std::optional<JobState> state = queryJob(http, earlier->target, earlier->job);
    if (!state) {
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
            // The server no longer knows it (it was purged): nothing will print it.
            guard.forget();
            return std::nullopt;
        }
        guard.release();
        throw Error(earlier->target.failure("cannot learn what became of job " + std::to_string(earlier->job) +
                                            " of an earlier run for this statement (" + lastCupsError() + ")"));
    }
    if (printed)
        *printed = {earlier->target.name, earlier->job};
    switch (state->state) {
    case IPP_JSTATE_COMPLETED:
        guard.completed();
        return PrintOutcome::AlreadyPrinted;
    case IPP_JSTATE_CANCELED:
    case IPP_JSTATE_ABORTED:
        guard.forget();
        return std::nullopt;
    default: {
        const PrintOutcome outcome = waitForJob(http, guard, request.waitLimitS, progress);
        return outcome == PrintOutcome::Completed ? PrintOutcome::AlreadyPrinted : outcome;
    }
    }
}

} // namespace

std::string statementJobName(const std::string& title, const std::string& statement)
{
    std::string name = title.substr(0, kMaxTitleBytes);
    // Not in the middle of a character of a UTF-8 name.
    while (name.size() < title.size() && !name.empty() && (static_cast<unsigned char>(title[name.size()]) & 0xC0) == 0x80)
        name.pop_back();
    return name + " #" + statement.substr(0, kTagLength);
}

void checkPrintServer(const std::string& shownName)
{
    openConnection(shownName, nullptr);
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
    foundDefault() = {};
    const Dest dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr));
    if (!dest)
        return std::nullopt;
    std::string name = dest->name;
    if (dest->instance)
        name += std::string("/") + dest->instance;
    foundDefault() = {serverName(), name, copyOf(*dest)};
    return name;
}

PrintOutcome printPdf(std::string_view pdf, const PrintRequest& request, PrintProgressUi& progress,
                      PrintJournal* journal, PrintedJob* printed)
{
    return printPdf(PdfPieces{pdf.size(), [pdf](const std::function<bool(std::string_view)>& take) { take(pdf); }},
                    request, progress, journal, printed);
}

PrintOutcome printPdf(const PdfPieces& pdf, const PrintRequest& request, PrintProgressUi& progress,
                      PrintJournal* journal, PrintedJob* printed)
{
    const std::string shownName = request.destination.empty() ? "the default printer" : request.destination;
    if (request.copies < 1)
        throw Error("Cannot print to " + shownName + ": the number of copies must be at least 1");

    const StopSignals stopSignals;
    Http http = openConnection(shownName, &progress);
    const Dest dest = findDestination(http.get(), request.destination);
    const Target target = targetOf(http.get(), dest.get());

    const JournalPlace place{request.statement.empty() ? nullptr : journal, serverName(), request.statement};
    if (!request.statement.empty())
        if (const std::optional<PrintOutcome> outcome =
                settleEarlierJob(http.get(), target, request, place, progress, printed))
            return *outcome;
    if (stopRequested())
        stopBySignal(nullptr, target);

    const int job = createJob(http.get(), target, request);
    JobGuard guard(target, job, place);
    guard.submitted();
    if (printed)
        *printed = {target.name, job};
    if (sendDocument(http.get(), guard, pdf, request.title, progress) == Sent::Cancelled) {
        // Closing the connection mid-document drops the request: the server
        // never gets the document, and the job is cancelled on a new one.
        http.reset();
        if (stopRequested())
            stopBySignal(&guard, target);
        return cancelByUser(guard);
    }
    if (progress.cancelRequested(0ms))
        return cancelByUser(guard);
    return waitForJob(http.get(), guard, request.waitLimitS, progress);
}

} // namespace mailsheet

#include "e2e/RecordingPrinter.h"

#include "support/Tool.h"

#include <QString>
#include <QStringList>

#include <poll.h>
#include <unistd.h>

namespace mailsheet::e2e {
namespace {

constexpr int kPollMs = 100;
// The backend sends without pause; a connection silent this long is given up.
constexpr int kSilenceLimitMs = 60'000;

std::string describe(const char* program, const ToolResult& result)
{
    return std::string(program) + " failed (exit " + std::to_string(result.exitCode) +
           "): " + result.errorText.trimmed().toStdString();
}

// Everything the client sends until it shuts its side down.
QByteArray receiveAll(int client, const std::atomic<bool>& stop)
{
    QByteArray bytes;
    int silentMs = 0;
    char buffer[64 * 1024];
    while (!stop && silentMs < kSilenceLimitMs) {
        pollfd waiting{client, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0) {
            silentMs += kPollMs;
            continue;
        }
        const ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got <= 0)
            break;
        bytes.append(buffer, qsizetype(got));
        silentMs = 0;
    }
    return bytes;
}

} // namespace

RecordingPrinter::RecordingPrinter()
    : name_("MailsheetRawTEST" + std::to_string(::getpid())),
      listener_([this](int client, const std::atomic<bool>& stop) { record(client, stop); })
{
    if (listener_.port() == 0) {
        failure_ = "cannot listen on 127.0.0.1";
        return;
    }
    const QString queue = QString::fromStdString(name_);
    const ToolResult added =
        runTool(QStringLiteral("lpadmin"), {QStringLiteral("-p"), queue, QStringLiteral("-v"),
                                            QStringLiteral("socket://127.0.0.1:%1").arg(listener_.port()), QStringLiteral("-m"),
                                            QStringLiteral("raw")});
    if (!added.ok()) {
        rawUnsupported_ = added.finished && added.errorText.contains(QLatin1String("raw"), Qt::CaseInsensitive);
        failure_ = describe("lpadmin -m raw", added);
        return;
    }
    queueAdded_ = true;
    const ToolResult accepted = runTool(QStringLiteral("cupsaccept"), {queue});
    const ToolResult enabled = runTool(QStringLiteral("cupsenable"), {queue});
    if (!accepted.ok())
        failure_ = describe("cupsaccept", accepted);
    else if (!enabled.ok())
        failure_ = describe("cupsenable", enabled);
}

RecordingPrinter::~RecordingPrinter()
{
    // Removing the queue cancels whatever jobs it still holds.
    if (queueAdded_)
        runTool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QString::fromStdString(name_)});
}

std::vector<QByteArray> RecordingPrinter::documents() const
{
    const std::lock_guard lock(mutex_);
    return documents_;
}

// Closing the connection afterwards (the listener does) tells the backend,
// which waits for the end of the back channel, that the printer is done: the
// document is on record by then, before the job can complete.
void RecordingPrinter::record(int client, const std::atomic<bool>& stop)
{
    QByteArray document = receiveAll(client, stop);
    const std::lock_guard lock(mutex_);
    documents_.push_back(std::move(document));
}

} // namespace mailsheet::e2e

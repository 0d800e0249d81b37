/*
 * Starts a virtual X server and then a session bus, and reads from the standard output of each the
 * display number or bus address that clients need. The first step to fail fills failure_ and ends
 * the setup with display_ still empty, so running() turns true only once both have reported. addTo
 * passes the two values on to a program's environment, and findWindow runs xdotool against the
 * same display.
 */
#include "support/XvfbServer.h"

#include "support/Tool.h"

#include <QDeadlineTimer>

namespace mailsheet::e2e {
namespace {

constexpr int kStartTimeoutMs = 20'000;

// The first line the process writes, waiting up to kStartTimeoutMs; empty
// when it ends or the time is up first.
QByteArray firstLine(QProcess& process)
{
    // One deadline covers all rounds of the loop, since a line may come in pieces: "4" and then
    // "2\n" give "42".
    const QDeadlineTimer deadline(kStartTimeoutMs);
    QByteArray line;
    while (!line.endsWith('\n') && process.state() == QProcess::Running && !deadline.hasExpired()) {
        process.waitForReadyRead(int(deadline.remainingTime()));
        line += process.readAllStandardOutput();
    }
    // Text without its newline may be cut short, so it counts as no answer rather than as a wrong
    // number or address.
    return line.endsWith('\n') ? line.trimmed() : QByteArray();
}

void stop(QProcess& process)
{
    // Covers a process that was never started, such as the bus after the X server failed.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // A program can ignore the request to terminate, so after five seconds it is killed.
    if (!process.waitForFinished(5'000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

XvfbServer::XvfbServer()
{
    // -displayfd: the server picks a free display and writes its number once
    // it accepts clients, so there is no guessing and no race.
    server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server_.waitForStarted(kStartTimeoutMs)) {
        failure_ = QStringLiteral("Xvfb: ") + server_.errorString();
        return;
    }
    const QByteArray number = firstLine(server_);
    if (number.isEmpty()) {
        failure_ = QStringLiteral("Xvfb did not report a display: ") +
                   QString::fromLocal8Bit(server_.readAllStandardError()).trimmed();
        return;
    }
    startBus();
    if (!failure_.isEmpty())
        return;
    // Set last because running() reads it; a reported "1" becomes ":1".
    display_ = QLatin1Char(':') + QString::fromLatin1(number);
}

void XvfbServer::startBus()
{
    bus_.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus_.waitForStarted(kStartTimeoutMs)) {
        failure_ = QStringLiteral("dbus-daemon: ") + bus_.errorString();
        return;
    }
    busAddress_ = QString::fromLatin1(firstLine(bus_));
    if (busAddress_.isEmpty())
        failure_ = QStringLiteral("dbus-daemon did not report an address: ") +
                   QString::fromLocal8Bit(bus_.readAllStandardError()).trimmed();
}

XvfbServer::~XvfbServer()
{
    stop(bus_);
    stop(server_);
}

// Meant for a running() server: after a failed start it would insert an empty DISPLAY.
void XvfbServer::addTo(QProcessEnvironment& environment) const
{
    environment.insert(QStringLiteral("DISPLAY"), display_);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
}

QString XvfbServer::findWindow(const QString& name, int timeoutMs) const
{
    // With --sync xdotool itself waits for a match, and runTool's time limit ends that wait. The
    // anchors keep a search for "Print" from finding "Print setup".
    const ToolResult found = runTool(QStringLiteral("xdotool"),
                                     {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--name"), QLatin1Char('^') + name + QLatin1Char('$')},
                                     timeoutMs, display_);
    // xdotool prints one window id per line, so "123\n456\n" gives "123".
    return found.ok() ? QString::fromLatin1(found.output).split(QLatin1Char('\n')).first().trimmed() : QString();
}

} // namespace mailsheet::e2e

/*
 * Keeps an Xvfb process running for the object's lifetime and searches its display with xdotool.
 * The constructor blocks until the display number is known or a reason is stored in the failure
 * text, so callers check that before they look for windows.
 */
#include "e2e/XvfbServer.h"

#include "e2e/Tool.h"

#include <QDeadlineTimer>

namespace mailsheet::e2e {
namespace {

// Applies to the process start and again to the wait for the number, so the constructor can take
// about twice this.
constexpr int kStartTimeoutMs = 20'000;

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
    const QDeadlineTimer deadline(kStartTimeoutMs);
    QByteArray number;
    // Output may arrive in pieces, and only the newline proves the number whole: "9" may be the
    // start of "99".
    while (!number.endsWith('\n') && server_.state() == QProcess::Running && !deadline.hasExpired()) {
        server_.waitForReadyRead(int(deadline.remainingTime()));
        number += server_.readAllStandardOutput();
    }
    if (!number.endsWith('\n')) {
        failure_ = QStringLiteral("Xvfb did not report a display: ") +
                   QString::fromLocal8Bit(server_.readAllStandardError()).trimmed();
        // A server still running here is ended by the destructor.
        return;
    }
    // "99\n" becomes ":99".
    display_ = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
}

XvfbServer::~XvfbServer()
{
    if (server_.state() == QProcess::NotRunning)
        return;
    server_.terminate();
    if (!server_.waitForFinished(5'000)) {
        server_.kill();
        server_.waitForFinished();
    }
}

// The name is used as an anchored regular expression, so special characters in it act as a
// pattern. With --sync xdotool waits for a match, which timeoutMs limits; of several matches the
// first is returned.
QString XvfbServer::findWindow(const QString& name, int timeoutMs) const
{
    const ToolResult found = runTool(QStringLiteral("xdotool"),
                                     {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--name"), QLatin1Char('^') + name + QLatin1Char('$')},
                                     timeoutMs, display_);
    return found.ok() ? QString::fromLatin1(found.output).split(QLatin1Char('\n')).first().trimmed() : QString();
}

} // namespace mailsheet::e2e

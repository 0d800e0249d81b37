/*
 * Starts a helper program, waits for it to end and gathers its exit status and both output streams
 * into a ToolResult. The early returns leave finished false and exitCode at -1, so ok() is false
 * and errorText tells why.
 */
#include "support/Tool.h"

#include <QProcess>

namespace mailsheet::e2e {

ToolResult runTool(const QString& program, const QStringList& arguments, int timeoutMs, const QString& display)
{
    QProcess process;
    if (!display.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(environment);
    }
    process.start(program, arguments);
    ToolResult result;
    // timeoutMs counts anew for each wait, once for the start and once for the run.
    if (!process.waitForStarted(timeoutMs)) {
        result.errorText = program + QStringLiteral(": ") + process.errorString();
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the kill to take effect, so that process is not destroyed while its program
        // still runs.
        process.waitForFinished();
        result.errorText = program + QStringLiteral(": no answer in time");
        return result;
    }
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    result.errorText = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

} // namespace mailsheet::e2e

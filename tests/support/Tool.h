#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mailsheet::e2e {

// What a helper program (lpstat, pdftotext, xdotool, import ...) gave back.
struct ToolResult {
    bool finished = false; // false: it could not start, crashed or ran out of time
    int exitCode = -1;
    QByteArray output;
    QString errorText;

    bool ok() const { return finished && exitCode == 0; }
};

// Runs a helper program to its end, killing it after timeoutMs. A display,
// when given, becomes its DISPLAY.
ToolResult runTool(const QString& program, const QStringList& arguments, int timeoutMs = 30'000,
                   const QString& display = QString());

} // namespace mailsheet::e2e

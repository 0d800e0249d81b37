#pragma once

#include "support/Tool.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace mailsheet::e2e {

// A print server of the case's own (scripts/test-cups.sh), so that stopping
// it or changing its queues disturbs no other test.
class OwnScheduler {
public:
    OwnScheduler()
    {
        // Short: the socket's path must fit a socket address.
        dir_.emplace(QStringLiteral("/tmp/ms-cups-XXXXXX"));
        // The script makes the folder afresh and owns it from then on.
        QDir(path()).removeRecursively();
        started_ = script(QStringLiteral("start"));
    }
    ~OwnScheduler() { script(QStringLiteral("stop")); }
    OwnScheduler(const OwnScheduler&) = delete;
    OwnScheduler& operator=(const OwnScheduler&) = delete;

    bool started() const { return started_; }
    QString path() const { return dir_->path(); }
    QString socket() const { return path() + QStringLiteral("/cups.sock"); }
    QStringList pdfs() const { return QDir(path() + QStringLiteral("/pdf")).entryList({QStringLiteral("job_*.pdf")}); }

    bool halt() const { return script(QStringLiteral("halt")); }
    bool resume() const { return script(QStringLiteral("resume")); }
    // A CUPS command line tool run against this scheduler.
    ToolResult tool(const QString& program, QStringList arguments) const
    {
        arguments.prepend(program);
        arguments.prepend(QStringLiteral("CUPS_SERVER=") + socket());
        return runTool(QStringLiteral("env"), arguments);
    }

private:
    bool script(const QString& command) const
    {
        const ToolResult result = runTool(QStringLiteral(MAILSHEET_SOURCE_DIR "/scripts/test-cups.sh"), {command, path()});
        if (!result.ok())
            ADD_FAILURE() << "test-cups.sh " << command.toStdString() << ": " << result.errorText.toStdString();
        return result.ok();
    }

    std::optional<QTemporaryDir> dir_;
    bool started_ = false;
};

} // namespace mailsheet::e2e

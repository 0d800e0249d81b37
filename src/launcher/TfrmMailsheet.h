#pragma once

#include "jobfile/CommandLine.h"
#include "jobfile/JobLines.h"
#include "boxes/TMeasuringForm.h"

#include <QString>
#include <QTimer>

#include <ctime>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace mailsheet {

// The launcher form: never shown. Its timer starts the job once the event
// loop runs; it owns the job lines and the two measuring boxes, which the
// report form reaches through frmMailsheet for as long as the process lives.
class TfrmMailsheet : public TMeasuringForm {
public:
    static constexpr int kTimerIntervalMs = 100;

    // arguments: the command line without the program name. executableFolder:
    // the running program's folder, links resolved: the settings file is
    // looked for there first (StatementSettings::findIniFile), and the pic
    // folder is there unless the settings name a picture folder.
    TfrmMailsheet(std::vector<std::string> arguments, QString executableFolder);
    TfrmMailsheet(const TfrmMailsheet&) = delete;
    TfrmMailsheet& operator=(const TfrmMailsheet&) = delete;

    JobLines MemoContent;
    QTimer tmrAutoPrint;

    // The whole job; ends the event loop with exit status 0 after a finished
    // job and 1 after a failed one.
    void tmrAutoPrintTimer();

private:
    // Which file a path names, so that a job file replaced after it was read
    // (a new job under the same name) is told from the one that was read.
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};

        bool operator==(const FileIdentity& other) const;
    };
    static std::optional<FileIdentity> identityOf(const std::string& path);

    void runJob();
    void loadJob();
    QString makePictureFolder() const;
    // What identifies the statement of this job file for printing it once
    // (the printed document's digest is added to it).
    std::string statementOfJobFile() const;
    void DeleteJobFile() const;
    void fail(const std::string& message) const;

    JobArguments FArguments;
    std::optional<FileIdentity> FLoadedJob; // empty: not loaded, or changed while read
    QString FExecutableFolder;
    std::string FSeparator;
    std::string FQualifier;
    // The statement's fonts, looked up while the timer waits.
    std::future<void> FFontsResolved;
};

} // namespace mailsheet

#pragma once

#include "support/XvfbServer.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QProcess;

namespace mailsheet::e2e {

// How one run of the program ended.
struct RunResult {
    bool finished = false; // false: it crashed or was still running at the time limit
    int exitCode = -1;
    QString standardError;
    QByteArray standardErrorBytes; // as written: a message may quote a path that is not UTF-8

    // The last non-empty line of standard error: the job's message.
    QString message() const;
};

// A fresh copy of the built program in a folder of its own, so that its
// picture folder and settings file belong to one test case, and the job file
// in a folder beside it. The settings file starts with the firm's two texts
// (the built-in values).
class MailsheetSandbox {
public:
    MailsheetSandbox();

    QString folder() const;      // the program's folder: pic/ and mailsheet.ini live here
    QString program() const;     // the program's copy
    QString jobPath() const;     // the job file (which may not exist)
    QString path(const QString& relative) const; // inside folder()
    QString outside(const QString& relative) const; // beside folder(), in the case's own folder

    void writeJob(const std::string& bytes) const;
    std::optional<QByteArray> jobBytes() const; // nullopt once the job file is gone
    void writeFile(const QString& relative, const QByteArray& bytes) const;
    void writeSettings(const QString& firmWebAddress, const QString& servicePhone) const;
    // Sets one key of mailsheet.ini, such as "Printer/WaitLimit".
    void writeSetting(const QString& key, const QString& value) const;
    // The user's state folder the program is given (XDG_STATE_HOME): its
    // print journal lives there, not in the home of whoever runs the tests.
    QString stateFolder() const;

    // No display: printing goes to the default printer, failures to standard error only.
    QProcessEnvironment headless() const;
    // On the desktop (its display and session bus), speaking lang (the tests
    // look for English unless they ask for another).
    QProcessEnvironment onDisplay(const XvfbServer& desktop, const QString& lang = QStringLiteral("C.UTF-8")) const;

    // Runs the program (or another path to it) to its end.
    RunResult run(const QStringList& arguments, const QProcessEnvironment& environment,
                  const QString& programPath = QString()) const;
    // Runs the program with arguments taken as bytes, as a launching program
    // passes a path in code page 936 (QProcess would pass them as UTF-8).
    RunResult runWithBytes(const std::vector<std::string>& arguments, const QProcessEnvironment& environment) const;
    // Starts the program and returns at once.
    std::unique_ptr<QProcess> start(const QStringList& arguments, const QProcessEnvironment& environment) const;

    static RunResult resultOf(QProcess& process);

private:
    QProcessEnvironment base() const;

    QTemporaryDir root_;
};

// How the launching program starts the program on the sandbox's job: the job
// file, the field separator and the text qualifier '@'.
QStringList jobArguments(const MailsheetSandbox& sandbox, QChar separator = u',');

// The environment with the destination CUPS picks set to `destination`
// ($PRINTER, with $LPDEST, which comes first, removed).
QProcessEnvironment printingTo(QProcessEnvironment environment, const std::string& destination);

// How long a window may take to appear while the whole suite runs beside it.
constexpr int kWindowTimeoutMs = 60'000;

} // namespace mailsheet::e2e

/*
 * Gives a test its own copy of the program in a temporary folder, with settings, job file, runtime
 * and state folders beside or under it, and runs it there. The constructor lays out the folders
 * and default settings, which the write methods then change before a run. An environment comes
 * from base(), made headless or bound to a virtual display, and is handed to one of the launchers.
 * Two of them wait and return a RunResult; start() hands back the live process, whose result the
 * caller takes with resultOf() once it has ended.
 */
#include "e2e/MailsheetSandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <QDeadlineTimer>

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mailsheet::e2e {
namespace {

// A print to the PDF queue takes a few seconds; this only bounds a hang.
constexpr int kRunTimeoutMs = 120'000;

// Makes the parent folders first, because QFile does not, and replaces old content. A short write
// counts as a failure.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

// Takes the last line that is not empty: "warning\nCannot open file x.\n" gives "Cannot open file
// x.", so warnings printed earlier do not disturb a comparison.
QString RunResult::message() const
{
    const QStringList lines = standardError.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

MailsheetSandbox::MailsheetSandbox()
{
    if (!root_.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    QDir(root_.path()).mkpath(QStringLiteral("app"));
    QDir(root_.path()).mkpath(QStringLiteral("jobs"));
    // A copy, not a link: the program looks for pic/ beside the file a link leads to, which would
    // be outside the sandbox. QFile::copy keeps the permissions, so the copy can be executed.
    if (!QFile::copy(QStringLiteral(MAILSHEET_PROGRAM), program()))
        throw std::runtime_error("cannot copy " MAILSHEET_PROGRAM);
    // Configured as an installed program is: without the firm's texts every
    // run would warn about them.
    writeSettings(QStringLiteral("www.example.com.cn"), QStringLiteral("400-000-0000"));
    // Qt's runtime folder: without one Qt warns on standard error.
    QDir(root_.path()).mkpath(QStringLiteral("runtime"));
    // Qt also warns when others may access the runtime folder, hence owner rights only.
    QFile::setPermissions(root_.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString MailsheetSandbox::folder() const { return root_.filePath(QStringLiteral("app")); }
QString MailsheetSandbox::program() const { return path(QStringLiteral("mailsheet")); }
QString MailsheetSandbox::jobPath() const { return outside(QStringLiteral("jobs/statement.job")); }
// Resolves beside the program, in app/, while outside() resolves one level up, in the root that is
// also the working folder of the runs.
QString MailsheetSandbox::path(const QString& relative) const { return QDir(folder()).filePath(relative); }
QString MailsheetSandbox::outside(const QString& relative) const { return root_.filePath(relative); }

void MailsheetSandbox::writeJob(const std::string& bytes) const
{
    writeBytes(jobPath(), QByteArray::fromStdString(bytes));
}

// No value when the file cannot be opened, so a deleted job differs from an empty one.
std::optional<QByteArray> MailsheetSandbox::jobBytes() const
{
    QFile file(jobPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void MailsheetSandbox::writeFile(const QString& relative, const QByteArray& bytes) const
{
    writeBytes(path(relative), bytes);
}

void MailsheetSandbox::writeSettings(const QString& firmWebAddress, const QString& servicePhone) const
{
    QSettings ini(path(QStringLiteral("mailsheet.ini")), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Statement/FirmWebAddress"), firmWebAddress);
    ini.setValue(QStringLiteral("Statement/ServicePhone"), servicePhone);
    // QSettings writes lazily; without the sync the status would not yet show a failed write.
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw std::runtime_error("cannot write mailsheet.ini");
}

void MailsheetSandbox::writeSetting(const QString& key, const QString& value) const
{
    // Opening the existing file keeps its other keys, so the constructor's settings survive.
    QSettings ini(path(QStringLiteral("mailsheet.ini")), QSettings::IniFormat);
    ini.setValue(key, value);
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw std::runtime_error("cannot write mailsheet.ini");
}

QString MailsheetSandbox::stateFolder() const { return root_.filePath(QStringLiteral("state")); }

QProcessEnvironment MailsheetSandbox::base() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The windows would speak the runner's language: no variable outranks LANG.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateFolder());
    return environment;
}

QProcessEnvironment MailsheetSandbox::headless() const
{
    QProcessEnvironment environment = base();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

QProcessEnvironment MailsheetSandbox::onDisplay(const XvfbServer& desktop, const QString& lang) const
{
    QProcessEnvironment environment = base();
    // Replaces the LANG from base(), and takes effect because base() removed the variables that
    // outrank it.
    environment.insert(QStringLiteral("LANG"), lang);
    desktop.addTo(environment);
    return environment;
}

RunResult MailsheetSandbox::run(const QStringList& arguments, const QProcessEnvironment& environment,
                                const QString& programPath) const
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(root_.path());
    process.start(programPath.isEmpty() ? program() : programPath, arguments);
    // Also false when the program never started; kill() then does nothing. After a timeout the
    // kill makes the exit status a crash, so the run does not count as finished.
    if (!process.waitForFinished(kRunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    return resultOf(process);
}

// The caller owns the process. A failed start is not reported here but shows up in resultOf().
std::unique_ptr<QProcess> MailsheetSandbox::start(const QStringList& arguments,
                                                  const QProcessEnvironment& environment) const
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(root_.path());
    process->start(program(), arguments);
    process->waitForStarted();
    return process;
}

RunResult MailsheetSandbox::resultOf(QProcess& process)
{
    RunResult result;
    // A process that never started is also not running and has a normal exit status by default, so
    // only the error tells it apart.
    result.finished = process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit &&
                      process.error() != QProcess::FailedToStart;
    result.exitCode = process.exitCode();
    // Reading empties the buffer: a second call for the same process would find no text.
    result.standardErrorBytes = process.readAllStandardError();
    result.standardError = QString::fromLocal8Bit(result.standardErrorBytes);
    return result;
}

// QProcess takes its arguments as QString, which cannot carry arbitrary bytes, so this launches
// with fork and execve.
RunResult MailsheetSandbox::runWithBytes(const std::vector<std::string>& arguments,
                                         const QProcessEnvironment& environment) const
{
    // Everything the child needs is made before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<std::string> strings{QFile::encodeName(program()).toStdString()};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    // Counts the program's path too: with three arguments, strings 0 to 3 go to argv and the rest
    // to envp.
    const std::size_t argumentCount = strings.size();
    for (const QString& entry : environment.toStringList())
        strings.push_back(QFile::encodeName(entry).toStdString());
    std::vector<char*> argv;
    std::vector<char*> envp;
    // Pointers are taken only after the last push_back, since a growing vector would move the
    // strings and leave them dangling.
    for (std::size_t i = 0; i < strings.size(); ++i)
        (i < argumentCount ? argv : envp).push_back(strings[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const QByteArray folder = QFile::encodeName(root_.path());

    int errorPipe[2];
    // Close-on-exec drops both pipe ends in the new program; the copy that dup2 puts on descriptor
    // 2 lacks the flag and stays open.
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("cannot fork");
    if (child == 0) {
        const int nothing = ::open("/dev/null", O_RDWR);
        if (nothing < 0 || ::dup2(nothing, 0) < 0 || ::dup2(nothing, 1) < 0 || ::dup2(errorPipe[1], 2) < 0 ||
            ::chdir(folder.constData()) != 0)
            ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(errorPipe[1]);

    RunResult result;
    // Set at end of file, which comes once no process holds the write end; the parent has closed
    // its own copy for that reason.
    bool ended = false;
    for (const QDeadlineTimer deadline(kRunTimeoutMs); !deadline.hasExpired();) {
        pollfd wait{errorPipe[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check.
        if (::poll(&wait, 1, int(deadline.remainingTime())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(errorPipe[0], buffer, sizeof buffer);
        if (n > 0) {
            result.standardErrorBytes.append(buffer, n);
        } else if (n == 0) {
            ended = true;
            break;
        }
    }
    ::close(errorPipe[0]);
    if (!ended)
        ::kill(child, SIGKILL);
    // Reaps the child in every case, and waits for its exit if the pipe closed first.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Status 127 marks a child that failed before or at execve, so it counts as not finished.
    // Death by a signal gives exit code -1.
    result.finished = ended && WIFEXITED(status) && WEXITSTATUS(status) != 127;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.standardError = QString::fromLocal8Bit(result.standardErrorBytes);
    return result;
}

QProcessEnvironment printingTo(QProcessEnvironment environment, const std::string& destination)
{
    // CUPS prefers LPDEST to PRINTER, so a leftover value would win over the destination.
    environment.remove(QStringLiteral("LPDEST"));
    environment.insert(QStringLiteral("PRINTER"), QString::fromStdString(destination));
    return environment;
}

QStringList jobArguments(const MailsheetSandbox& sandbox, QChar separator)
{
    // The separator is joined to its option: a comma gives "/FieldSeparator,".
    return {sandbox.jobPath(), QStringLiteral("/FieldSeparator") + separator, QStringLiteral("/TextQualifier@")};
}

} // namespace mailsheet::e2e

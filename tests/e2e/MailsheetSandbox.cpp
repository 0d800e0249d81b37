#include "e2e/MailsheetSandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <stdexcept>

namespace mailsheet::e2e {
namespace {

// A print to the PDF queue takes a few seconds; this only bounds a hang.
constexpr int kRunTimeoutMs = 120'000;

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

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
    if (!QFile::copy(QStringLiteral(MAILSHEET_PROGRAM), program()))
        throw std::runtime_error("cannot copy " MAILSHEET_PROGRAM);
    // Qt's runtime folder: without one Qt warns on standard error.
    QDir(root_.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(root_.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString MailsheetSandbox::folder() const { return root_.filePath(QStringLiteral("app")); }
QString MailsheetSandbox::program() const { return path(QStringLiteral("mailsheet")); }
QString MailsheetSandbox::jobPath() const { return outside(QStringLiteral("jobs/statement.job")); }
QString MailsheetSandbox::path(const QString& relative) const { return QDir(folder()).filePath(relative); }
QString MailsheetSandbox::outside(const QString& relative) const { return root_.filePath(relative); }

void MailsheetSandbox::writeJob(const std::string& bytes) const
{
    writeBytes(jobPath(), QByteArray::fromStdString(bytes));
}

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
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw std::runtime_error("cannot write mailsheet.ini");
}

QProcessEnvironment MailsheetSandbox::base() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath(QStringLiteral("runtime")));
    return environment;
}

QProcessEnvironment MailsheetSandbox::headless() const
{
    QProcessEnvironment environment = base();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

QProcessEnvironment MailsheetSandbox::onDisplay(const QString& display) const
{
    QProcessEnvironment environment = base();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

RunResult MailsheetSandbox::run(const QStringList& arguments, const QProcessEnvironment& environment,
                                const QString& programPath) const
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(root_.path());
    process.start(programPath.isEmpty() ? program() : programPath, arguments);
    if (!process.waitForFinished(kRunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    return resultOf(process);
}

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
    result.finished = process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit &&
                      process.error() != QProcess::FailedToStart;
    result.exitCode = process.exitCode();
    result.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

} // namespace mailsheet::e2e

// mailsheet --help and --version: answered only as the sole argument when no
// file of that name exists; any other time the argument is the job.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <string>

namespace {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A guard against a hung child, not a speed requirement.
constexpr int kProcessLimitMs = 120000;

ProcessResult runMailsheet(const QString& folder, const QStringList& arguments, const QString& platform)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(MAILSHEET_PROGRAM), arguments);
    if (!process.waitForFinished(kProcessLimitMs)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "mailsheet did not finish";
        return {};
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "mailsheet crashed";
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// What a folder holds: each entry's name with its bytes (folders: "/").
std::map<QString, QByteArray> snapshot(const QDir& dir)
{
    std::map<QString, QByteArray> entries;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        QFile file(entry.filePath());
        entries[entry.fileName()] = entry.isDir() ? QByteArray("/")
                                                  : (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return entries;
}

struct Answered {
    const char* name;
    const char* argument;
    std::function<void(const std::string& out)> check;
};

void PrintTo(const Answered& answered, std::ostream* os) { *os << answered.name; }

class MailsheetAnswers : public testing::TestWithParam<Answered> {};

TEST_P(MailsheetAnswers, OnStandardOutputWithoutStartingQt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A platform that does not exist: had the program started its
    // application object, Qt would abort on it.
    const ProcessResult run = runMailsheet(folder.path(), {QString::fromLatin1(GetParam().argument)},
                                 QStringLiteral("no-such-platform"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    GetParam().check(run.out);
    EXPECT_TRUE(snapshot(QDir(folder.path())).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Options, MailsheetAnswers,
    testing::Values(Answered{"Version", "--version",
                             [](const std::string& out) { EXPECT_EQ(out, "mailsheet " MAILSHEET_VERSION "\n"); }},
                    Answered{"Help", "--help",
                             [](const std::string& out) {
                                 EXPECT_EQ(out.rfind("usage: mailsheet JOB SEPARATOR-ARG QUALIFIER-ARG\n", 0), 0u)
                                     << out;
                                 EXPECT_NE(out.find("mailsheet(1)"), std::string::npos) << out;
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

// A balance record of 41 fields: a job the program reads and refuses before
// anything is printed, with a message only the job's content can cause.
const QByteArray kRefusedJob = [] {
    QByteArray record = "\"2\"";
    for (int i = 1; i < 41; ++i)
        record += ",\"x\"";
    return QByteArray("\r\n0\r\n20260101\r\n20261130\r\n") + record + "\r\n";
}();

struct TakenAsJob {
    const char* name;
    QStringList arguments;
    std::function<void(const QDir&)> prepare; // what is in the working folder
    std::string expectedError;
};

void PrintTo(const TakenAsJob& taken, std::ostream* os) { *os << taken.name; }

class MailsheetTakesAsJob : public testing::TestWithParam<TakenAsJob> {};

TEST_P(MailsheetTakesAsJob, AndKeepsItOnError)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    GetParam().prepare(dir);
    const std::map<QString, QByteArray> before = snapshot(dir);
    const ProcessResult run = runMailsheet(folder.path(), GetParam().arguments, QStringLiteral("offscreen"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.find("usage:"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(MAILSHEET_VERSION), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(GetParam().expectedError), std::string::npos) << run.err;
    // The job file is kept on an error, whatever its name, and nothing is added.
    EXPECT_EQ(snapshot(dir), before);
}

void writeJob(const QDir& dir, const QString& name)
{
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(kRefusedJob), kRefusedJob.size());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, MailsheetTakesAsJob,
    testing::Values(
        TakenAsJob{"JobFileNamedHelp", {QStringLiteral("--help")},
                   [](const QDir& dir) { writeJob(dir, QStringLiteral("--help")); },
                   "mdtTemp2: Field 'c_col41' not found."},
        TakenAsJob{"JobFileNamedVersion", {QStringLiteral("--version")},
                   [](const QDir& dir) { writeJob(dir, QStringLiteral("--version")); },
                   "mdtTemp2: Field 'c_col41' not found."},
        TakenAsJob{"FolderNamedVersion", {QStringLiteral("--version")},
                   [](const QDir& dir) { ASSERT_TRUE(dir.mkdir(QStringLiteral("--version"))); },
                   "Cannot open file --version."},
        TakenAsJob{"HelpWithMoreArguments", {QStringLiteral("--help"), QStringLiteral("/FieldSeparator,")},
                   [](const QDir&) {}, "Cannot open file --help."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

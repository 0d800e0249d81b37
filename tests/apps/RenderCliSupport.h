#pragma once

// Running mailsheet-render as a user runs it: jobs written to a temporary
// folder, the program started as a process, what it wrote read back with the
// poppler tools.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

// Failure messages show a path as text rather than as a list of UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace mailsheet::rendercli {

extern const QString kProgram;

struct ProcessResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// A guard against a hung child, not a speed requirement.
constexpr int kProcessLimitMs = 120000;

// A run of a program on Qt's offscreen platform, its output read as UTF-8.
ProcessResult runProcess(const QString& program, const QStringList& args);

// A run with arguments and environment as bytes: QProcess passes arguments
// through Unicode, which a file name of other bytes does not survive.
// setEnv: NAME=VALUE entries added to the environment; input: a file for its
// standard input (default: an empty input); folder: where it starts;
// watch: called with the program's process id every few milliseconds while
// it runs, and free to signal it (a run ended by a signal then has exit code
// -1 and the signal's number in `signal`).
struct RawRun {
    int exitCode = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

RawRun runBytes(std::vector<std::string> args, const std::vector<std::string>& setEnv = {},
                const std::string& input = {}, const std::string& folder = {},
                const std::function<void(pid_t)>& watch = {});

// The process ids of a process's children (those of its main thread); with
// a name, only those of that process name.
std::vector<pid_t> childrenOf(pid_t pid, const std::string& named = {});

std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);
QByteArray fileBytes(const QString& path);
// The names (bytes) of the files in a folder and below it, sorted.
std::vector<std::string> namesIn(const std::string& folder);
// The lines of a program's standard error that name a path in folder: its
// own messages, as opposed to any diagnostics of the platform libraries.
QStringList messagesAbout(const QString& err, const QString& folder);
// The non-empty lines of a text.
std::vector<std::string> lines(const std::string& text);

// ---- jobs ----------------------------------------------------------------------------

// How a job encloses and joins its fields. Every field has one byte on each
// side, normally the qualifier; the reader drops those bytes by position.
struct Format {
    char separator = ',';
    char enclosure = '"';
};

std::string line(const std::vector<QString>& fields, const Format& format);
// A record of n fields of the given type with some fields (1-based) set.
std::string record(char type, int n, const std::vector<std::pair<int, QString>>& values, const Format& format);

inline const QString kCustomer = QStringLiteral("王小明");
// Double quotes inside a value: the double-quote qualifier removes them.
inline const QString kAddress = QStringLiteral("上海市浦东新区\"世纪大道\"100号");
inline const QString kAddressWithoutQuotes = QStringLiteral("上海市浦东新区世纪大道100号");
inline const QString kFundName = QStringLiteral("明远消费行业股票");
inline const QString kTradeFund = QStringLiteral("明远成长混合");
inline const QStringList kTableTitles = {QStringLiteral("对账期内余额表"), QStringLiteral("对账期内交易流水表")};

// A statement job in code page 936 with CR LF line ends: a header record,
// `balances` balance records and one transaction record.
std::string statementJob(int balances, const Format& format = {});
// A job whose balance record has 41 fields, one more than the table has.
std::string jobWithFortyOneFields();
// A small bitmap as a BMP file's bytes.
std::string bitmapBytes();

// ---- PDF read-back -----------------------------------------------------------------------

struct PdfFacts {
    int pages = 0;
    bool a4 = false;
    QString text; // without white space, so line breaks cannot split a match
};

PdfFacts readPdf(const QString& path);
// Checks a rendered statement: A4, its page count, and the job's values.
void expectStatementPdf(const QString& path, int pages, const QString& address = kAddressWithoutQuotes);

// ---- fixture -----------------------------------------------------------------------------

class RenderCli : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& name) const { return dir.filePath(name); }
    // The temporary folder as bytes, for names that are not UTF-8.
    std::string root() const { return QFile::encodeName(dir.path()).toStdString(); }

    QString writeJob(const QString& name, const std::string& bytes)
    {
        QDir().mkpath(QFileInfo(path(name)).path());
        writeRawJob(QFile::encodeName(path(name)).toStdString(), bytes);
        return path(name);
    }

    std::string writeRawJob(const std::string& jobPath, const std::string& bytes)
    {
        writeBytes(jobPath, bytes);
        jobs.push_back({jobPath, bytes});
        return jobPath;
    }

    // Every job written stays where it was, byte for byte.
    void expectJobsKept() const
    {
        for (const auto& [jobPath, bytes] : jobs) {
            ASSERT_EQ(::access(jobPath.c_str(), F_OK), 0) << jobPath << " was removed";
            EXPECT_TRUE(readBytes(jobPath) == bytes) << jobPath << " was changed";
        }
    }

    // The names in the temporary folder and below it, sorted.
    QStringList contents() const
    {
        QStringList names;
        const QDir root(dir.path());
        for (const QFileInfo& info : root.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (info.isDir()) {
                const QDir sub(info.filePath());
                for (const QString& name : sub.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
                    names << info.fileName() + u'/' + name;
            } else {
                names << info.fileName();
            }
        }
        names.sort();
        return names;
    }

    ProcessResult render(const QStringList& args) { return runProcess(kProgram, args); }

    QTemporaryDir dir;
    std::vector<std::pair<std::string, std::string>> jobs; // path (bytes), content
};

} // namespace mailsheet::rendercli

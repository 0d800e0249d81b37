// What Qt must not take from a job: its command line (Qt's own options such
// as -platform are job arguments like any other), and the job itself when
// its display cannot be opened or shows nothing (a print job prints, a
// preview job fails with its message, nothing waits for a box nobody sees,
// a platform the caller chose that cannot start fails the job).

#include "support/CupsPdfPrinter.h"
#include "e2e/JobChecks.h"
#include "e2e/MailsheetSandbox.h"
#include "e2e/StatementJobFile.h"
#include "support/TestData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace mailsheet::e2e {
namespace {

const QString kJob = QStringLiteral("JOB");
const QString kPluginFolder = QStringLiteral("PLUGINS");
const QStringList kOtherArguments{QStringLiteral("/FieldSeparator,"), QStringLiteral("/TextQualifier@")};

struct OptionCase {
    const char* name;
    QStringList arguments; // "JOB": the job file, "PLUGINS": a folder of platform plugins
    const char* message;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

const OptionCase kOptionCases[] = {
    {"PlatformPluginPath",
     {QStringLiteral("-platformpluginpath"), kPluginFolder, QStringLiteral("-platform"), QStringLiteral("offscreen"), kJob},
     "Cannot open file -platformpluginpath."},
    // A platform that shows nothing: a box there would wait for ever.
    {"PlatformMinimal", {QStringLiteral("-platform"), QStringLiteral("minimal"), kJob}, "Cannot open file -platform."},
    {"Reverse", {QStringLiteral("-reverse"), kJob}, "Cannot open file -reverse."},
    {"Style", {QStringLiteral("-style"), QStringLiteral("fusion"), kJob}, "Cannot open file -style."},
};

class E2eQtOptionTest : public ::testing::TestWithParam<OptionCase> {
protected:
    MailsheetSandbox sandbox;
};

// Argument 1 is the job path whatever it looks like; the job named later on
// the line is not the job and stays as it is.
TEST_P(E2eQtOptionTest, IsTheJobPath)
{
    const OptionCase& c = GetParam();
    const std::string written = StatementJobFile().bytes();
    sandbox.writeJob(written);
    const QString plugins = sandbox.outside(QStringLiteral("plugins"));
    QDir().mkpath(plugins);
    QStringList arguments = c.arguments + kOtherArguments;
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^JOB$")), sandbox.jobPath());
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^PLUGINS$")), plugins);
    QProcessEnvironment environment = sandbox.headless();
    // Qt then lists every folder it looks for plugins in.
    environment.insert(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));

    const RunResult run = sandbox.run(arguments, environment);

    EXPECT_TRUE(failedJob(run, sandbox, written));
    // Qt's plugin notices may come after it.
    EXPECT_TRUE(run.standardError.split(QLatin1Char('\n')).contains(QString::fromUtf8(c.message)))
        << "standard error: [" << run.standardError.toStdString() << "]";
    EXPECT_FALSE(run.standardError.contains(plugins)) << "Qt looked for plugins in the folder given on the command line";
}

INSTANTIATE_TEST_SUITE_P(Arguments, E2eQtOptionTest, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A display number no X server serves: no socket, no lock file.
QString freeDisplay()
{
    for (int number = 77;; ++number) {
        const QString n = QString::number(number);
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + n) && !QFileInfo::exists(QStringLiteral("/tmp/.X") + n + QStringLiteral("-lock")))
            return QLatin1Char(':') + n;
    }
}

// A display named in the environment that cannot be opened; the caller chose
// no platform.
struct DisplayCase {
    const char* name;
    const char* variable;
    std::function<QString()> value;
    const char* reason; // "VALUE" stands for the variable's value
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

const DisplayCase kDisplayCases[] = {
    {"UnreachableX11Display", "DISPLAY", freeDisplay, "cannot open display VALUE"},
    {"UnreachableWaylandDisplay", "WAYLAND_DISPLAY", [] { return QStringLiteral("mailsheet-no-such-display"); },
     "cannot open Wayland display VALUE"},
};

class E2eUnusableDisplayTest : public ::testing::TestWithParam<DisplayCase> {
protected:
    void SetUp() override
    {
        const DisplayCase& c = GetParam();
        value = c.value();
        environment = sandbox.headless();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QString::fromLatin1(c.variable), value);
        job.customerName = QStringLiteral("张三丰") + uniqueTag();
    }

    RunResult runJob(const char* mode)
    {
        job.mode = QString::fromLatin1(mode);
        written = job.bytes();
        sandbox.writeJob(written);
        return sandbox.run({sandbox.jobPath(), kOtherArguments[0], kOtherArguments[1]}, environment);
    }

    MailsheetSandbox sandbox;
    QProcessEnvironment environment;
    QString value;
    StatementJobFile job;
    std::string written;
};

TEST_P(E2eUnusableDisplayTest, PrintJobPrints)
{
    const QString notReady = CupsPdfPrinter::notReady();
    ASSERT_TRUE(notReady.isEmpty()) << notReady.toStdString();
    const auto before = CupsPdfPrinter::pdfs();

    const RunResult run = runJob("0");

    EXPECT_TRUE(finishedJob(run, sandbox));
    EXPECT_FALSE(CupsPdfPrinter::waitForPdfWith(before, job.customerName).isEmpty()) << "nothing was printed";
    // Falling back from the display is expected, not news for the log.
    EXPECT_EQ(run.standardError.toStdString(), "");
}

TEST_P(E2eUnusableDisplayTest, PreviewJobFailsWithItsMessage)
{
    const RunResult run = runJob("1");

    EXPECT_TRUE(failedJob(run, sandbox, written));
    const QString reason = QString::fromLatin1(GetParam().reason).replace(QStringLiteral("VALUE"), value);
    EXPECT_EQ(run.standardError.toStdString(), "Print preview needs a display: " + reason.toStdString() + ".\n");
}

INSTANTIATE_TEST_SUITE_P(Displays, E2eUnusableDisplayTest, ::testing::ValuesIn(kDisplayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A platform the caller chose that shows no windows: a failure goes to
// standard error only, with no box to wait on.
TEST(E2eWindowlessPlatformTest, FailureShowsNoBox)
{
    const MailsheetSandbox sandbox;
    sandbox.writeFile(QStringLiteral("pic/JJJYDZD.bmp"), "BM but text, no bitmap");
    const std::string written = StatementJobFile().bytes();
    sandbox.writeJob(written);
    QProcessEnvironment environment = sandbox.headless();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));

    const RunResult run = sandbox.run({sandbox.jobPath(), kOtherArguments[0], kOtherArguments[1]}, environment);

    EXPECT_TRUE(failedJob(run, sandbox, written));
    EXPECT_EQ(run.message().toStdString(), "Bitmap image is not valid.");
}

// A platform the caller chose that cannot start, on a display no server
// serves: the job fails as any other, never by Qt's abort.
TEST(E2eDeadDisplayTest, FailsTheJob)
{
    const MailsheetSandbox sandbox;
    const QString display = freeDisplay();
    QProcessEnvironment environment = sandbox.headless();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    for (const char* mode : {"0", "1"}) {
        StatementJobFile job;
        job.mode = QString::fromLatin1(mode);
        const std::string written = job.bytes();
        sandbox.writeJob(written);

        const RunResult run = sandbox.run({sandbox.jobPath(), kOtherArguments[0], kOtherArguments[1]}, environment);

        EXPECT_TRUE(failedJob(run, sandbox, written)) << "line 1: " << mode;
        EXPECT_EQ(run.message().toStdString(), "Cannot start the platform xcb: cannot open display " +
                                                   display.toStdString() + ".")
            << "standard error: [" << run.standardError.toStdString() << "]";
    }
}

} // namespace
} // namespace mailsheet::e2e

/*
 * Sets up and removes print queues by running the CUPS command line tools, and reads job ids out
 * of what lpstat prints. The constructor does not throw: the first tool that fails leaves its
 * message in failure_, which a test must look at before it uses the queue. Everything later finds
 * the queue by name_ alone.
 */
#include "support/TestQueue.h"

#include "support/Tool.h"
#include "support/TestCups.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <unistd.h>

namespace mailsheet::print_test {
namespace {

using e2e::runTool;
using e2e::ToolResult;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string describe(const QString& program, const ToolResult& result)
{
    return program.toStdString() + " failed (exit " + std::to_string(result.exitCode) +
           "): " + result.errorText.trimmed().toStdString();
}

} // namespace

std::string jobName(const std::string& queue, int job)
{
    return queue + "-" + std::to_string(job);
}

// The process id keeps programs apart, not objects: two queues with the same role in one process
// would share a name, and lpadmin would change the first instead of adding a second.
TestQueue::TestQueue(const std::string& role, const Setup& setup)
    : name_("Mailsheet" + role + "TEST" + std::to_string(::getpid()))
{
    const QString device = setup.deviceUri.empty() ? test_cups::deviceUri() : q(setup.deviceUri);
    QStringList arguments = {QStringLiteral("-p"), q(name_), QStringLiteral("-v"), device, QStringLiteral("-P"),
                             test_cups::ppd()};
    if (!setup.errorPolicy.empty())
        arguments << QStringLiteral("-o") << q("printer-error-policy=" + setup.errorPolicy);
    for (const std::string& setting : setup.defaults)
        arguments << QStringLiteral("-o") << q(setting);
    const ToolResult added = runTool(QStringLiteral("lpadmin"), arguments);
    if (!added.ok()) {
        failure_ = describe(QStringLiteral("lpadmin"), added);
        return;
    }
    // Accepting but disabled: jobs are taken and wait in the queue.
    const ToolResult accepted = runTool(QStringLiteral("cupsaccept"), {q(name_)});
    const QString switchTool = setup.enabled ? QStringLiteral("cupsenable") : QStringLiteral("cupsdisable");
    // Both tools run before either result is looked at; if both fail, the message is that of
    // cupsaccept.
    const ToolResult switched = runTool(switchTool, {q(name_)});
    if (!accepted.ok())
        failure_ = describe(QStringLiteral("cupsaccept"), accepted);
    else if (!switched.ok())
        failure_ = describe(switchTool, switched);
}

// This also runs after a failed setup, when there may be no queue to remove; the result is
// ignored, since a destructor has nobody to report it to.
TestQueue::~TestQueue()
{
    // Removing the queue cancels whatever jobs it still holds.
    runTool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), q(name_)});
}

bool TestQueue::enable() const
{
    return runTool(QStringLiteral("cupsenable"), {q(name_)}).ok();
}

std::vector<int> jobsOf(const std::string& queue, const char* which)
{
    const ToolResult listed =
        runTool(QStringLiteral("lpstat"), {QStringLiteral("-W"), QLatin1String(which), QStringLiteral("-o"), q(queue)});
    std::vector<int> ids;
    const QString prefix = q(queue) + QLatin1Char('-');
    for (const QString& line : QString::fromLocal8Bit(listed.output).split(QLatin1Char('\n'))) {
        const QString first = line.section(QLatin1Char(' '), 0, 0);
        bool number = false;
        // For queue "Q" a line starting with "Q-12 " has the first field "Q-12", which leaves "12"
        // and gives id 12. A job of a queue called "Q-1" would leave "1-5", which toInt refuses,
        // so it is not taken for one of this queue. Empty lines fail the prefix test.
        const int id = first.startsWith(prefix) ? first.mid(prefix.size()).toInt(&number) : 0;
        if (number)
            ids.push_back(id);
    }
    return ids;
}

std::vector<int> TestQueue::activeJobs() const
{
    return jobsOf(name_, "not-completed");
}

std::vector<int> TestQueue::endedJobs() const
{
    return jobsOf(name_, "completed");
}

bool TestQueue::inHistory(int job) const
{
    const std::vector<int> done = endedJobs();
    return std::find(done.begin(), done.end(), job) != done.end();
}

} // namespace mailsheet::print_test

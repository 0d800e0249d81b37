/*
 * Sets up a CUPS queue for one test with the command-line tools and removes it with the object.
 * The constructor finds a PPD, adds the queue, then makes it accept jobs and switches it on or
 * off. It does not throw: a step that fails leaves its message in failure_, which the caller has
 * to check before using the queue. The job queries read lpstat's listing, so they show the
 * scheduler's view.
 */
#include "print/TestQueue.h"

#include "e2e/Tool.h"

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

// The cups-pdf PPD, found the way scripts/cups-test-printer.sh finds it.
QString cupsPdfPpd()
{
    const ToolResult models = runTool(QStringLiteral("lpinfo"), {QStringLiteral("-m")});
    const QStringList lines = QString::fromLocal8Bit(models.output).split(QLatin1Char('\n'));
    // The whole list is searched for this PPD before the looser match below gets a turn; in a
    // single loop an earlier line with just "cups-pdf" would win. The first field of the line is
    // the model name that lpadmin -m takes.
    for (const QString& line : lines)
        if (line.contains(QLatin1String("CUPS-PDF_opt.ppd")))
            return line.section(QLatin1Char(' '), 0, 0);
    for (const QString& line : lines)
        if (line.contains(QLatin1String("cups-pdf"), Qt::CaseInsensitive))
            return line.section(QLatin1Char(' '), 0, 0);
    return {};
}

} // namespace

// The form that the `cancel` command takes and lpstat prints: queue "Office" and job 12 give
// "Office-12".
std::string jobName(const std::string& queue, int job)
{
    return queue + "-" + std::to_string(job);
}

// The process id keeps test programs that run side by side out of each other's queues. Two objects
// with the same role in one process share a name, so the first must be gone before the second is
// made.
TestQueue::TestQueue(const std::string& role, const Setup& setup)
    : name_("Mailsheet" + role + "TEST" + std::to_string(::getpid()))
{
    const QString ppd = cupsPdfPpd();
    if (ppd.isEmpty()) {
        failure_ = "no cups-pdf PPD among 'lpinfo -m' (run scripts/cups-test-printer.sh first)";
        return;
    }
    QStringList arguments = {
        QStringLiteral("-p"), q(name_), QStringLiteral("-v"), q(setup.deviceUri),
        QStringLiteral("-m"), ppd,      QStringLiteral("-o"), QStringLiteral("pdftops-renderer-default=pdftocairo")};
    // Without a policy of its own the queue gets the scheduler's default.
    if (!setup.errorPolicy.empty())
        arguments << QStringLiteral("-o") << q("printer-error-policy=" + setup.errorPolicy);
    const ToolResult added = runTool(QStringLiteral("lpadmin"), arguments);
    if (!added.ok()) {
        failure_ = describe(QStringLiteral("lpadmin"), added);
        return;
    }
    // Accepting but disabled: jobs are taken and wait in the queue.
    const ToolResult accepted = runTool(QStringLiteral("cupsaccept"), {q(name_)});
    const QString switchTool = setup.enabled ? QStringLiteral("cupsenable") : QStringLiteral("cupsdisable");
    const ToolResult switched = runTool(switchTool, {q(name_)});
    if (!accepted.ok())
        failure_ = describe(QStringLiteral("cupsaccept"), accepted);
    else if (!switched.ok())
        failure_ = describe(switchTool, switched);
}

// Also runs after a constructor that stopped early, when there may be no queue to remove; the
// result is therefore not looked at.
TestQueue::~TestQueue()
{
    // Removing the queue cancels whatever jobs it still holds.
    runTool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), q(name_)});
}

bool TestQueue::enable() const
{
    return runTool(QStringLiteral("cupsenable"), {q(name_)}).ok();
}

std::vector<int> TestQueue::jobs(const char* which) const
{
    const ToolResult listed =
        runTool(QStringLiteral("lpstat"), {QStringLiteral("-W"), QLatin1String(which), QStringLiteral("-o"), q(name_)});
    std::vector<int> ids;
    const QString prefix = q(name_) + QLatin1Char('-');
    for (const QString& line : QString::fromLocal8Bit(listed.output).split(QLatin1Char('\n'))) {
        const QString first = line.section(QLatin1Char(' '), 0, 0);
        bool number = false;
        // Takes the id from the first field: in queue "Office", "Office-12" leaves "12" and gives
        // 12. Lines without the prefix, the empty last one among them, leave `number` false and
        // are skipped.
        const int id = first.startsWith(prefix) ? first.mid(prefix.size()).toInt(&number) : 0;
        if (number)
            ids.push_back(id);
    }
    return ids;
}

std::vector<int> TestQueue::activeJobs() const
{
    return jobs("not-completed");
}

bool TestQueue::inHistory(int job) const
{
    // lpstat lists finished jobs only under "completed", so a job that still waits is not found
    // here; activeJobs() covers those.
    const std::vector<int> done = jobs("completed");
    return std::find(done.begin(), done.end(), job) != done.end();
}

} // namespace mailsheet::print_test

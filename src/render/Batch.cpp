/*
 * Runs a set of statement jobs as one batch and sums the result up as an exit status. renderBatch
 * first settles what the jobs share, such as the output folder, fonts, settings and protection,
 * and a failure in those returns 1 before a job starts. It then moves that state into one
 * JobRenderer, whose setUp and run are called through runJobs. The outcome callback prints,
 * collects manifest records and notes written folders; a failed job sets the status to 1 while the
 * batch goes on. Flushing folders and finishing the manifest come last.
 */
#include "render/Batch.h"

#include "pdf/PdfWriter.h"
#include "render/JobHandOver.h"
#include "render/JobList.h"
#include "render/JobRenderer.h"
#include "render/Manifest.h"
#include "render/ProgressBar.h"
#include "text/Error.h"

#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include <unistd.h>

namespace mailsheet::render {
namespace {

int workerCount(const Options& o, const Plan& plan)
{
    // Table dumps go to standard output in job order, and a job from
    // standard input is read here: one at a time.
    if (o.data || plan.list == std::vector<std::string>{"-"})
        return 1;
    if (o.workers > 0)
        return o.workers;
    // hardware_concurrency may return 0 when the number is unknown; one worker runs then.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? int(cores) : 1;
}

StatementSettings loadSettings(const Options& o, const std::string& program)
{
    if (!o.config)
        return StatementSettings::fromIniFile(StatementSettings::findIniFile(qtPath(program)));
    // A settings file named in the options is checked here, so that the error carries its path;
    // the one found by searching is passed on without this check.
    if (!isRegularFile(*o.config) || ::access(o.config->c_str(), R_OK) != 0)
        throw Error("Cannot open file " + *o.config);
    return StatementSettings::fromIniFile(qtPath(*o.config));
}

void reportError(const std::string& message)
{
    std::cerr << "mailsheet-render: " << errorBoxText(message) << std::endl;
}

} // namespace

// Jobs named directly come first, then those of each list in the order given; duplicates stay.
std::vector<std::string> allJobs(const Options& o)
{
    std::vector<std::string> jobs = o.jobs;
    for (const std::string& list : o.jobLists) {
        std::vector<std::string> listed = readJobList(list);
        jobs.insert(jobs.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    }
    return jobs;
}

int renderBatch(const Options& options, Plan plan, char** argv)
{
    if (plan.outIsFolder && !options.out.empty() && !options.data && !makeFolders(options.out)) {
        std::cerr << "mailsheet-render: cannot create folder " << options.out << '\n';
        return 1;
    }
    const std::string program = programFolder();
    StatementSettings settings;
    Protection protection;
    try {
        loadStatementFontsOnce();
        // Decided once, before the workers start: each would warn about the
        // settings again, and which of two jobs gets an output must not
        // depend on which worker comes first.
        settings = loadSettings(options, program);
        protection = Protection::load(options, settings);
    } catch (const std::exception& e) {
        reportError(e.what());
        return 1;
    }
    StatementPicture picture = StatementPicture::load(options, settings, program);
    // The plan is moved from here on: use `jobs`, which refers to the renderer's own copy.
    JobRenderer renderer(options, std::move(plan), std::move(settings), std::move(picture), std::move(protection));
    const Plan& jobs = renderer.plan();

    std::unique_ptr<ManifestLog> manifest;
    // One slot per job, filled by index, so finish gets the records in job order whatever order
    // the outcomes come in.
    std::vector<std::string> records(jobs.size());
    if (jobs.manifest) {
        try {
            std::string runId = newRunId();
            renderer.startManifest(runId);
            // Needs a non-empty options.out and a set shard. "out" and "out/" both give "out/"
            // plus the manifest's name.
            manifest = std::make_unique<ManifestLog>(options.out + (options.out.back() == '/' ? "" : "/")
                                                         + manifestName(*jobs.shard),
                                                     runId);
        } catch (const std::exception& e) {
            reportError(e.what());
            return 1;
        }
    }

    // One written file per folder, to bring each folder's files to the disk
    // once when the batch is done.
    std::map<std::string, std::string> writtenFolders;
    int status = 0;
    const auto fail = [&](const std::string& message) {
        reportError(message);
        status = 1;
    };
    ProgressBar progress(jobs.size(), !options.quiet && jobs.size() > 1);
    runJobs(
        jobs.size(), workerCount(options, jobs), [&] { renderer.setUp(argv); },
        [&](std::size_t k) { return renderer.run(k); },
        [&](std::size_t k, const JobOutcome& outcome) {
            progress.clearLine();
            if (!outcome.warning.empty())
                std::cerr << outcome.warning << std::endl;
            if (!outcome.ok) {
                std::cerr << jobs.job(k) << ": " << outcome.text << std::endl;
                status = 1;
            } else {
                // The first line of a successful outcome counts as a written path:
                // "a/1.pdf\na/2.pdf\n" yields "a/1.pdf". Without a newline the whole text is
                // taken, and emplace keeps the first path for a folder.
                const std::string first = outcome.text.substr(0, outcome.text.find('\n'));
                if (!first.empty())
                    writtenFolders.emplace(folderOf(first), first);
                if (!options.quiet)
                    std::cout << outcome.text << std::flush;
            }
            if (manifest) {
                records[k] = outcome.record;
                if (records[k].empty()) { // the worker died with the job
                    ManifestEntry entry = renderer.entryFor(k);
                    entry.status = outcome.text;
                    records[k] = toJsonLine(entry);
                }
                try {
                    manifest->append(records[k]);
                } catch (const std::exception& e) {
                    fail(e.what());
                    // Dropping the log after a failed append lets the remaining jobs run; later
                    // outcomes skip it and finish is not called, but the status stays 1.
                    manifest.reset();
                }
            }
            progress.advance();
        },
        renderer.windows());
    // Runs even when jobs failed, and a folder that cannot be flushed does not keep the others
    // from their turn.
    for (const auto& [folder, written] : writtenFolders) {
        try {
            pdf::flush(written);
        } catch (const std::exception& e) {
            fail(e.what());
        }
    }
    if (manifest) {
        try {
            manifest->finish(records);
        } catch (const std::exception& e) {
            fail(e.what());
        }
    }
    return status;
}

} // namespace mailsheet::render

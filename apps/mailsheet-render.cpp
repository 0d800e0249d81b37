// mailsheet-render: renders statements to PDF (or PNG pages) without
// printing, for archives, e-mail delivery and checking jobs. Never deletes a
// job file. Large batches split over machines by shards, each keeping a
// manifest of what it rendered.

#include "render/Batch.h"
#include "render/CommandLine.h"
#include "render/JobHandOver.h"
#include "render/JobList.h"
#include "render/MergeManifests.h"
#include "render/Plan.h"

#include <cstdlib>
#include <iostream>

using namespace mailsheet;
using namespace mailsheet::render;

namespace {

int usageError(const std::string& message)
{
    std::cerr << "mailsheet-render: " << message << "\n\n" << kUsage;
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::vector<std::string> jobs;
    try {
        options = parseCommandLine(argc, argv);
        if (options.help) {
            std::cout << kUsage;
            return 0;
        }
        if (options.version) {
            std::cout << "mailsheet-render " MAILSHEET_VERSION "\n";
            return 0;
        }
        jobs = allJobs(options);
        if (options.mergeFolder)
            return mergeManifests(*options.mergeFolder, sortedUnique(jobs), options.shards, options.verify, std::cout,
                                  std::cerr);
    } catch (const UsageError& e) {
        return usageError(e.message);
    } catch (const std::exception& e) {
        std::cerr << "mailsheet-render: " << errorBoxText(e.what()) << std::endl;
        return 1;
    }

    Plan plan;
    try {
        std::optional<Shard> shard = options.shard;
        // A job from standard input is one job, never a part of a list.
        if (!shard && options.jobs != std::vector<std::string>{"-"})
            shard = shardFromEnvironment([](const char* name) { return std::getenv(name); }, options.shards);
        plan = makePlan(options, std::move(jobs), shard);
    } catch (const UsageError& e) {
        return usageError(e.message);
    }
    return renderBatch(options, std::move(plan), argv);
}

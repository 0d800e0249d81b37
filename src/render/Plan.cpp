/*
 * Settles which jobs a run does and where their output goes. makePlan() has to come first:
 * outputPath() depends on its outIsFolder, and refusedForSharedOutput() takes the target of each
 * listed job from outputPath().
 */
#include "render/Plan.h"

#include "render/JobList.h"
#include "render/Paths.h"

#include <map>

namespace mailsheet::render {

std::string outputPath(const Options& o, const Plan& plan, const std::string& job)
{
    const std::string name = stem(job) + (o.png ? "" : ".pdf");
    // With "-o out" as a folder, "in/a.txt" goes to "out/a.pdf"; without -o it becomes "in/a.pdf",
    // beside the job.
    if (plan.outIsFolder)
        return o.out.empty() ? folderOf(job) + name : o.out + (o.out.back() == '/' ? "" : "/") + name;
    if (!o.out.empty())
        return o.out;
    return job == "-" ? "-" : folderOf(job) + name;
}

Plan makePlan(const Options& o, std::vector<std::string> jobs, std::optional<Shard> shard)
{
    Plan plan;
    plan.shard = shard;
    plan.manifest = !o.png && !o.data && (shard || !o.jobLists.empty() || o.skipExisting || o.manifest);
    // This also sends a manifest run without a shard through the sorted, de-duplicated branch
    // below.
    if (plan.manifest && !plan.shard)
        plan.shard = Shard{0, 1};
    if (plan.shard) {
        plan.list = sortedUnique(std::move(jobs));
        plan.positions = shardPositions(plan.list.size(), *plan.shard);
    } else {
        plan.list = std::move(jobs);
        for (std::size_t i = 0; i < plan.list.size(); ++i)
            plan.positions.push_back(i);
    }
    if (plan.manifest && (o.out.empty() || o.out == "-"))
        throw UsageError{"--jobs-from, --shard, --skip-existing and --manifest need -o FOLDER for the manifest"};
    // Without a shard the list still holds its duplicates, so the same job given twice is refused
    // here too.
    if (o.out == "-" && plan.list.size() > 1)
        throw UsageError{"-o - writes one PDF: give one job"};
    plan.outIsFolder = plan.manifest || plan.list.size() > 1
                       || (!o.out.empty() && o.out != "-" && (o.out.back() == '/' || isFolder(o.out)));
    return plan;
}

std::vector<std::optional<std::string>> refusedForSharedOutput(const Options& o, const Plan& plan)
{
    std::vector<std::optional<std::string>> refused(plan.list.size());
    if (o.data)
        return refused;
    std::map<FileIdentity, std::size_t> firstWriter;
    for (std::size_t i = 0; i < plan.list.size(); ++i) {
        const std::string target = outputPath(o, plan, plan.list[i]);
        const FileIdentity identity = plan.manifest ? FileIdentity{0, 0, target} : identityOf(target);
        // emplace() leaves an existing entry alone, so the first job in list order keeps the
        // output. With "-o out", "x/a.txt" and then "y/a.txt" both want "out/a.pdf", and the
        // second is refused.
        const auto [earlier, isNew] = firstWriter.emplace(identity, i);
        if (!isNew)
            refused[i] = "Output " + target + " is also the output of " + plan.list[earlier->second];
    }
    return refused;
}

} // namespace mailsheet::render

/*
 * Checks the manifests of a sharded run against the full job list and reports what does not add
 * up. It settles the shard count, gathers the entries of that count's manifests by job, then
 * compares them with the list in both directions. Details go to err and one summary line to out;
 * the result is 0 when everything matches, 1 when something does not, and 2 when the shard count
 * is ambiguous.
 */
#include "render/MergeManifests.h"

#include "render/Manifest.h"

#include <map>
#include <set>

namespace mailsheet::render {
int mergeManifests(const std::string& folder, const std::vector<std::string>& list, int shards,
                   std::ostream& out, std::ostream& err)
{
    const std::vector<ManifestFile> found = manifestsIn(folder);
    // Zero means the count is taken from the file names, which works only if they all agree. With
    // no manifests at all it becomes 1, so manifest-0-of-1.jsonl is then reported missing.
    if (shards == 0) {
        std::set<int> counts;
        for (const ManifestFile& file : found)
            counts.insert(file.shard.count);
        if (counts.size() > 1) {
            err << "mailsheet-render: " << folder << " holds the manifests of runs of";
            for (const int count : counts)
                err << ' ' << count;
            err << " shards; give --shards N\n";
            return 2;
        }
        shards = counts.empty() ? 1 : *counts.begin();
    }

    // Where each job is recorded, by manifest.
    std::map<std::string, std::vector<std::pair<std::string, ManifestEntry>>> recorded;
    int manifests = 0;
    bool complete = true;
    std::set<int> present;
    // Manifests of another shard count are left out here, and so are their jobs.
    for (const ManifestFile& file : found)
        if (file.shard.count == shards)
            present.insert(file.shard.index);
    for (int index = 0; index < shards; ++index) {
        const std::string name = manifestName({index, shards});
        if (!present.count(index)) {
            err << "missing manifest: " << name << '\n';
            complete = false;
            continue;
        }
        ++manifests;
        const std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
        // readManifest gives a job at most once per file, so two places for a job mean two
        // different manifests.
        for (auto& [job, entry] : readManifest(path))
            recorded[job].emplace_back(name, std::move(entry));
    }

    // The set drops repeats, so a job listed twice is counted once. Each expected job lands in
    // exactly one of ok, failed, missing or duplicate.
    const std::set<std::string> expected(list.begin(), list.end());
    std::size_t ok = 0, failed = 0, missing = 0, duplicate = 0, unexpected = 0;
    for (const std::string& job : expected) {
        const auto it = recorded.find(job);
        if (it == recorded.end()) {
            err << "missing: " << job << '\n';
            ++missing;
            continue;
        }
        const auto& places = it->second;
        if (places.size() > 1) {
            err << "duplicate: " << job << " in";
            for (const auto& [name, entry] : places)
                err << ' ' << name;
            err << '\n';
            ++duplicate;
            // A duplicate is not counted as ok even if each of its entries is.
            continue;
        }
        const ManifestEntry& entry = places.front().second;
        if (entry.ok()) {
            ++ok;
        } else {
            err << "failed: " << job << ": " << entry.status << '\n';
            ++failed;
        }
    }
    for (const auto& [job, places] : recorded) {
        if (expected.count(job))
            continue;
        err << "unexpected: " << job << " in " << places.front().first << '\n';
        ++unexpected;
    }

    out << expected.size() << " jobs, " << manifests << " of " << shards << " manifests: " << ok << " ok, "
        << failed << " failed, " << missing << " missing, " << duplicate << " duplicate, " << unexpected
        << " unexpected\n";
    // A missing manifest alone gives 1, even if every listed job was found in the others.
    return complete && ok == expected.size() && unexpected == 0 ? 0 : 1;
}

} // namespace mailsheet::render

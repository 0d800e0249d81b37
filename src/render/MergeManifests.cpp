/*
 * Checks a folder's shard manifests against the list of jobs that should have been rendered. It
 * settles the shard count, gathers the entries of each shard's manifest by job, then gives each
 * distinct expected job one outcome, and last looks for recorded jobs that nobody listed. Problems
 * go to err as they are found and one line of totals to out. The result is 0 when all is in order,
 * 1 when something is not, and 2 when the shard count is ambiguous.
 */
#include "render/MergeManifests.h"

#include "render/Manifest.h"

#include <map>
#include <optional>
#include <set>

namespace mailsheet::render {
namespace {

// How a recorded PDF compares with the file in the folder now.
enum class InPlace { Same, Missing, Changed };

// An output "out/a.pdf" is looked for as "a.pdf" in folder. One without a slash is taken whole, as
// npos + 1 wraps to 0.
InPlace compareWithFile(const std::string& folder, const ManifestEntry& entry)
{
    // Beside the manifest, whatever folder the run named it by: the folder
    // may have been moved or collected from other machines since.
    const std::string name = entry.output.substr(entry.output.rfind('/') + 1);
    const std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
    std::uint64_t size = 0;
    const std::optional<std::string> digest = fileSha256(path, &size);
    // No digest also means a file that cannot be read or is not a regular one; these count as
    // missing too.
    if (!digest)
        return InPlace::Missing;
    return *digest == entry.sha256 && size == entry.bytes ? InPlace::Same : InPlace::Changed;
}

} // namespace

int mergeManifests(const std::string& folder, const std::vector<std::string>& list, int shards, bool verify,
                   std::ostream& out, std::ostream& err)
{
    const std::vector<ManifestFile> found = manifestsIn(folder);
    // 0 asks for the count to be taken from the file names. Manifests "0-of-4" and "1-of-2"
    // together leave it open, so nothing is merged. With no manifest at all it becomes 1, and the
    // loop below reports that one as missing.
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
    std::set<std::string> conflicting;
    int manifests = 0;
    bool complete = true;
    std::set<int> present;
    // Manifests of another shard count are passed over when the caller gave the count.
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
        ManifestContents contents = readManifestContents(path);
        // Entries are already one per job within a manifest, so a job with two places here stands
        // in two different manifests; a job rendered again in the same shard is no duplicate.
        for (auto& [job, entry] : contents.entries)
            recorded[job].emplace_back(name, std::move(entry));
        conflicting.merge(contents.conflicts);
    }

    // A job listed twice counts once, and the totals below are of distinct jobs.
    const std::set<std::string> expected(list.begin(), list.end());
    std::size_t ok = 0, failed = 0, missing = 0, duplicate = 0, unexpected = 0;
    std::size_t conflict = 0, missingFile = 0, mismatch = 0;
    for (const std::string& job : expected) {
        const auto it = recorded.find(job);
        if (it == recorded.end()) {
            err << "missing: " << job << '\n';
            ++missing;
            continue;
        }
        const auto& places = it->second;
        // Tested before the status, since with several entries there is no single one to judge;
        // after this, front is the only entry.
        if (places.size() > 1) {
            err << "duplicate: " << job << " in";
            for (const auto& [name, entry] : places)
                err << ' ' << name;
            err << '\n';
            ++duplicate;
            continue;
        }
        const ManifestEntry& entry = places.front().second;
        // The order decides what is told: a failure hides a conflict, and a conflict is told
        // without looking at the file.
        if (!entry.ok()) {
            err << "failed: " << job << ": " << entry.status << '\n';
            ++failed;
        } else if (conflicting.count(job)) {
            err << "conflict: " << job << " (rendered with other settings too)\n";
            ++conflict;
        } else if (!verify) {
            // Here ok rests on the manifest's word alone, which the totals line says.
            ++ok;
        } else {
            switch (compareWithFile(folder, entry)) {
            case InPlace::Same:
                ++ok;
                break;
            case InPlace::Missing:
                err << "missing file: " << job << '\n';
                ++missingFile;
                break;
            case InPlace::Changed:
                err << "mismatch: " << job << '\n';
                ++mismatch;
                break;
            }
        }
    }
    // Any recorded job counts, failed ones too, and only the first manifest holding it is named.
    for (const auto& [job, places] : recorded) {
        if (expected.count(job))
            continue;
        err << "unexpected: " << job << " in " << places.front().first << '\n';
        ++unexpected;
    }

    out << expected.size() << " jobs, " << manifests << " of " << shards << " manifests: " << ok << " ok, "
        << failed << " failed, " << missing << " missing, " << duplicate << " duplicate, " << unexpected
        << " unexpected, " << conflict << " conflict";
    if (verify)
        out << ", " << missingFile << " missing file, " << mismatch << " mismatch\n";
    else
        out << ", files not verified\n";
    // Each expected job raised exactly one counter, so ok equal to their number means no other
    // outcome occurred. Absent manifests and unlisted jobs are not among them and need their own
    // tests.
    return complete && ok == expected.size() && unexpected == 0 ? 0 : 1;
}

} // namespace mailsheet::render

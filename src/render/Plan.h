#pragma once

#include "render/CommandLine.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace mailsheet::render {

// What a run does, settled from the options, the job lists and the
// environment before anything is rendered.
struct Plan {
    // The whole list: as given, or sorted and de-duplicated when the run is
    // sharded or keeps a manifest, so that every shard sees the same list.
    std::vector<std::string> list;
    std::vector<std::size_t> positions; // this run's jobs: their positions in list
    std::optional<Shard> shard;         // set: the jobs of one shard of the list
    bool manifest = false;              // OUT/manifest-I-of-N.jsonl is kept
    bool outIsFolder = false;

    const std::string& job(std::size_t k) const { return list[positions[k]]; }
    std::size_t size() const { return positions.size(); }
};

// Where a job's PDF goes ("-": standard output), or the base of its PNG pages.
std::string outputPath(const Options& o, const Plan& plan, const std::string& job);

// The plan of a run over jobs (as given), one shard of them when shard is
// set. Throws UsageError for a combination the run cannot do.
Plan makePlan(const Options& o, std::vector<std::string> jobs, std::optional<Shard> shard);

// A job whose output an earlier job of the list already writes is refused,
// whatever order the workers finish in; nothing for the others. A sharded
// run decides this over the whole list, the same in every shard: by path,
// as every output is in the one folder and other shards create files in it
// meanwhile.
std::vector<std::optional<std::string>> refusedForSharedOutput(const Options& o, const Plan& plan);

} // namespace mailsheet::render

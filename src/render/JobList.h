#pragma once

#include "render/CommandLine.h"

#include <functional>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace mailsheet::render {

// The longest line a job list may hold: the longest path the system takes.
constexpr std::size_t kMaxJobListLine = 4096;

// The job paths of a list file, one a line ("-": standard input), as bytes;
// a line's ending CR and empty lines are dropped. Throws Error "Cannot open
// file PATH" when the list cannot be read, Error "PATH: line N is longer than
// 4096 bytes" for a longer line (found before the rest is read), and
// UsageError for a line "-": standard input is read once, as the only job.
std::vector<std::string> readJobList(const std::string& path);

// The list a sharded run splits: sorted by the bytes of the paths, each
// path once. Its order depends on nothing but the paths.
std::vector<std::string> sortedUnique(std::vector<std::string> jobs);

// The positions in a list of listSize jobs that one shard renders: every
// count-th from its index, in list order.
std::vector<std::size_t> shardPositions(std::size_t listSize, Shard shard);

// The shard the scheduler gives this process, read from its environment
// (getenv): a Slurm array task (SLURM_ARRAY_TASK_ID counted from
// SLURM_ARRAY_TASK_MIN in steps of SLURM_ARRAY_TASK_STEP, of
// SLURM_ARRAY_TASK_COUNT; shardsOption, when given, must agree), or an indexed
// job's JOB_COMPLETION_INDEX of shardsOption shards. Nothing when neither is
// set. Throws UsageError for values that do not name a shard, and for
// shardsOption without an index to go with it.
using Environment = std::function<const char*(const char*)>;
std::optional<Shard> shardFromEnvironment(const Environment& getenv, int shardsOption);

} // namespace mailsheet::render

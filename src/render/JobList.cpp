/*
 * Works out which jobs a process renders. A list is read line by line into paths, sorted without
 * duplicates, and split by taking positions at a fixed stride. The shard for that split can come
 * from scheduler variables, which are checked so that an index always lies below its count. Shards
 * of one run agree only if each starts from the same sorted list, since a position means nothing
 * without it.
 */
#include "render/JobList.h"

#include "render/LineReader.h"
#include "text/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace mailsheet::render {
namespace {

// A whole number in an environment variable; nothing when it is not one.
std::optional<long> number(const char* text)
{
    // An unset and an empty variable are treated alike. errno is cleared below because strtol sets
    // it on overflow but never resets it. "12a" fails on the leftover 'a', and "-1" on its sign.
    if (!text || !*text)
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || n < 0)
        return std::nullopt;
    return n;
}

std::optional<Shard> slurmShard(const Environment& getenv, int shardsOption)
{
    const char* id = getenv("SLURM_ARRAY_TASK_ID");
    if (!id)
        return std::nullopt;
    const auto bad = [&](const std::string& why) {
        return UsageError{"SLURM_ARRAY_TASK_ID=" + std::string(id) + " names no shard (" + why
                          + "); give --shard I/N"};
    };
    const std::optional<long> task = number(id);
    // Without a task count, --shards stands in for it; without either the count is 0, which the
    // check below refuses.
    const std::optional<long> count = getenv("SLURM_ARRAY_TASK_COUNT")
                                          ? number(getenv("SLURM_ARRAY_TASK_COUNT"))
                                          : std::optional<long>(shardsOption ? shardsOption : 0);
    const std::optional<long> min = getenv("SLURM_ARRAY_TASK_MIN") ? number(getenv("SLURM_ARRAY_TASK_MIN"))
                                                                    : std::optional<long>(0);
    const std::optional<long> step = getenv("SLURM_ARRAY_TASK_STEP") ? number(getenv("SLURM_ARRAY_TASK_STEP"))
                                                                      : std::optional<long>(1);
    if (!task || !count || !min || !step || *count < 1 || *step < 1)
        throw bad("SLURM_ARRAY_TASK_COUNT, _MIN or _STEP missing or not a number");
    if (shardsOption && shardsOption != *count)
        throw bad("SLURM_ARRAY_TASK_COUNT=" + std::to_string(*count) + ", --shards "
                  + std::to_string(shardsOption));
    // An array of 1-7:2 runs tasks 1, 3, 5 and 7: shards 0 to 3.
    if (*task < *min || (*task - *min) % *step != 0 || (*task - *min) / *step >= *count)
        throw bad("not one of the SLURM_ARRAY_TASK_COUNT evenly spaced tasks from SLURM_ARRAY_TASK_MIN");
    // In an array of 1-7:2, task 5 gives (5 - 1) / 2 = 2, the third of 4 shards.
    return Shard{int((*task - *min) / *step), int(*count)};
}

} // namespace

std::vector<std::string> readJobList(const std::string& path)
{
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error("Cannot open file " + path);
    // Standard input was not opened here, so the owner gets -1 in its place.
    const Descriptor owned{standardInput ? -1 : fd};

    std::vector<std::string> jobs;
    std::size_t lineNumber = 0;
    // A line is refused as soon as it is longer than a path can be (a CR
    // before its end aside), so a list without line ends is never read whole.
    const bool read = readLines(fd, kMaxJobListLine + 1, [&](std::string_view line, bool whole) {
        // Empty lines count too, so the number in an error matches the file.
        ++lineNumber;
        if (whole && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The reader's limit is one byte higher to leave room for a CR: 4096 bytes and a CR pass,
        // while 4097 bytes without one arrive whole and are refused here.
        if (!whole || line.size() > kMaxJobListLine)
            throw Error(path + ": line " + std::to_string(lineNumber) + " is longer than "
                        + std::to_string(kMaxJobListLine) + " bytes");
        if (line == "-")
            throw UsageError{path + ": a job list cannot name standard input (-)"};
        // The view points into the reader's buffer, so the path is copied.
        if (!line.empty())
            jobs.emplace_back(line);
    });
    if (!read)
        throw Error("Cannot open file " + path);
    return jobs;
}

std::vector<std::string> sortedUnique(std::vector<std::string> jobs)
{
    // std::string compares as unsigned bytes (char_traits<char>::compare).
    std::sort(jobs.begin(), jobs.end());
    // std::unique drops only neighbouring duplicates, so it relies on the sort.
    jobs.erase(std::unique(jobs.begin(), jobs.end()), jobs.end());
    return jobs;
}

std::vector<std::size_t> shardPositions(std::size_t listSize, Shard shard)
{
    std::vector<std::size_t> positions;
    // Shard 1 of 3 over 7 jobs takes positions 1 and 4. An index past the list gives no positions,
    // and the count must be above 0 for the loop to advance.
    for (std::size_t i = std::size_t(shard.index); i < listSize; i += std::size_t(shard.count))
        positions.push_back(i);
    return positions;
}

std::optional<Shard> shardFromEnvironment(const Environment& getenv, int shardsOption)
{
    // Slurm goes first: if its task variable is set but names no shard, the error ends the search
    // and JOB_COMPLETION_INDEX is not tried.
    if (std::optional<Shard> slurm = slurmShard(getenv, shardsOption))
        return slurm;
    const char* completion = getenv("JOB_COMPLETION_INDEX");
    if (!shardsOption)
        return std::nullopt; // an indexed job that does not split a list
    if (!completion)
        throw UsageError{"--shards needs a shard index: --shard I/N, SLURM_ARRAY_TASK_ID or JOB_COMPLETION_INDEX"};
    const std::optional<long> index = number(completion);
    // Indexes start at 0: with --shards 4, index 3 is accepted and 4 refused.
    if (!index || *index >= shardsOption)
        throw UsageError{"JOB_COMPLETION_INDEX=" + std::string(completion) + " names no shard of --shards "
                         + std::to_string(shardsOption)};
    return Shard{int(*index), shardsOption};
}

} // namespace mailsheet::render

// Bytes as a job list (--jobs-from), then the list a sharded run splits and
// its shards. Checks that the jobs are the file's non-empty lines without
// their line ends, that the sorted list holds each job once in byte order, and
// that the shards of 1 to 4 split it exactly, each in list order. A thrown
// Error (a refused or oversized list) is a valid outcome, and a UsageError
// exactly when a line is "-".

#include "FuzzCheck.h"

#include "render/JobList.h"

#include <QFile>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mailsheet;
    using fuzz::check;
    static fuzz::InputFiles files;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const QString path = files.write(data, size, ".list");
    // Each line of the file without its line end (LF, or CR LF), the empty
    // ones left out, in file order.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
        std::string_view line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            lines.emplace_back(line);
        at = end + 1;
    }

    std::vector<std::string> jobs;
    try {
        jobs = render::readJobList(QFile::encodeName(path).toStdString());
    } catch (const render::UsageError&) {
        // Standard input cannot be named in a list: refused only for a "-" line.
        QFile::remove(path);
        check(std::find(lines.begin(), lines.end(), "-") != lines.end(), "a usage error for a list without \"-\"");
        return 0;
    } catch (const std::exception&) {
        QFile::remove(path);
        return 0;
    }
    QFile::remove(path);
    check(std::find(lines.begin(), lines.end(), "-") == lines.end(), "a list naming standard input was taken");
    check(jobs == lines, "the jobs are not the file's non-empty lines");

    const std::vector<std::string> list = render::sortedUnique(jobs);
    check(std::adjacent_find(list.begin(), list.end(), std::greater_equal<>()) == list.end(),
          "the sorted list is not in strict byte order");
    check(std::set<std::string>(jobs.begin(), jobs.end()) == std::set<std::string>(list.begin(), list.end()),
          "the sorted list does not hold the jobs");
    for (int count = 1; count <= 4; ++count) {
        std::vector<std::string> all;
        for (int index = 0; index < count; ++index) {
            const std::vector<std::size_t> shard = render::shardPositions(list.size(), {index, count});
            for (std::size_t k = 0; k < shard.size(); ++k) {
                check(shard[k] == std::size_t(index) + k * std::size_t(count) && shard[k] < list.size(),
                      "a shard holds other than every count-th job");
                all.push_back(list[shard[k]]);
            }
        }
        check(all.size() == list.size(), "the shards do not split the list");
    }
    return 0;
}

// Bytes as mailsheet-render's arguments, split at NUL bytes. Parsing either
// refuses them with a UsageError or gives options within their bounds: one
// separator byte, at most one qualifier byte, a shard inside its count,
// whole numbers in their ranges, and every job and list given.

#include "FuzzCheck.h"

#include "render/CommandLine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mailsheet;
    using fuzz::check;
    std::vector<std::string> words{"mailsheet-render"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(std::move(word));
            word.clear();
        } else {
            word += char(data[i]);
        }
    }
    if (size > 0)
        words.push_back(std::move(word));
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);

    render::Options o;
    try {
        o = render::parseCommandLine(int(words.size()), argv.data());
    } catch (const render::UsageError& error) {
        check(!error.message.empty(), "a usage error without a message");
        return 0;
    }
    check(o.separator.size() == 1, "a separator not of one byte");
    check(o.qualifier.size() <= 1, "a qualifier of more than one byte");
    check(!o.shard || (o.shard->count >= 1 && o.shard->index >= 0 && o.shard->index < o.shard->count),
          "a shard outside its count");
    check(o.dpi >= 10 && o.dpi <= 2400, "--dpi out of its range");
    check(o.workers >= 0 && o.workers <= 256, "-j out of its range");
    check(o.jobs.size() + o.jobLists.size() < words.size(), "more jobs than arguments");
    return 0;
}

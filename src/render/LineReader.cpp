/*
 * Cuts a descriptor's bytes into lines and passes each to a callback without its line feed. Blocks
 * and lines need not align, so the unfinished line and the skipping flag carry over from one read
 * to the next.
 */
#include "render/LineReader.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace mailsheet::render {

// Returns false on a read error, after which lines already passed on stay passed on. A view is
// valid only during its call.
bool readLines(int fd, std::size_t maxBytes, const std::function<void(std::string_view line, bool whole)>& take)
{
    std::string line;
    bool skipping = false; // the rest of a line already passed on as too long
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        for (std::string_view rest(buffer, std::size_t(n)); !rest.empty();) {
            const std::size_t end = rest.find('\n');
            if (!skipping) {
                line.append(rest.substr(0, end));
                // With maxBytes 5, "abcde" is still whole; "abcdefg" is passed once as "abcde"
                // with whole false, and the rest is dropped up to the line feed.
                if (line.size() > maxBytes) {
                    take(std::string_view(line).substr(0, maxBytes), false);
                    line.clear();
                    skipping = true;
                }
            }
            if (end == std::string_view::npos)
                break;
            if (!skipping)
                take(line, true);
            line.clear();
            skipping = false;
            rest.remove_prefix(end + 1);
        }
    }
    // A last line without a line feed still counts, but a final line feed adds no empty line.
    if (!skipping && !line.empty())
        take(line, true);
    return true;
}

} // namespace mailsheet::render

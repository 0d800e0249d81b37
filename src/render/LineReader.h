#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include <unistd.h>

namespace mailsheet::render {

// Closes a descriptor however its reader leaves; -1 holds none (standard
// input, which stays open).
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int owned) : fd(owned) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads fd to its end and calls take(line, whole) for each line, without its
// '\n'. A line longer than maxBytes is passed once, as soon as it is that
// long, cut to maxBytes with whole false, and the rest of it skipped: a file
// without line ends (a device, a wrong file) is never held in memory. A last
// line without its '\n' counts when it is not empty. Returns false when
// reading fails; what take throws passes through.
bool readLines(int fd, std::size_t maxBytes, const std::function<void(std::string_view line, bool whole)>& take);

} // namespace mailsheet::render

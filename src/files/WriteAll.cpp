/*
 * Writes byte pieces to a descriptor in order, gathered into writev batches so they need no
 * joining first. On failure the result is false with errno set, and some bytes may already be
 * written.
 */
#include "files/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include <sys/uio.h>

namespace mailsheet::files {

namespace {

bool writeParts(int fd, iovec* part, int count)
{
    while (count > 0) {
        const ssize_t n = ::writev(fd, part, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // A file that takes nothing of a non-empty write would be asked forever.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        // A short write may end inside a part: with parts of 10 and 20 bytes and n = 15, the first
        // is dropped and the second resumes at its byte 5.
        for (std::size_t left = std::size_t(n); left > 0;) {
            const std::size_t taken = std::min(left, part->iov_len);
            part->iov_base = static_cast<char*>(part->iov_base) + taken;
            part->iov_len -= taken;
            left -= taken;
            if (part->iov_len == 0) {
                ++part;
                --count;
            }
        }
    }
    return true;
}

} // namespace

bool writeAll(int fd, std::initializer_list<std::string_view> pieces)
{
    constexpr int kPartsPerCall = 8;
    iovec parts[kPartsPerCall];
    int count = 0;
    for (std::string_view piece : pieces) {
        // A batch of empty pieces alone would make writev return 0, which writeParts() reports as
        // ENOSPC.
        if (piece.empty())
            continue;
        if (count == kPartsPerCall) {
            if (!writeParts(fd, parts, count))
                return false;
            count = 0;
        }
        parts[count++] = {const_cast<char*>(piece.data()), piece.size()};
    }
    return writeParts(fd, parts, count);
}

} // namespace mailsheet::files

#include "files/ReadAll.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace mailsheet::files {

std::optional<std::string> readAll(int fd, std::size_t limit, std::size_t expected)
{
    // Returns the bytes read, 0 at the end; nothing on an error.
    const auto readSome = [fd](char* into, std::size_t size) -> std::optional<std::size_t> {
        for (;;) {
            const ssize_t n = ::read(fd, into, size);
            if (n >= 0)
                return std::size_t(n);
            if (errno != EINTR)
                return std::nullopt;
        }
    };
    // Sized as the file says, so its bytes are held once and never regrown;
    // only an input that is longer (a file that grew, a pipe) adds the rest
    // piece by piece.
    std::string bytes(std::min(expected, limit), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const std::optional<std::size_t> n = readSome(bytes.data() + filled, bytes.size() - filled);
        if (!n)
            return std::nullopt;
        if (*n == 0) {
            bytes.resize(filled);
            return bytes;
        }
        filled += *n;
    }
    char piece[16384];
    while (bytes.size() < limit) {
        const std::optional<std::size_t> n = readSome(piece, std::min(sizeof piece, limit - bytes.size()));
        if (!n)
            return std::nullopt;
        if (*n == 0)
            break;
        bytes.append(piece, *n);
    }
    return bytes;
}

} // namespace mailsheet::files

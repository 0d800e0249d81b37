#include "files/ReadAll.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace mailsheet::files {

std::optional<std::string> readAll(int fd, std::size_t limit, std::size_t expected)
{
    std::string bytes;
    // Sized as the file says, so its bytes are held once and never regrown;
    // only a file that grew while read adds what came after.
    bytes.resize(std::min(expected, limit));
    std::size_t filled = 0;
    constexpr std::size_t kPiece = 65536;
    while (filled < limit) {
        if (filled == bytes.size())
            bytes.resize(std::min(limit, filled + kPiece));
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n > 0)
            filled += std::size_t(n);
        else if (n == 0)
            break;
        else if (errno != EINTR)
            return std::nullopt;
    }
    bytes.resize(filled);
    return bytes;
}

} // namespace mailsheet::files

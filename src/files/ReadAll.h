#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace mailsheet::files {

// Reads from fd to its end, or until `limit` bytes were read, going on after
// a signal; so a caller that wants at most N bytes asks for N + 1 and knows
// a larger input by its size, without reading it whole. `expected` (a
// regular file's size) is reserved at once, up to the limit. Nothing on a
// read error, errno saying why.
std::optional<std::string> readAll(int fd, std::size_t limit, std::size_t expected = 0);

} // namespace mailsheet::files

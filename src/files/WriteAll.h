#pragma once

#include <initializer_list>
#include <string_view>

namespace mailsheet::files {

// Writes every byte of the pieces to fd, in as few calls as the file takes
// them, going on after a signal and after a short write. False on failure,
// with errno saying why (ENOSPC when the file takes nothing more).
bool writeAll(int fd, std::initializer_list<std::string_view> pieces);

inline bool writeAll(int fd, std::string_view bytes) { return writeAll(fd, {bytes}); }

} // namespace mailsheet::files

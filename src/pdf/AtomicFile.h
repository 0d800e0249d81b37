#pragma once

#include <string>
#include <string_view>

namespace mailsheet::pdf {

// Writes data to path so that the file appears whole or not at all: the bytes
// go to a new file beside it and are renamed into place. On
// failure the temporary file is removed and Error "Cannot create file <path>"
// (no file could be made in the folder) or "Cannot write file <path>" is thrown.
void writeFileAtomically(const std::string& path, std::string_view data);

// Brings everything written to the file system that holds path's folder to
// the disk; false when that fails.
bool flushFileSystem(const std::string& path);

} // namespace mailsheet::pdf

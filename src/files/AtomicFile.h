#pragma once

#include "files/Output.h"

#include <string>
#include <string_view>

namespace mailsheet::files {

// A file that appears at path whole or not at all: the bytes go to a new file
// beside it, which commit() renames into place and which is removed when the
// object goes without a commit. Throws Error "Cannot create file <path>" (no
// file could be made in the folder) or "Cannot write file <path>".
class AtomicFile : public Output {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile() override;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(std::string_view bytes) override;
    void commit();

private:
    void fail();

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
};

// Writes data to path through an AtomicFile.
void writeFileAtomically(const std::string& path, std::string_view data);

// Brings everything written to the file system that holds path's folder to
// the disk; false when that fails.
bool flushFileSystem(const std::string& path);

} // namespace mailsheet::files

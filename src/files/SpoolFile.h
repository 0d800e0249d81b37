#pragma once

#include "files/Output.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mailsheet::files {

// A PDF on its way to the printer: a file without a name in the temporary
// folder ($TMPDIR, else /tmp), gone with the object or the process, written
// piece by piece and then read back from the start. So a document of any
// length is sent without being held in memory.
class SpoolFile : public Output {
public:
    // Throws Error "Cannot create a spool file in <folder>: <reason>".
    SpoolFile();
    ~SpoolFile() override;
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // Throws Error "Cannot write the spool file in <folder>: <reason>" (a
    // full disk, for one).
    void write(std::string_view bytes) override;
    std::uint64_t size() const { return size_; }

    // Hands the file to take in pieces, from the start, while take returns
    // true. Throws Error "Cannot read the spool file in <folder>: <reason>".
    void readBack(const std::function<bool(std::string_view)>& take) const;

    // Reads up to size bytes from offset into data; returns how many were
    // read, 0 at the end. Throws as readBack().
    std::size_t readAt(std::uint64_t offset, char* data, std::size_t size) const;

    // A name this process can open the file by (/proc/self/fd/N), for a
    // reader that wants a position of its own in it.
    std::string procPath() const;

private:
    std::string folder_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

} // namespace mailsheet::files

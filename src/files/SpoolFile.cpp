/*
 * Keeps written bytes in a temporary file without a name and hands them back by position. Writing
 * goes on at the descriptor's own offset and adds to size_, which tells readBack() where to stop;
 * reading uses pread, which leaves that offset alone, so it does not disturb where the next write
 * goes.
 */
#include "files/SpoolFile.h"

#include "files/WriteAll.h"
#include "text/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mailsheet::files {
namespace {

constexpr std::size_t kReadPiece = 1 << 20;

std::string temporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

std::string reason(int error) { return std::strerror(error); }

} // namespace

SpoolFile::SpoolFile()
    : folder_(temporaryFolder())
{
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: make one and take its name away.
        std::string name = folder_ + "/mailsheet-spool.XXXXXX";
        // mkostemp opens the file for its owner only, like the 0600 above; after the unlink its
        // data lives on until the descriptor is closed.
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0)
            ::unlink(name.c_str());
    }
    if (fd_ < 0)
        throw Error("Cannot create a spool file in " + folder_ + ": " + reason(errno));
}

SpoolFile::~SpoolFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void SpoolFile::write(std::string_view bytes)
{
    if (!writeAll(fd_, bytes))
        throw Error("Cannot write the spool file in " + folder_ + ": " + reason(errno));
    size_ += bytes.size();
}

void SpoolFile::readBack(const std::function<bool(std::string_view)>& take) const
{
    // No larger than the file and not zeroed: a statement is far smaller than
    // a piece, and the pieces are read back once per document.
    const auto length = std::size_t(std::clamp<std::uint64_t>(size_, 1, kReadPiece));
    // An empty file gives length 1 and the loop never runs; 2.5 MiB gives a 1 MiB buffer, so with
    // full reads take gets 1, 1 and 0.5 MiB.
    const auto piece = std::make_unique_for_overwrite<char[]>(length);
    std::uint64_t at = 0;
    while (at < size_) {
        const std::size_t read = readAt(at, piece.get(), length);
        if (read == 0)
            throw Error("Cannot read the spool file in " + folder_ + ": it ends early");
        if (!take(std::string_view(piece.get(), read)))
            return;
        // A read may return less than asked; moving on by what came leaves no gap between pieces.
        at += read;
    }
}

std::size_t SpoolFile::readAt(std::uint64_t offset, char* data, std::size_t size) const
{
    for (;;) {
        const ssize_t read = ::pread(fd_, data, size, off_t(offset));
        if (read >= 0)
            return std::size_t(read);
        if (errno != EINTR)
            throw Error("Cannot read the spool file in " + folder_ + ": " + reason(errno));
    }
}

// Good only while this object lives, as the number is that of its open descriptor.
std::string SpoolFile::procPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

} // namespace mailsheet::files

#include "pdf/AtomicFile.h"

#include "text/Error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace mailsheet::pdf {
namespace {

// The permissions an ordinary new file gets (mkstemp makes it private). The
// mask is read, not set and restored, so no other thread sees it changed.
mode_t newFileMode()
{
    mode_t mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

AtomicFile::AtomicFile(std::string path)
    : path_(std::move(path))
    , temporary_(path_ + ".XXXXXX")
{
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0)
        throw Error("Cannot create file " + path_);
    // No fsync per file: a batch writes thousands, and one flush of the
    // file system at its end (flushFileSystem) costs what one file's would.
    static const mode_t mode = newFileMode(); // the mask is the process's, read once
    if (::fchmod(fd_, mode) != 0)
        fail();
}

AtomicFile::~AtomicFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.c_str());
    }
}

void AtomicFile::fail()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
    throw Error("Cannot write file " + path_);
}

void AtomicFile::write(std::string_view bytes)
{
    if (fd_ < 0)
        throw Error("Cannot write file " + path_);
    if (!writeAll(fd_, bytes))
        fail();
}

void AtomicFile::commit()
{
    if (fd_ < 0)
        throw Error("Cannot write file " + path_);
    const int fd = std::exchange(fd_, -1);
    // The disk starts on the file now, while the batch goes on, so the one
    // flush at its end finds little left to wait for.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::close(fd) != 0 || ::rename(temporary_.c_str(), path_.c_str()) != 0) {
        ::unlink(temporary_.c_str());
        throw Error("Cannot write file " + path_);
    }
}

void writeFileAtomically(const std::string& path, std::string_view data)
{
    AtomicFile file(path);
    file.write(data);
    file.commit();
}

bool flushFileSystem(const std::string& path)
{
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool flushed = ::syncfs(folder) == 0;
    ::close(folder);
    return flushed;
}

} // namespace mailsheet::pdf

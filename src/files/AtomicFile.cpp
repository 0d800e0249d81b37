#include "files/AtomicFile.h"

#include "files/WriteAll.h"
#include "text/Error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <unistd.h>

#include <utility>

namespace mailsheet::files {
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

// A name beside path that no file has yet: path.XXXXXX.
std::string freeNameBeside(const std::string& path)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
        for (std::size_t i = 0; i < sizeof random; ++i)
            random[i] = static_cast<unsigned char>(::rand());
    std::string name = path + '.';
    for (unsigned char r : random)
        name += kLetters[r % (sizeof kLetters - 1)];
    return name;
}

} // namespace

// The file has no name until it is whole, so a process killed while writing
// (a cancelled batch task) leaves nothing behind. Where the file system has
// no unnamed files, it is made under a free name beside path instead.
AtomicFile::AtomicFile(std::string path)
    : path_(std::move(path))
{
    static const mode_t mode = newFileMode(); // the mask is the process's, read once
    fd_ = ::open(folderOf(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        temporary_ = path_ + ".XXXXXX";
        fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
        if (fd_ >= 0 && ::fchmod(fd_, mode) != 0)
            fail();
    }
    if (fd_ < 0)
        throw Error("Cannot create file " + path_);
}

AtomicFile::~AtomicFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
        if (!temporary_.empty())
            ::unlink(temporary_.c_str());
    }
}

void AtomicFile::fail()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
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

// No fsync per file: a batch writes thousands, and one flush of the file
// system at its end (flushFileSystem) costs what one file's would.
void AtomicFile::commit()
{
    if (fd_ < 0)
        throw Error("Cannot write file " + path_);
    // The disk starts on the file now, while the batch goes on, so the one
    // flush at its end finds little left to wait for.
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (temporary_.empty()) {
        // An unnamed file takes path itself when no file has it, as in a new
        // batch; else it gets a free name, which then replaces path.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (::close(std::exchange(fd_, -1)) != 0) {
                ::unlink(path_.c_str());
                throw Error("Cannot write file " + path_);
            }
            return;
        }
        for (int attempt = 0; temporary_.empty() && attempt < 100; ++attempt) {
            std::string name = freeNameBeside(path_);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                temporary_ = std::move(name);
            else if (errno != EEXIST)
                break;
        }
        if (temporary_.empty())
            fail();
    }
    const int fd = std::exchange(fd_, -1);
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

} // namespace mailsheet::files

/*
 * Holds secret bytes in one heap buffer and overwrites them with OPENSSL_cleanse before that
 * buffer is freed, replaced or shortened. Pointer and size change together, so a moved-from or
 * wiped object is simply empty. The file reader opens first, then checks the open descriptor,
 * reads straight into such a buffer and cuts it to the bytes that came.
 */
#include "files/Secret.h"

#include "text/Error.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mailsheet::files {

void wipe(void* bytes, std::size_t size)
{
    if (bytes && size)
        OPENSSL_cleanse(bytes, size);
}

Secret::Secret(std::size_t size)
    : bytes_(size ? std::make_unique<char[]>(size) : nullptr)
    , size_(size)
{
}

Secret::Secret(std::string_view bytes)
    : Secret(bytes.size())
{
    if (!bytes.empty())
        std::memcpy(bytes_.get(), bytes.data(), bytes.size());
}

Secret::Secret(Secret&& other) noexcept
    : bytes_(std::move(other.bytes_))
    , size_(other.size_)
{
    // The moved pointer is null by now; a size left behind would make view() span bytes that are
    // not there.
    other.size_ = 0;
}

Secret& Secret::operator=(const Secret& other)
{
    // The copy is made first and then moved in, so a failed allocation leaves the old bytes as
    // they were; the move wipes them.
    if (this != &other)
        *this = Secret(other);
    return *this;
}

Secret& Secret::operator=(Secret&& other) noexcept
{
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        other.size_ = 0;
    }
    return *this;
}

void Secret::truncate(std::size_t size)
{
    if (size >= size_)
        return;
    // Wiped before size_ shrinks: the allocation stays as it is, and a later wipe() covers only
    // size_ bytes.
    files::wipe(bytes_.get() + size, size_ - size);
    size_ = size;
}

void Secret::wipe()
{
    files::wipe(bytes_.get(), size_);
    bytes_.reset();
    size_ = 0;
}

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

Secret readSecretFile(const std::string& path, std::size_t limit)
{
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        throw Error("Cannot open file " + path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw Error("Cannot read file " + path);
    // Checked on the file opened, not on the name, so a file swapped in
    // between cannot slip through.
    if (st.st_mode & (S_IRGRP | S_IROTH))
        throw Error("File " + path + " can be read by others than its owner; make it private: chmod 600 " + path);
    if (std::uint64_t(st.st_size) > limit)
        throw Error("File " + path + " is larger than " + std::to_string(limit) + " bytes");
    // One byte more than the file says, to notice a file that grew.
    Secret bytes(std::size_t(st.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        // For a 10-byte file the buffer has 11: filling all 11 means the file grew, while an end
        // at 10 leaves one spare byte for truncate() to drop.
        if (filled == bytes.size())
            throw Error("File " + path + " changed while it was read");
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error("Cannot read file " + path);
        if (n == 0)
            break;
        filled += std::size_t(n);
    }
    bytes.truncate(filled);
    return bytes;
}

} // namespace mailsheet::files

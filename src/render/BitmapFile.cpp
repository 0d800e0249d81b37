#include "render/BitmapFile.h"

#include "text/Error.h"

#include <QDir>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include <dirent.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mailsheet {

namespace {

constexpr const char* kPictureFileName = "JJJYDZD.bmp";

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;  // the old header: 16-bit sizes
constexpr std::uint32_t kInfoHeaderSize = 40;  // and every later one begins like it
constexpr std::size_t kHeaderReadSize = kFileHeaderSize + kInfoHeaderSize;

// Compressions whose pixel data is laid out row by row, uncompressed.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;
// Run-length data, of no size the header can tell.
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;

std::uint32_t u16(const unsigned char* p) { return std::uint32_t(p[0] | p[1] << 8); }
std::uint32_t u32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::int64_t i32(const unsigned char* p) { return std::int32_t(u32(p)); }

bool isRowBitCount(std::uint32_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Whether what the header declares fits a file of fileSize bytes; read is how
// many header bytes were read (the file may be shorter than a header).
bool headerFitsFile(const unsigned char* h, std::size_t read, std::int64_t fileSize)
{
    if (read < kFileHeaderSize + kCoreHeaderSize || h[0] != 'B' || h[1] != 'M')
        return false;
    const std::int64_t pixelOffset = u32(h + 10);
    const std::uint32_t infoSize = u32(h + 14);
    if (std::int64_t(kFileHeaderSize) + infoSize > fileSize || pixelOffset >= fileSize)
        return false;

    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t bits = 0;
    std::uint32_t compression = kRgb;
    if (infoSize == kCoreHeaderSize) {
        width = u16(h + 18);
        height = u16(h + 20);
        bits = u16(h + 24);
    } else if (infoSize >= kInfoHeaderSize && read >= kHeaderReadSize) {
        width = i32(h + 18);
        height = i32(h + 22); // negative: rows stored top down
        bits = u16(h + 28);
        compression = u32(h + 30);
    } else {
        return false;
    }
    const std::int64_t rows = height < 0 ? -height : height;
    if (width <= 0 || rows == 0 || width * rows > kMaxBitmapPixels)
        return false;

    if (compression == kRle8 || compression == kRle4)
        return true;
    if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields)
        return false;
    if (!isRowBitCount(bits))
        return false;
    // Rows are padded to whole 32-bit words.
    const std::int64_t rowBytes = (width * bits + 31) / 32 * 4;
    return pixelOffset + rowBytes * rows <= fileSize;
}

[[noreturn]] void notValid() { throw Error("Bitmap image is not valid"); }

// Closes a descriptor unless a QFile has taken it.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool sameLetters(std::string_view a, std::string_view b)
{
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The names in folder that differ from name only in case, in byte order.
std::vector<std::string> caseVariants(const std::string& folder, std::string_view name)
{
    std::vector<std::string> found;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return found;
    while (const dirent* entry = ::readdir(dir.get()))
        if (sameLetters(entry->d_name, name))
            found.emplace_back(entry->d_name);
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

QImage readBitmapFile(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return {};
    if (!S_ISREG(st.st_mode))
        notValid(); // never opened: a pipe would wait for a writer
    // Not blocking, should a pipe have taken the file's place since.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        notValid();

    unsigned char header[kHeaderReadSize];
    ssize_t read = 0;
    do {
        read = ::pread(file.fd, header, sizeof header, 0);
    } while (read < 0 && errno == EINTR);
    if (read < 0 || !headerFitsFile(header, std::size_t(read), st.st_size))
        notValid();

    QFile device;
    if (!device.open(file.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        notValid();
    file.fd = -1;
    // The file is a bitmap by its name; anything else in it is not valid.
    QImageReader reader(&device, "bmp");
    QImage picture = reader.read();
    if (picture.isNull())
        notValid();
    return picture;
}

std::string statementPicturePath(const QString& folder)
{
    const std::string folderBytes = QFile::encodeName(folder).toStdString();
    const std::string exact = QFile::encodeName(QDir(folder).filePath(QLatin1String(kPictureFileName))).toStdString();
    struct stat entry {};
    if (::lstat(exact.c_str(), &entry) == 0)
        return exact;
    const std::vector<std::string> variants = caseVariants(folderBytes, kPictureFileName);
    if (variants.empty())
        return exact;
    const std::string chosen = exact.substr(0, exact.size() - std::strlen(kPictureFileName)) + variants.front();
    if (variants.size() > 1) {
        std::string names;
        for (const std::string& variant : variants)
            names += (names.empty() ? "" : ", ") + variant;
        std::cerr << folderBytes << ": " << names << " all stand for " << kPictureFileName << "; " << variants.front()
                  << " is used" << std::endl;
    }
    return chosen;
}

} // namespace mailsheet

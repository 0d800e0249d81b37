#include "jobfile/JobLines.h"

#include "files/ReadAll.h"
#include "text/Cp936.h"
#include "text/Error.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mailsheet {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

// Reads the file and lets it go at once; the job may delete it later. Only
// a regular file is read (a FIFO or a device could block or never end), and
// never more than one byte past what the line store can hold, so an
// oversized file is refused without being read whole.
std::string readJobFile(const std::string& path, std::size_t limit)
{
    const auto cannotOpen = [&path] { return Error("Cannot open file " + path); };
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw cannotOpen();
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw cannotOpen();
    }
    std::optional<std::string> bytes = files::readAll(fd, limit, std::size_t(info.st_size));
    ::close(fd);
    if (!bytes)
        throw cannotOpen();
    return std::move(*bytes);
}

// Calls onLine(begin, end) for every line of text, in order, and returns the
// number of breaks. The byte after a lead byte is part of its character, so
// it never ends a line even when it has the value of CR or LF. An empty last
// line is no line.
template <class OnLine>
std::size_t forEachLine(std::string_view text, OnLine&& onLine)
{
    std::size_t breaks = 0;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (cp936::isLeadByte(static_cast<unsigned char>(c))) {
            i += 2;
        } else if (c == kCr || c == kLf) {
            onLine(start, i);
            ++breaks;
            i += c == kCr && i + 1 < text.size() && text[i + 1] == kLf ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) // a lead byte may have stepped past the end
        onLine(start, text.size());
    return breaks;
}

} // namespace

void JobLines::loadFromFile(const std::string& path)
{
    // The bytes read become the store's buffer: no second copy of the job.
    adopt(readJobFile(path, kCapacity + 1));
}

void JobLines::setText(std::string_view bytes)
{
    const std::string_view text = bytes.substr(0, bytes.find('\0'));
    // Normalising never shrinks text, so larger raw text is refused uncopied.
    if (text.size() > kCapacity)
        throw Error("Text exceeds memo capacity");
    adopt(std::string(text));
}

void JobLines::adopt(std::string text)
{
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    if (text.size() > kCapacity)
        throw Error("Text exceeds memo capacity");

    // First only counted, so that the starts take exactly the room they need
    // and nothing changes when the text is refused.
    std::size_t lineCount = 0;
    std::size_t lineBytes = 0;
    const std::size_t breaks = forEachLine(text, [&](std::size_t begin, std::size_t end) {
        ++lineCount;
        lineBytes += end - begin;
    });
    if (lineBytes + 2 * breaks > kCapacity) // every break counted as CR LF
        throw Error("Text exceeds memo capacity");

    // Then each line moves down over the breaks before it: it is written only
    // where the scan has already been.
    std::vector<std::uint32_t> starts(lineCount + 1);
    std::size_t written = 0;
    std::size_t line = 0;
    char* const bytes = text.data();
    forEachLine(text, [&](std::size_t begin, std::size_t end) {
        starts[line++] = static_cast<std::uint32_t>(written);
        std::memmove(bytes + written, bytes + begin, end - begin);
        written += end - begin;
    });
    starts[line] = static_cast<std::uint32_t>(written);
    text.resize(written);
    // A job of many short lines leaves much of the buffer unused.
    if (text.capacity() - text.size() > text.size() / 8)
        text.shrink_to_fit();

    text_ = std::move(text);
    starts_ = std::move(starts);
}

void JobLines::clear()
{
    text_ = std::string();
    starts_ = std::vector<std::uint32_t>();
}

int JobLines::count() const
{
    return starts_.empty() ? 0 : static_cast<int>(starts_.size() - 1);
}

std::string JobLines::line(int i) const
{
    return std::string(lineView(i));
}

std::string_view JobLines::lineView(int i) const
{
    return wholeLineView(i).substr(0, kMaxLineRead);
}

std::string_view JobLines::wholeLineView(int i) const
{
    if (i < 0 || i >= count())
        return {};
    const std::size_t begin = starts_[static_cast<std::size_t>(i)];
    const std::size_t end = starts_[static_cast<std::size_t>(i) + 1];
    return std::string_view(text_).substr(begin, end - begin);
}

} // namespace mailsheet

#include "jobfile/JobLines.h"

#include "text/Cp936.h"
#include "text/Error.h"

#include <algorithm>
#include <cerrno>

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
    std::string bytes(std::min<std::size_t>(std::size_t(info.st_size), limit), '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() >= limit)
                break;
            bytes.resize(std::min(limit, bytes.size() * 2 + 4096)); // the file grew while read
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            throw cannotOpen();
        }
        if (n == 0)
            break;
        filled += std::size_t(n);
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}

struct SplitText {
    std::vector<std::string> lines;
    std::size_t normalisedSize = 0; // with every break counted as CR LF
};

// Cuts text into lines. The byte after a lead byte is part of its character,
// so it never ends a line even when it has the value of CR or LF.
SplitText splitLines(std::string_view text)
{
    SplitText result;
    std::size_t start = 0;
    std::size_t i = 0;
    const auto endLine = [&](std::size_t breakLength) {
        result.lines.emplace_back(text.substr(start, i - start));
        result.normalisedSize += (i - start) + 2;
        i += breakLength;
        start = i;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (cp936::isLeadByte(static_cast<unsigned char>(c)))
            i += 2;
        else if (c == kCr)
            endLine(i + 1 < text.size() && text[i + 1] == kLf ? 2 : 1);
        else if (c == kLf)
            endLine(1);
        else
            ++i;
    }
    i = text.size(); // a lead byte may have stepped past the end
    result.lines.emplace_back(text.substr(start, i - start));
    result.normalisedSize += i - start;
    if (result.lines.back().empty())
        result.lines.pop_back();
    return result;
}

} // namespace

void JobLines::loadFromFile(const std::string& path)
{
    setText(readJobFile(path, kCapacity + 1));
}

void JobLines::setText(std::string_view bytes)
{
    const std::string_view text = bytes.substr(0, bytes.find('\0'));
    // Normalising never shrinks text, so larger raw text is refused unread.
    if (text.size() > kCapacity)
        throw Error("Text exceeds memo capacity");
    SplitText split = splitLines(text);
    if (split.normalisedSize > kCapacity)
        throw Error("Text exceeds memo capacity");
    lines_ = std::move(split.lines);
}

void JobLines::clear()
{
    lines_.clear();
}

int JobLines::count() const
{
    return static_cast<int>(lines_.size());
}

std::string JobLines::line(int i) const
{
    if (i < 0 || i >= count())
        return {};
    return lines_[static_cast<std::size_t>(i)].substr(0, kMaxLineRead);
}

} // namespace mailsheet

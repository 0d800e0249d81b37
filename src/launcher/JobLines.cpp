#include "launcher/JobLines.h"

#include "text/Cp936.h"
#include "text/Error.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace mailsheet {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

// Reads the whole file and lets it go at once; the job may delete it later.
std::string readWholeFile(const std::string& path)
{
    const auto cannotOpen = [&path] { return Error("Cannot open file " + path); };
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw cannotOpen();
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw cannotOpen();
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad())
        throw cannotOpen();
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
    setText(readWholeFile(path));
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

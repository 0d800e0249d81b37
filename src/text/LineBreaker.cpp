#include "text/LineBreaker.h"

#include "text/Cp936.h"

#include <algorithm>

namespace mailsheet {

namespace {

// The value seen as characters: a double-byte character is one character, so
// no line can start or end inside one. A lead byte at the very end stands alone.
class Characters {
public:
    explicit Characters(std::string_view value) : value_(value)
    {
        for (std::size_t i = 0; i < value.size(); i += width(i))
            starts_.push_back(i);
        starts_.push_back(value.size());
    }

    std::size_t count() const { return starts_.size() - 1; }

    // Characters [from, to) as bytes.
    std::string_view span(std::size_t from, std::size_t to) const
    {
        return value_.substr(starts_[from], starts_[to] - starts_[from]);
    }

    bool isSpace(std::size_t c) const { return value_[starts_[c]] == ' '; }
    bool isDoubleByte(std::size_t c) const { return starts_[c + 1] - starts_[c] == 2; }

    // A line may end before character c: after a space, or next to a
    // double-byte character, since such text has no spaces to break at.
    bool mayBreakBefore(std::size_t c) const
    {
        return isSpace(c - 1) || isDoubleByte(c - 1) || isDoubleByte(c);
    }

private:
    std::size_t width(std::size_t i) const
    {
        const bool lead = cp936::isLeadByte(static_cast<unsigned char>(value_[i]));
        return lead && i + 1 < value_.size() ? 2 : 1;
    }

    std::string_view value_;
    std::vector<std::size_t> starts_;
};

class Wrapper {
public:
    Wrapper(const Characters& chars, double areaWidth, const MeasureFn& measure)
        : chars_(chars), areaWidth_(areaWidth), measure_(measure)
    {
    }

    // First character of the line after the one that starts at from.
    std::size_t nextLineStart(std::size_t from) const
    {
        const std::size_t n = chars_.count();
        const std::size_t fit = std::max(fittingEnd(from), from + 1);
        if (fit >= n)
            return n;
        if (chars_.isSpace(fit))
            return endOfSpaces(fit);
        for (std::size_t c = fit; c > from; --c) {
            if (chars_.mayBreakBefore(c))
                return c;
        }
        return fit;
    }

private:
    // End of the longest run of characters from `from` whose whole width fits.
    std::size_t fittingEnd(std::size_t from) const
    {
        std::size_t end = from;
        while (end < chars_.count() && measure_(chars_.span(from, end + 1)) <= areaWidth_)
            ++end;
        return end;
    }

    // Spaces at a break hang at the end of the line they end, the way the
    // multi-line edit control keeps them: they are not measured for fit and
    // read back with that line, so the next line never starts with a space.
    std::size_t endOfSpaces(std::size_t c) const
    {
        while (c < chars_.count() && chars_.isSpace(c))
            ++c;
        return c;
    }

    const Characters& chars_;
    double areaWidth_;
    const MeasureFn& measure_;
};

// At most kMaxDisplayLineRead bytes, ending on a whole character.
std::string readBack(std::string_view line)
{
    if (line.size() <= kMaxDisplayLineRead)
        return std::string(line);
    const Characters chars(line);
    std::size_t c = 0;
    while (c < chars.count() && chars.span(0, c + 1).size() <= kMaxDisplayLineRead)
        ++c;
    return std::string(chars.span(0, c));
}

} // namespace

std::vector<std::string> breakIntoLines(std::string_view value, double areaWidth,
                                        const MeasureFn& measure)
{
    const Characters chars(value);
    const Wrapper wrapper(chars, areaWidth, measure);
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < chars.count();) {
        const std::size_t next = wrapper.nextLineStart(from);
        lines.push_back(readBack(chars.span(from, next)));
        from = next;
    }
    if (lines.empty())
        lines.emplace_back();
    return lines;
}

} // namespace mailsheet

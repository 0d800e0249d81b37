#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mailsheet {

// The line store: a job file held as lines numbered from 0. It never wraps;
// a line reads back as at most its first kMaxLineRead bytes, and a line
// number at or past the end reads as empty text.
//
// A job of many short lines must cost little more than its bytes: all lines
// live in one buffer without their breaks, and a line is only where it
// starts (the next one's start is its end), four bytes a line.
class JobLines {
public:
    // Largest text (after line-break normalisation) the store accepts. Larger
    // text is refused with "Text exceeds memo capacity", never cut silently.
    static constexpr std::size_t kCapacity = 64u * 1024u * 1024u;
    static constexpr std::size_t kMaxLineRead = 4096;

    // Replaces all text with the file's bytes. Throws Error
    // "Cannot open file <path>" when the file cannot be opened or read or is
    // no regular file, and "Text exceeds memo capacity" (before reading it
    // whole) when it holds more than the store can.
    void loadFromFile(const std::string& path);

    // Replaces all text: cut at the first NUL; CR LF, a lone CR and a lone LF
    // are each one break; the byte after a lead byte is never a break.
    void setText(std::string_view bytes);

    void clear();

    // Number of lines; an empty last line is not counted (empty text: 0).
    int count() const;

    // At most the first kMaxLineRead bytes of line i; empty past the end.
    std::string line(int i) const;
    // The same bytes without a copy, valid until the text is replaced.
    std::string_view lineView(int i) const;
    // All of line i, also past kMaxLineRead: what a read of it leaves out
    // is reported, never read as the line.
    std::string_view wholeLineView(int i) const;

private:
    // Takes the text's buffer and cuts it into lines in place.
    void adopt(std::string text);

    std::string text_;                  // every line's bytes, breaks left out
    std::vector<std::uint32_t> starts_; // line i is [starts_[i], starts_[i + 1])
};

} // namespace mailsheet

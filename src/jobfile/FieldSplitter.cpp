#include "jobfile/FieldSplitter.h"

#include "text/Cp936.h"

#include <algorithm>

namespace mailsheet {

namespace {

constexpr std::size_t kNotFound = std::string_view::npos;

unsigned char asciiLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

std::size_t characterLength(unsigned char c)
{
    return cp936::isLeadByte(c) ? 2 : 1;
}

// Index (from 0) of the first separator byte that starts a character, so the
// trail byte of a double-byte character is never taken for it.
std::size_t findSeparator(std::string_view text, std::string_view separator)
{
    if (separator.empty())
        return kNotFound;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == static_cast<unsigned char>(separator.front()))
            return i;
        i += characterLength(c);
    }
    return kNotFound;
}

// Drops every qualifier byte, in either ASCII letter case, that starts a
// character; both bytes of a double-byte character stay. The bytes between
// dropped ones are copied a stretch at a time.
std::string removeQualifier(std::string_view value, std::string_view qualifier)
{
    if (qualifier.empty())
        return std::string(value);
    const unsigned char q = asciiLower(static_cast<unsigned char>(qualifier.front()));
    std::string kept;
    kept.reserve(value.size());
    std::size_t stretch = 0; // where the bytes not yet copied start
    for (std::size_t i = 0; i < value.size();) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (asciiLower(c) == q) {
            kept.append(value.substr(stretch, i - stretch));
            stretch = ++i;
            continue;
        }
        i += characterLength(c);
    }
    kept.append(value.substr(stretch)); // a lead byte cut off at the end included
    return kept;
}

// The field before a separator at index sep: its bytes up to the one before
// the closing byte, trimmed, without qualifiers.
std::string fieldBefore(std::string_view line, std::size_t sep, std::string_view qualifier)
{
    const std::size_t length = sep > 0 ? sep - 1 : 0;
    return removeQualifier(cp936::trimmedView(line.substr(0, length)), qualifier);
}

} // namespace

// The rest of the line is scanned afresh after each field, from its first
// byte on: the byte after a separator is deleted as the next field's opening
// byte whatever it is, so when a writer leaves out the qualifier and a
// double-byte character follows the separator, its lead byte goes and its
// trail byte is read as a character start.
std::vector<std::string> splitFields(std::string_view line, std::string_view separator,
                                     std::string_view qualifier, SplitMode mode)
{
    std::vector<std::string> fields;
    // At most one field per separator byte, and the last one.
    if (!separator.empty())
        fields.reserve(static_cast<std::size_t>(std::count(line.begin(), line.end(), separator.front())) + 1);
    std::string_view rest = line;
    while (!rest.empty()) {
        const std::size_t sep = findSeparator(rest, separator);
        if (sep == kNotFound) {
            if (mode == SplitMode::Table)
                fields.push_back(cp936::trimmed(rest.substr(0, rest.size() - 1)));
            break;
        }
        fields.push_back(fieldBefore(rest, sep, qualifier));
        rest.remove_prefix(std::min(sep + 2, rest.size()));
    }
    return fields;
}

} // namespace mailsheet

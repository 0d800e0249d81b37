#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mailsheet {

// Width of a code page 936 byte string, in the unit of the area width.
using MeasureFn = std::function<double(std::string_view)>;

// A display line reads back as at most this many bytes (whole characters).
constexpr std::size_t kMaxDisplayLineRead = 4096;

// Lays value (code page 936 bytes) out as one word-wrapped paragraph in a
// text area areaWidth wide and returns its display lines as they read back:
//  - a line holds as many characters as fit;
//  - it breaks after the last space that fits; spaces at a break hang at the
//    end of the line they end and are not measured for fit, so a space that
//    no longer fits still ends the line and is read back with it;
//  - a double-byte character is a word of its own: a line may break before or
//    after it, never inside it;
//  - where no break fits, the line is cut after the last character that fits,
//    and it always takes at least one character.
// An empty value gives one empty line. Lines are measured whole (measure of
// the line so far), so kerning or shaping can never make a line wider than
// the check saw.
std::vector<std::string> breakIntoLines(std::string_view value, double areaWidth,
                                        const MeasureFn& measure);

} // namespace mailsheet

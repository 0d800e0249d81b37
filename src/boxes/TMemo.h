#pragma once

#include "engine/TFont.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mailsheet {

// A hidden word-wrapping multi-line text box with a vertical scroll bar, used
// to count the display lines of a value at a given box width. It is no
// window: it lays its lines out with the box font's real glyph widths, the
// way the report measures text, so a line that fits the box is measured the
// same way the report will draw it.
class TMemo {
public:
    // Box metrics in screen pixels. The text area in which a display line must
    // fit is the box width less the sunken client edge on both sides, the
    // vertical scroll bar (always shown) and the inner text margin on both
    // sides: a 124 px box has a 101 px text area.
    static constexpr int kClientEdgePx = 2;
    static constexpr int kVerticalScrollBarPx = 17;
    static constexpr int kTextMarginPx = 1;

    // The launcher form's font, which the boxes inherit: 11 px high, i.e.
    // 8.25 points at 96 pixels per inch.
    static constexpr double kFontPointSize = 8.25;

    // The box font with its stand-in faces. Chinese glyphs fall back per
    // character to the Chinese face in the list.
    static TFont font();

    TMemo(std::string name, int widthPx);

    const std::string& name() const { return name_; }

    // Width of the whole box in pixels; the lines wrap anew at the next read.
    void setWidth(int px);
    int width() const { return width_; }

    // Width of the text area in pixels (may be 0 or less for tiny boxes; a
    // display line still takes at least one character).
    int textAreaWidth() const;

    // Removes all text.
    void clear();

    // Appends value as one line, that is one paragraph followed by a line break.
    void add(std::string_view value);

    // Number of display lines; the empty line after the final break is not counted.
    int count() const;

    // Display line i (from 0) as read back: at most 4096 bytes; empty past the end.
    std::string line(int i) const;

private:
    const std::vector<std::string>& displayLines() const;

    std::string name_;
    int width_;
    std::vector<std::string> paragraphs_;
    // Laid out on the first read after a change; needs the application's fonts.
    mutable std::optional<std::vector<std::string>> lines_;
    mutable int laidOutWidth_ = 0;
    mutable std::vector<std::string> laidOutParagraphs_;
};

} // namespace mailsheet

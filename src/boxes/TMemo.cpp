#include "boxes/TMemo.h"

#include "text/Cp936.h"
#include "text/LineBreaker.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace mailsheet {

namespace {

// The paragraph as display lines in a text area areaPx wide.
std::vector<std::string> layOut(int areaPx, std::string_view paragraph)
{
    const TFont box = TMemo::font();
    // The box lays its text out with linear advances: it was made to measure
    // every glyph at least as wide, relative to its printed width, as the
    // statement's whole-pixel metrics print it.
    const fonts::Font& boxFont = fonts::Font::get(box.families, box.pointSize, box.bold, fonts::Metrics::Linear);
    const MeasureFn measure = [&boxFont](std::string_view bytes) { return boxFont.width(cp936::toUnicode(bytes)); };
    return breakIntoLines(paragraph, areaPx, measure);
}

// Paragraphs laid out before, by text area width. The fitting handlers
// measure the same fund and agency names statement after statement, and
// laying one out measures every prefix of its lines: each is laid out once.
// Bounded: emptied when full. Not thread-safe, like the fonts.
class ParagraphLayouts {
public:
    const std::vector<std::string>& lines(int areaPx, const std::string& paragraph)
    {
        Layouts& layouts = forWidth(areaPx);
        if (const auto found = layouts.find(paragraph); found != layouts.end())
            return found->second;
        if (layouts.size() >= kLimit)
            layouts.clear();
        return layouts.emplace(paragraph, layOut(areaPx, paragraph)).first->second;
    }

private:
    static constexpr std::size_t kLimit = 20000; // per width; a handful of widths are in use
    using Layouts = std::unordered_map<std::string, std::vector<std::string>>;

    Layouts& forWidth(int areaPx)
    {
        for (auto& [width, layouts] : byWidth_)
            if (width == areaPx)
                return layouts;
        return byWidth_.emplace_back(areaPx, Layouts{}).second;
    }

    std::vector<std::pair<int, Layouts>> byWidth_;
};

const std::vector<std::string>& paragraphLines(int areaPx, const std::string& paragraph)
{
    static auto* layouts = new ParagraphLayouts;
    return layouts->lines(areaPx, paragraph);
}

} // namespace

TFont TMemo::font()
{
    // The box font "MS Sans Serif" is not installed here; its stand-ins are
    // chosen so that a display line never prints wider than its cell. The
    // report prints in the face standing in for "宋体", whose half-width
    // glyphs are 0.5 em and Chinese glyphs 1 em, at 12 px. DejaVu Sans Mono
    // (0.6 em) and WenQuanYi Micro Hei (1 em) at 11 px measure every glyph at
    // least 11/12 of its printed width, so a line that fits a text area prints
    // within 12/11 of it: 51, 54, 101 and 105 px print within 56, 59, 110 and
    // 115 px, inside the 56, 59, 124 and 128 px texts.
    static const TFont boxFont{{"DejaVu Sans Mono", "WenQuanYi Micro Hei", "AR PL UMing CN"}, kFontPointSize, false};
    return boxFont;
}

TMemo::TMemo(std::string name, int widthPx) : name_(std::move(name)), width_(widthPx) {}

void TMemo::setWidth(int px)
{
    width_ = px;
}

int TMemo::textAreaWidth() const
{
    return width_ - 2 * kClientEdgePx - kVerticalScrollBarPx - 2 * kTextMarginPx;
}

void TMemo::clear()
{
    paragraphs_.clear();
}

void TMemo::add(std::string_view value)
{
    paragraphs_.emplace_back(value);
}

int TMemo::count() const
{
    return static_cast<int>(displayLines().size());
}

std::string TMemo::line(int i) const
{
    const auto& lines = displayLines();
    if (i < 0 || i >= static_cast<int>(lines.size()))
        return {};
    return lines[static_cast<std::size_t>(i)];
}

const std::vector<std::string>& TMemo::displayLines() const
{
    // The three texts of a fitted cell measure the same value at the same
    // width one after another: the layout is made again only on a change.
    if (lines_ && laidOutWidth_ == width_ && laidOutParagraphs_ == paragraphs_)
        return *lines_;
    const int areaPx = textAreaWidth();
    std::vector<std::string> lines;
    for (const std::string& paragraph : paragraphs_) {
        const std::vector<std::string>& wrapped = paragraphLines(areaPx, paragraph);
        lines.insert(lines.end(), wrapped.begin(), wrapped.end());
    }
    lines_ = std::move(lines);
    laidOutWidth_ = width_;
    laidOutParagraphs_ = paragraphs_;
    return *lines_;
}

} // namespace mailsheet

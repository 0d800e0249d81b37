/*
 * Turns text bytes into laid-out lines and remembers those asked for again. A miss converts the
 * bytes and cuts the line, then parks it in notKept_ or stores it in lines_, depending on whether
 * its hash was seen before.
 */
#include "engine/LineCache.h"

#include "text/Cp936.h"

#include <functional>
#include <utility>

namespace mailsheet {

LineCache::LineCache(std::size_t limit) : limit_(limit) {}

LineCache::KeyView LineCache::keyOf(const fonts::Font& font, int widthPx, std::string_view bytes)
{
    std::size_t h = std::hash<std::string_view>{}(bytes);
    h ^= std::hash<const void*>{}(&font) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<int>{}(widthPx) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return {&font, widthPx, h, bytes};
}

const text_line::Line& LineCache::line(const fonts::Font& font, int widthPx, std::string_view bytes)
{
    const KeyView key = keyOf(font, widthPx, bytes);
    if (const auto found = lines_.find(key); found != lines_.end())
        return found->second;
    const QString text = cp936::toUnicode(bytes);
    text_line::Line line = widthPx == kWholeLine ? text_line::wholeLine(text, font)
                                                 : text_line::firstLine(text, font, widthPx);
    // Only the hash is remembered, so a first ask whose hash matches an earlier one is simply kept
    // at once.
    if (!askedBefore_.askedBefore(key.hash)) {
        notKept_ = std::move(line);
        return notKept_;
    }
    // Clearing before the insert keeps the returned reference valid, but ends those from earlier
    // calls.
    if (lines_.size() >= limit_)
        lines_.clear();
    return lines_.emplace(Key{&font, widthPx, key.hash, std::string(bytes)}, std::move(line)).first->second;
}

LineCache& LineCache::shared()
{
    // Lives as long as the fonts its keys point to.
    static auto* cache = new LineCache;
    return *cache;
}

} // namespace mailsheet

#pragma once

#include "engine/TextLine.h"
#include "fonts/Font.h"
#include "fonts/SecondAsk.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mailsheet {

// The lines that texts print, by font, width and bytes. A batch prints the
// same captions, fund names, codes and dates statement after statement; a
// line found here is neither converted, shaped nor cut again. A line is kept
// from the second time it is asked for: the many values a batch prints only
// once (amounts, account numbers) would fill the memory for nothing. Bounded
// like the fonts' shape caches: emptied when full. Not thread-safe, like the
// fonts.
class LineCache {
public:
    static constexpr int kWholeLine = -1; // never wrapped: an auto-size text

    explicit LineCache(std::size_t limit = kDefaultLimit);

    // The first line of bytes (code page 936) wrapped to widthPx in font
    // (text_line::firstLine), or for kWholeLine its whole line
    // (text_line::wholeLine). Valid until the next call.
    const text_line::Line& line(const fonts::Font& font, int widthPx, std::string_view bytes);

    std::size_t size() const { return lines_.size(); } // lines kept

    // The process's cache, for the report runs.
    static LineCache& shared();

private:
    // Enough for every caption and every recurring value of many statements.
    static constexpr std::size_t kDefaultLimit = 20000;

    // The hash is taken once per ask and kept with the key: walking a chain
    // compares hashes, and reads another key's bytes only when they match.
    struct Key {
        const fonts::Font* font;
        int widthPx;
        std::size_t hash;
        std::string bytes;
    };
    struct KeyView {
        const fonts::Font* font;
        int widthPx;
        std::size_t hash;
        std::string_view bytes;
    };
    static KeyView keyOf(const fonts::Font& font, int widthPx, std::string_view bytes);

    // Looked up with a view of the bytes, so a hit copies nothing.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(const KeyView& k) const { return k.hash; }
        std::size_t operator()(const Key& k) const { return k.hash; }
    };
    struct Equal {
        using is_transparent = void;
        static KeyView view(const Key& k) { return {k.font, k.widthPx, k.hash, k.bytes}; }
        static KeyView view(const KeyView& k) { return k; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const
        {
            const KeyView x = view(a);
            const KeyView y = view(b);
            return x.hash == y.hash && x.font == y.font && x.widthPx == y.widthPx && x.bytes == y.bytes;
        }
    };

    std::size_t limit_;
    std::unordered_map<Key, text_line::Line, Hash, Equal> lines_;
    fonts::SecondAsk askedBefore_;
    text_line::Line notKept_; // the last line made and not kept
};

} // namespace mailsheet

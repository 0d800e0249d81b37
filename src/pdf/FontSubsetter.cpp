/*
 * Cuts a TrueType face down to the glyphs a document needs. subsetFont checks the font's version,
 * has glyphClosure add glyph 0 and the components of composites, and passes the result to HarfBuzz
 * or to subsetMinimal, which builds the new file itself. The list must be sorted, free of repeats
 * and complete by then, because a glyph's new id is its position in it.
 */
#include "pdf/FontSubsetter.h"

#include "pdf/HarfBuzzSubsetter.h"
#include "pdf/SfntFile.h"
#include "text/Error.h"

#include <algorithm>
#include <cstring>

namespace mailsheet::pdf {
namespace {

constexpr std::uint32_t kTrueTypeVersion = 0x00010000;
constexpr std::uint32_t kAppleTrueTypeVersion = tableTag("true");

// Composite glyph component flags.
constexpr std::uint16_t kArgsAreWords = 0x0001;
constexpr std::uint16_t kHaveScale = 0x0008;
constexpr std::uint16_t kMoreComponents = 0x0020;
constexpr std::uint16_t kHaveXYScale = 0x0040;
constexpr std::uint16_t kHaveTwoByTwo = 0x0080;

// Sizes of head, hhea and the fixed part of post. Once a table is known to be this long, the fixed
// offsets used below lie inside it.
constexpr std::size_t kHeadSize = 54;
constexpr std::size_t kHheaSize = 36;
constexpr std::size_t kPostHeaderSize = 32;

[[noreturn]] void malformedFont() { throw Error("Malformed font data"); }

// The outlines of a face: glyph g is glyf[loca[g], loca[g + 1]).
class Outlines {
public:
    explicit Outlines(const SfntFile& font)
        : glyf_(font.table(tableTag("glyf")))
        , loca_(font.table(tableTag("loca")))
    {
        const std::string_view head = font.table(tableTag("head"));
        const std::string_view maxp = font.table(tableTag("maxp"));
        if (head.size() < kHeadSize || maxp.size() < 6 || glyf_.empty())
            throw Error("Not a TrueType outline font");
        // head keeps the loca format at byte 50: 0 means 16-bit entries, otherwise they are
        // 32-bit.
        longOffsets_ = readS16(head.data() + 50) != 0;
        glyphCount_ = readU16(maxp.data() + 4);
        // loca has one entry more than there are glyphs, so that the last glyph has an end too:
        // 100 glyphs with short entries take 202 bytes.
        if (loca_.size() < (std::size_t(glyphCount_) + 1) * (longOffsets_ ? 4 : 2))
            malformedFont();
    }

    std::uint32_t glyphCount() const { return glyphCount_; }

    // Empty for a glyph without an outline, such as a space, whose two offsets are equal. The test
    // on g also keeps entry g + 1 inside loca.
    std::string_view glyph(std::uint32_t g) const
    {
        if (g >= glyphCount_)
            malformedFont();
        const std::size_t begin = offset(g);
        const std::size_t end = offset(g + 1);
        if (begin > end || end > glyf_.size())
            malformedFont();
        return glyf_.substr(begin, end - begin);
    }

private:
    std::size_t offset(std::uint32_t g) const
    {
        // Short entries count units of two bytes, so a stored 50 means byte 100.
        return longOffsets_ ? readU32(loca_.data() + 4 * std::size_t(g)) : 2 * std::size_t(readU16(loca_.data() + 2 * std::size_t(g)));
    }

    std::string_view glyf_;
    std::string_view loca_;
    bool longOffsets_ = false;
    std::uint32_t glyphCount_ = 0;
};

// A negative contour count at the start marks a composite. Glyphs too short for the 10-byte
// header, empty ones included, count as simple.
bool isComposite(std::string_view glyph) { return glyph.size() >= 10 && readS16(glyph.data()) < 0; }

// Calls f(offset of the component's glyph id) for each component of a composite glyph.
template<typename F>
void forEachComponent(std::string_view glyph, F&& f)
{
    std::size_t at = 10; // after the glyph header
    for (;;) {
        // Covers the flags and the glyph id, so f can use two bytes at the offset it gets.
        if (at + 4 > glyph.size())
            malformedFont();
        const std::uint16_t flags = readU16(glyph.data() + at);
        f(at + 2);
        // Steps over flags and id, two arguments and an optional transform. With word arguments
        // and separate x and y scales, the next component starts 4 + 4 + 4 = 12 bytes on.
        at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
        if (flags & kHaveScale)
            at += 2;
        else if (flags & kHaveXYScale)
            at += 4;
        else if (flags & kHaveTwoByTwo)
            at += 8;
        if (!(flags & kMoreComponents))
            return;
    }
}

// The sfnt checksum: big-endian 32-bit words added modulo 2^32. A short tail is filled up with
// zeros, so the bytes 01 02 add 0x01020000.
std::uint32_t checksum(std::string_view data)
{
    std::uint32_t sum = 0;
    const std::size_t whole = data.size() & ~std::size_t{3};
    for (std::size_t i = 0; i < whole; i += 4)
        sum += readU32(data.data() + i);
    if (whole < data.size()) {
        char last[4] = {0, 0, 0, 0};
        std::memcpy(last, data.data() + whole, data.size() - whole);
        sum += readU32(last);
    }
    return sum;
}

void putU16(char* p, std::uint32_t v)
{
    p[0] = static_cast<char>(v >> 8);
    p[1] = static_cast<char>(v);
}
void putU32(char* p, std::uint32_t v)
{
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}
// A table of the subset: copied from the face, or written in place.
struct Table {
    std::uint32_t tag;
    // The length without padding, as the table record states it; offsets are worked out from
    // padded lengths.
    std::size_t size;
    std::string_view source; // empty for glyf, loca and hmtx
    std::size_t offset = 0;
};

std::size_t padded(std::size_t size) { return (size + 3) & ~std::size_t{3}; }

// Sizes and places the tables first, so that the file is allocated once, then copies, patches and
// fills them in place. keep must be a glyph closure; it is returned as the list of old ids.
FontSubset subsetMinimal(const SfntFile& font, std::vector<std::uint32_t> keep)
{
    const Outlines outlines(font);
    const std::string_view hhea = font.table(tableTag("hhea"));
    const std::string_view hmtx = font.table(tableTag("hmtx"));
    if (hhea.size() < kHheaSize)
        malformedFont();
    // The number of full metrics, each an advance and a side bearing. Glyphs beyond them share the
    // last advance and store only a bearing, so 10 glyphs with 8 metrics need 4 * 8 + 2 * 2 = 36
    // bytes.
    const std::uint32_t hMetrics = readU16(hhea.data() + 34);
    const std::uint32_t glyphCount = outlines.glyphCount();
    if (hMetrics == 0 || hmtx.size() < 4 * std::size_t(hMetrics) + 2 * std::size_t(glyphCount - std::min(glyphCount, hMetrics)))
        malformedFont();
    const auto count = static_cast<std::uint32_t>(keep.size());
    // Holds only for glyphs in keep, which is why components must be in it. With keep 0, 5, 9, old
    // glyph 9 becomes 2.
    const auto newId = [&](std::uint32_t old) {
        return static_cast<std::uint32_t>(std::lower_bound(keep.begin(), keep.end(), old) - keep.begin());
    };

    std::size_t glyfSize = 0;
    for (std::uint32_t g : keep)
        glyfSize += padded(outlines.glyph(g).size());
    // These three have no source because their contents depend on the new numbering and are
    // written further down.
    std::vector<Table> tables = {
        {tableTag("glyf"), std::max<std::size_t>(glyfSize, 4), {}}, // an empty glyf would read as missing
        {tableTag("loca"), 4 * (std::size_t(count) + 1), {}},
        {tableTag("hmtx"), 4 * std::size_t(count), {}},
    };
    for (const std::uint32_t tag : {tableTag("head"), tableTag("hhea"), tableTag("maxp"), tableTag("post"), tableTag("cvt "),
                                    tableTag("fpgm"), tableTag("prep"), tableTag("gasp"), tableTag("OS/2")}) {
        std::string_view data = font.table(tag);
        if (tag == tableTag("post")) {
            if (data.size() < kPostHeaderSize)
                continue;
            data = data.substr(0, kPostHeaderSize); // the header only: no glyph names
        }
        if (!data.empty())
            tables.push_back(Table{tag, data.size(), data});
    }
    // The format wants table records in ascending tag order, as readers may search them by halves.
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });

    const auto tableCount = static_cast<std::uint16_t>(tables.size());
    // A 12-byte header and 16 bytes per record come first: with 10 tables, the data starts at 172.
    std::size_t size = 12 + 16 * std::size_t(tableCount);
    for (Table& t : tables) {
        t.offset = size;
        size += padded(t.size);
    }
    // The zero fill doubles as the padding after each table, which the checksums include.
    std::string program(size, '\0');
    char* const base = program.data();
    // The tag must be present. glyf, loca and hmtx are put in above, head, hhea and maxp have
    // passed size checks, and post is looked for before use.
    const auto at = [&](std::uint32_t tag) -> const Table& {
        return *std::find_if(tables.begin(), tables.end(), [&](const Table& t) { return t.tag == tag; });
    };
    for (const Table& t : tables)
        if (!t.source.empty())
            std::memcpy(base + t.offset, t.source.data(), t.size);

    // Outlines, their offsets and metrics, in the new order; composites point at new ids.
    char* glyf = base + at(tableTag("glyf")).offset;
    char* loca = base + at(tableTag("loca")).offset;
    char* metrics = base + at(tableTag("hmtx")).offset;
    std::size_t glyfOffset = 0;
    for (std::uint32_t g : keep) {
        putU32(loca, static_cast<std::uint32_t>(glyfOffset));
        loca += 4;
        const std::string_view data = outlines.glyph(g);
        char* glyph = glyf + glyfOffset;
        std::memcpy(glyph, data.data(), data.size());
        // New ids take two bytes like the old ones, so offsets found in the original glyph hold in
        // the copy.
        if (isComposite(data))
            forEachComponent(data, [&](std::size_t component) { putU16(glyph + component, newId(readU16(data.data() + component))); });
        glyfOffset += padded(data.size());
        // With 8 full metrics, glyph 9 takes its advance from entry 7 and its bearing from byte 4
        // * 8 + 2 * 1 = 34.
        const char* metric = hmtx.data() + 4 * std::size_t(std::min(g, hMetrics - 1));
        std::memcpy(metrics, metric, 2);
        std::memcpy(metrics + 2, g < hMetrics ? metric + 2 : hmtx.data() + 4 * std::size_t(hMetrics) + 2 * std::size_t(g - hMetrics), 2);
        metrics += 4;
    }
    // The extra entry closes the last glyph.
    putU32(loca, static_cast<std::uint32_t>(glyfOffset));

    char* head = base + at(tableTag("head")).offset;
    putU32(head + 8, 0);  // checkSumAdjustment, set below
    putU16(head + 50, 1); // long loca offsets
    // Each kept glyph now has a full metric, so the metric count equals the glyph count.
    putU16(base + at(tableTag("hhea")).offset + 34, count);
    putU16(base + at(tableTag("maxp")).offset + 4, count);
    if (std::any_of(tables.begin(), tables.end(), [](const Table& t) { return t.tag == tableTag("post"); }))
        putU32(base + at(tableTag("post")).offset, 0x00030000);

    // Finds the largest power of two within the table count for the header's search fields. 10
    // tables give 8 and 3, so the fields are 128, 3 and 160 - 128 = 32.
    std::uint16_t power = 1, log2 = 0;
    while (power * 2 <= tableCount) {
        power *= 2;
        ++log2;
    }
    putU32(base, kTrueTypeVersion);
    putU16(base + 4, tableCount);
    putU16(base + 6, power * 16u);
    putU16(base + 8, log2);
    putU16(base + 10, tableCount * 16u - power * 16u);
    char* record = base + 12;
    for (const Table& t : tables) {
        putU32(record, t.tag);
        // Taken after the patches above and while the adjustment in head is still 0, as the format
        // defines it.
        putU32(record + 4, checksum(std::string_view(base + t.offset, padded(t.size))));
        putU32(record + 8, static_cast<std::uint32_t>(t.offset));
        putU32(record + 12, static_cast<std::uint32_t>(t.size));
        record += 16;
    }
    // Must come last, since it sums the finished file, records included, with the field at 0. The
    // value brings the file's total to 0xB1B0AFBA.
    putU32(head + 8, 0xB1B0AFBAu - checksum(program));
    return FontSubset{std::move(program), std::move(keep)};
}

} // namespace

std::vector<std::uint32_t> glyphClosure(const SfntFile& font, const std::vector<std::uint32_t>& glyphs)
{
    const Outlines outlines(font);
    std::vector<std::uint32_t> keep;
    keep.reserve(glyphs.size() + 1);
    keep.push_back(0);
    keep.insert(keep.end(), glyphs.begin(), glyphs.end());
    std::sort(keep.begin(), keep.end());
    keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
    if (keep.back() >= outlines.glyphCount())
        throw Error("Glyph " + std::to_string(keep.back()) + " is not in the font");

    // Components of composites, and their components, until nothing new turns up.
    std::vector<std::uint32_t> pending(keep);
    std::vector<std::uint32_t> found;
    int depth = 0;
    while (!pending.empty()) {
        // Each round goes one level deeper and queues only glyphs not kept so far. If round 16
        // still finds new ones, the font is rejected.
        if (++depth > 16)
            malformedFont(); // a component cycle
        found.clear();
        for (std::uint32_t g : pending) {
            const std::string_view data = outlines.glyph(g);
            if (!isComposite(data))
                continue;
            forEachComponent(data, [&](std::size_t component) {
                const std::uint32_t c = readU16(data.data() + component);
                if (c >= outlines.glyphCount())
                    malformedFont();
                if (!std::binary_search(keep.begin(), keep.end(), c))
                    found.push_back(c);
            });
        }
        // Several composites may share a component, and the merge below needs sorted input.
        // Collecting in found also leaves keep unchanged while it is being searched.
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        const std::size_t before = keep.size();
        keep.insert(keep.end(), found.begin(), found.end());
        std::inplace_merge(keep.begin(), keep.begin() + std::ptrdiff_t(before), keep.end());
        pending.swap(found);
    }
    return keep;
}

FontSubset subsetFont(std::string_view fileData, int faceIndex, const std::vector<std::uint32_t>& glyphs, Subsetter subsetter)
{
    const SfntFile font(fileData, faceIndex);
    // Fonts with CFF outlines carry another version and have no glyf table to cut.
    if (font.sfntVersion() != kTrueTypeVersion && font.sfntVersion() != kAppleTrueTypeVersion)
        throw Error("Not a TrueType outline font");
    std::vector<std::uint32_t> keep = glyphClosure(font, glyphs);
    if (subsetter == Subsetter::HarfBuzz)
        return subsetWithHarfBuzz(fileData, faceIndex, std::move(keep));
    return subsetMinimal(font, std::move(keep));
}

} // namespace mailsheet::pdf

/*
 * Turns one font face and the glyphs drawn from it into the objects of a composite PDF font. While
 * pages are drawn, use() hands out character ids from slots_ and nothing is embedded yet; subset()
 * then passes those slots to embed(), which cuts the font program down and builds the compressed
 * streams, and write() puts the finished EmbeddedFont into the file. They must run in that order,
 * since write() and its helpers read embedded_. Fixed fonts go through a cache held per thread, so
 * one EmbeddedFont may be shared by several PdfFont objects and is not changed once made.
 */
#include "pdf/PdfFont.h"

#include "pdf/Deflate.h"
#include "pdf/PdfFile.h"
#include "pdf/SfntFile.h"
#include "text/Error.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace mailsheet::pdf {
namespace {

constexpr int kBfCharsPerBlock = 100;     // the most a bfchar block may hold
constexpr std::size_t kMaxTextUnits = 256; // ToUnicode targets are at most 512 bytes

// Font descriptor flags.
constexpr int kFixedPitch = 1;
constexpr int kSymbolic = 4;
constexpr int kItalic = 64;

// Rounds to the nearest thousandth of the em: 1229 units in an em of 2048 give 600. Both use() and
// embed() convert advances here, so width() and the W array agree.
int toThousandths(double fontUnits, int unitsPerEm)
{
    return static_cast<int>(std::lround(fontUnits * 1000.0 / unitsPerEm));
}

// Six capital letters that name this glyph set, as subset fonts are named.
std::string subsetTag(const std::vector<std::uint32_t>& glyphs)
{
    std::uint64_t hash = 0xcbf29ce484222325ull; // FNV-1a
    for (std::uint32_t g : glyphs)
        for (int shift = 0; shift < 32; shift += 8) {
            // Ids are fed in low byte first, whatever the machine's byte order, so equal glyph
            // lists give equal tags in every run.
            hash ^= (g >> shift) & 0xff;
            hash *= 0x100000001b3ull;
        }
    std::string tag(6, 'A');
    for (char& c : tag) {
        // Base 26 digits, the least significant first: a hash of 27 would give BBAAAA.
        c = static_cast<char>('A' + hash % 26);
        hash /= 26;
    }
    return tag;
}

// A PDF name's characters: regular ones as they are, others as #xx.
std::string nameCharacters(std::string_view s)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    static constexpr std::string_view kDelimiters = "()<>[]{}/%#";
    std::string name;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        // A space becomes #20 and an opening parenthesis #28, because left as they are they would
        // end the name early. The # itself is escaped too, since it starts an escape.
        if (b > 0x20 && b < 0x7f && kDelimiters.find(c) == std::string_view::npos) {
            name += c;
        } else {
            name += '#';
            name += kDigits[b >> 4];
            name += kDigits[b & 15];
        }
    }
    return name;
}

// A glyph and the text it stands for, listed by character id from 1 on.
using GlyphText = std::pair<std::uint32_t, std::u16string_view>;

std::string compressed(Deflater& deflater, std::string_view data)
{
    return std::string(deflater.compress(data));
}

std::string toUnicodeCMap(const std::vector<GlyphText>& glyphs)
{
    ByteWriter out;
    out << "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
           "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
           "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n"
           "1 begincodespacerange\n<0000><FFFF>\nendcodespacerange\n";
    // Glyphs with an empty text get no entry, so the ids listed here can have gaps. They are
    // gathered first because each block states its number of lines before the lines themselves.
    std::vector<std::uint32_t> mapped; // character ids with a text
    mapped.reserve(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        if (!glyphs[i].second.empty())
            mapped.push_back(static_cast<std::uint32_t>(i + 1));
    // 250 mapped ids make blocks of 100, 100 and 50; when no glyph has a text, no block is
    // written.
    for (std::size_t i = 0; i < mapped.size(); i += kBfCharsPerBlock) {
        const std::size_t end = std::min(mapped.size(), i + kBfCharsPerBlock);
        out.integer(end - i) << " beginbfchar\n";
        for (std::size_t j = i; j < end; ++j) {
            out << '<';
            out.hex4(mapped[j]) << "><";
            for (const char16_t unit : glyphs[mapped[j] - 1].second)
                out.hex4(unit);
            out << ">\n";
        }
        out << "endbfchar\n";
    }
    out << "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
    return std::move(out.bytes());
}

// Character id 0 is glyph 0; id i is the subset's number for glyphs[i - 1].
std::string cidToGidMap(const std::vector<std::uint32_t>& kept, const std::vector<GlyphText>& glyphs)
{
    std::string map(2 * (glyphs.size() + 1), '\0');
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        // lower_bound needs kept in ascending order and does not check for a match, so each glyph
        // asked for must have been kept by the subsetter. With kept 0, 5, 9 and glyph 9 as id 1,
        // glyph 5 as id 2, the map reads 00 00 00 02 00 01.
        const auto gid = static_cast<std::uint32_t>(std::lower_bound(kept.begin(), kept.end(), glyphs[i].first) - kept.begin());
        map[2 * (i + 1)] = static_cast<char>(gid >> 8);
        map[2 * (i + 1) + 1] = static_cast<char>(gid & 0xff);
    }
    return map;
}

// Every character id of the font is present: ids 0..n-1, high bit first.
std::string cidSetBits(std::size_t count)
{
    std::string bits((count + 7) / 8, '\xff');
    // Bits past the last id must be clear. Ten ids take two bytes, and the second is 0xff shifted
    // left by 6 and cut to a byte, 0xC0, which marks ids 8 and 9.
    if (count % 8)
        bits.back() = static_cast<char>(0xff << (8 - count % 8));
    return bits;
}

// The glyphs come in character id order, and the widths and ToUnicode entries follow it. The
// subset program instead numbers its glyphs by ascending glyph id of the face, and the map from
// cidToGidMap() joins the two numberings.
std::shared_ptr<const EmbeddedFont> embed(const fonts::Face& face, const std::vector<GlyphText>& glyphs,
                                          Subsetter subsetter, bool withCidSet, Deflater& deflater)
{
    std::vector<std::uint32_t> ids;
    ids.reserve(glyphs.size());
    for (const GlyphText& g : glyphs)
        ids.push_back(g.first);
    FontSubset subset;
    try {
        // The upper half of a face index names an instance.
        subset = subsetFont(face.fileData(), face.index() & 0xFFFF, ids, subsetter);
    } catch (const Error&) {
        // The subsetter's own message is replaced by one that names the font file. Exceptions of
        // other types pass through unchanged.
        throw Error("Cannot embed font " + face.path());
    }
    auto font = std::make_shared<EmbeddedFont>();
    font->glyphs = std::move(subset.glyphs);
    font->widths.reserve(glyphs.size() + 1);
    // Id 0 has no entry in glyphs, so its width goes in first; from there on widths[i + 1] belongs
    // to glyphs[i].
    font->widths.push_back(toThousandths(face.advance(0), face.unitsPerEm()));
    for (const GlyphText& g : glyphs)
        font->widths.push_back(toThousandths(face.advance(g.first), face.unitsPerEm()));
    std::string name = face.postscriptName();
    if (name.empty())
        name = face.familyName();
    // A face whose name is empty once the spaces are gone is called Font, so that something
    // follows the tag and the plus sign.
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    font->baseFont = subsetTag(font->glyphs) + '+' + nameCharacters(name.empty() ? std::string("Font") : name);
    font->fontFile = compressed(deflater, subset.program);
    font->fontFileLength = subset.program.size();
    font->toUnicode = compressed(deflater, toUnicodeCMap(glyphs));
    font->cidToGidMap = compressed(deflater, cidToGidMap(font->glyphs, glyphs));
    if (withCidSet)
        font->cidSet = compressed(deflater, cidSetBits(glyphs.size() + 1));
    return font;
}

// The fixed fonts made on this thread, by everything their bytes follow from.
// A batch prints a few layouts, so a small cache holds them all; when it
// fills up anyway it starts over rather than keeping track of use.
struct FixedFontCache {
    static constexpr std::size_t kMaxEntries = 64;
    std::unordered_map<std::string, std::shared_ptr<const EmbeddedFont>> fonts;
    std::uint64_t hits = 0;
};

// Being thread_local, the cache needs no lock, and its hit count covers the calling thread alone.
FixedFontCache& fixedFontCache()
{
    thread_local FixedFontCache cache;
    return cache;
}

void appendU32(std::string& key, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        key += static_cast<char>((value >> shift) & 0xff);
}

// The key spells its parts out rather than hashing them, so different glyph lists cannot collide.
// Glyph order counts as well: the same glyphs first used in another order get other character ids
// and so other streams.
std::string cacheKey(const fonts::Face& face, Subsetter subsetter, const std::vector<GlyphText>& glyphs)
{
    std::string key = face.path();
    key += '\0';
    // The whole index goes in, with the instance in its upper half, although the subsetter is
    // given the lower half alone.
    appendU32(key, static_cast<std::uint32_t>(face.index()));
    key += static_cast<char>(subsetter);
    for (const auto& [glyph, text] : glyphs) {
        appendU32(key, glyph);
        // The length comes before the units; without it the end of one text could be read as the
        // start of the next glyph.
        appendU32(key, static_cast<std::uint32_t>(text.size()));
        for (const char16_t unit : text) {
            key += static_cast<char>(unit & 0xff);
            key += static_cast<char>(unit >> 8);
        }
    }
    return key;
}

} // namespace

std::uint64_t fixedFontCacheHits() { return fixedFontCache().hits; }

PdfFont::PdfFont(std::shared_ptr<const fonts::Face> face, bool fixed)
    : face_(std::move(face))
    , fixed_(fixed)
{
    slotOfGlyph_.reserve(512);
}

// A repeated glyph keeps its id and width. One first noted without a text takes the first
// non-empty text that comes later, cut to kMaxTextUnits like any other.
std::uint32_t PdfFont::use(std::uint32_t glyph, std::u16string_view text)
{
    // The map stores the index the new slot is about to get, so the push_back has to follow before
    // slots_ changes otherwise. Glyph 40 used first gets id 1, then glyph 7 gets id 2, and glyph
    // 40 again returns 1.
    const auto [it, added] = slotOfGlyph_.try_emplace(glyph, static_cast<std::uint32_t>(slots_.size()));
    if (added)
        slots_.push_back(Slot{glyph, toThousandths(face_->advance(glyph), face_->unitsPerEm()),
                              std::u16string(text.substr(0, kMaxTextUnits))});
    else if (slots_[it->second].text.empty() && !text.empty())
        slots_[it->second].text.assign(text.substr(0, kMaxTextUnits));
    return it->second + 1;
}

void PdfFont::subset(Subsetter subsetter, bool pdfa, Deflater& deflater)
{
    // The texts in this list are views into the strings of slots_, which must stay unchanged until
    // the embedding is done.
    std::vector<GlyphText> glyphs;
    glyphs.reserve(slots_.size());
    for (const Slot& slot : slots_)
        glyphs.emplace_back(slot.glyph, slot.text);

    if (!fixed_) {
        embedded_ = embed(*face_, glyphs, subsetter, pdfa, deflater);
    } else {
        // A cached font serves documents with and without PDF/A alike, so it
        // always carries its CIDSet.
        FixedFontCache& cache = fixedFontCache();
        std::string key = cacheKey(*face_, subsetter, glyphs);
        if (const auto found = cache.fonts.find(key); found != cache.fonts.end()) {
            embedded_ = found->second;
            ++cache.hits;
        } else {
            embedded_ = embed(*face_, glyphs, subsetter, true, deflater);
            // The 65th different font empties the cache before it is added. Fonts dropped this way
            // live on in the PdfFont objects that still share them through embedded_.
            if (cache.fonts.size() >= FixedFontCache::kMaxEntries)
                cache.fonts.clear();
            cache.fonts.emplace(std::move(key), embedded_);
        }
    }
}

void PdfFont::write(PdfFile& file, int first, bool pdfa) const
{
    // The numbers are settled before anything is written because the dictionaries refer to objects
    // that come later. They must cover exactly objectCount() numbers; a cidSet of 0 tells
    // writeDescriptor() to leave the entry out.
    const int cidFont = first + 1, descriptor = first + 2, fontFile = first + 3, toUnicodeMap = first + 4;
    const int glyphMap = first + 5;
    const int cidSet = pdfa ? first + 6 : 0;
    ByteWriter& out = file.out();

    file.beginObject(first) << "<</Type/Font/Subtype/Type0/BaseFont/" << embedded_->baseFont
                            << "/Encoding/Identity-H/DescendantFonts[";
    out.integer(cidFont) << " 0 R]/ToUnicode ";
    out.integer(toUnicodeMap) << " 0 R>>\n";
    file.endObject();

    file.beginObject(cidFont) << "<</Type/Font/Subtype/CIDFontType2/BaseFont/" << embedded_->baseFont
                              << "/CIDSystemInfo<</Registry";
    file.string("Adobe") << "/Ordering";
    file.string("Identity") << "/Supplement 0>>/FontDescriptor ";
    out.integer(descriptor) << " 0 R/CIDToGIDMap ";
    out.integer(glyphMap) << " 0 R";
    writeWidths(file);
    out << ">>\n";
    file.endObject();

    writeDescriptor(file, descriptor, fontFile, cidSet);

    const EmbeddedFont& font = *embedded_;
    file.deflatedStream(fontFile, font.fontFile, [&](ByteWriter& o) { o << "/Length1 "; o.integer(font.fontFileLength); });
    file.deflatedStream(toUnicodeMap, font.toUnicode, [](ByteWriter&) {});
    file.deflatedStream(glyphMap, font.cidToGidMap, [](ByteWriter&) {});
    // pdfa has to be the value subset() was given: a font that is not fixed has no CIDSet data
    // unless it was asked for there.
    if (pdfa)
        file.deflatedStream(cidSet, font.cidSet, [](ByteWriter&) {});
}

// The most common width as DW, the others as runs of consecutive ids.
void PdfFont::writeWidths(PdfFile& file) const
{
    ByteWriter& out = file.out();
    const std::vector<int>& widths = embedded_->widths;
    std::map<int, int> frequency;
    for (int w : widths)
        ++frequency[w];
    // widths holds at least the entry for id 0, so there is a maximum to dereference. On a tie the
    // smallest width wins, as the map is in ascending order, which keeps the output the same from
    // run to run.
    const int common = std::max_element(frequency.begin(), frequency.end(), [](const auto& a, const auto& b) {
                           return a.second < b.second;
                       })->first;
    out << "/DW ";
    out.integer(common);
    out << "/W[";
    const std::size_t n = widths.size();
    // Widths 500 600 600 250 600 come out as /DW 600/W[0[500]3[250]]: ids 1, 2 and 4 fall back to
    // DW, and each run starts with its first id.
    for (std::size_t i = 0; i < n;) {
        if (widths[i] == common) {
            ++i;
            continue;
        }
        out.integer(i) << '[';
        for (bool firstInRun = true; i < n && widths[i] != common; ++i, firstInRun = false) {
            if (!firstInRun)
                out << ' ';
            out.integer(widths[i]);
        }
        out << ']';
    }
    out << ']';
}

void PdfFont::writeDescriptor(PdfFile& file, int number, int fontFile, int cidSet) const
{
    const SfntFile sfnt(face_->fileData(), face_->index() & 0xFFFF);
    const int em = face_->unitsPerEm();
    const std::string_view head = sfnt.table(tableTag("head"));
    const std::string_view post = sfnt.table(tableTag("post"));
    const std::string_view os2 = sfnt.table(tableTag("OS/2"));

    int flags = kSymbolic;
    double italicAngle = 0;
    if (post.size() >= 16) {
        // The angle is a signed 16.16 fixed-point number: 0xFFF40000 reads as -12 degrees. With a
        // missing or short post table the font counts as upright and proportional.
        italicAngle = static_cast<std::int32_t>(readU32(post.data() + 4)) / 65536.0;
        if (readU32(post.data() + 12) != 0)
            flags |= kFixedPitch;
    }
    if (italicAngle != 0)
        flags |= kItalic;
    const int ascent = toThousandths(face_->ascender(), em);
    int capHeight = ascent;
    // Used when the OS/2 table gives no weight. It leads to a StemV of 10 + 220 * 350 / 900 = 95,
    // in whole numbers, while 700 leads to 168; the clamp below keeps the result between 10 and
    // 242 whatever the table holds.
    int weight = 400;
    if (os2.size() >= 6)
        weight = readU16(os2.data() + 4);
    // The cap height occupies bytes 88 and 89 and exists from table version 2 on, hence both
    // tests; otherwise the ascent stands in for it.
    if (os2.size() >= 90 && readU16(os2.data()) >= 2)
        capHeight = toThousandths(readS16(os2.data() + 88), em);
    // The dominant vertical stem is not stored in a TrueType font; this is the
    // usual estimate from the weight class.
    const int stemV = 10 + 220 * (std::clamp(weight, 50, 1000) - 50) / 900;

    ByteWriter& out = file.out();
    file.beginObject(number) << "<</Type/FontDescriptor/FontName/" << embedded_->baseFont << "/Flags ";
    out.integer(flags) << "/FontBBox[";
    for (int i = 0; i < 4; ++i) {
        if (i)
            out << ' ';
        // Four signed 16-bit values from offset 36: the box of the whole face, not of the subset.
        // A short head table gives four zeros.
        out.integer(head.size() >= 44 ? toThousandths(readS16(head.data() + 36 + 2 * i), em) : 0);
    }
    out << "]/ItalicAngle ";
    out.number(italicAngle, 2) << "/Ascent ";
    out.integer(ascent) << "/Descent ";
    // Descent is negative below the baseline in a PDF, so the face's value is negated.
    out.integer(-toThousandths(face_->descender(), em)) << "/CapHeight ";
    out.integer(capHeight) << "/StemV ";
    out.integer(stemV) << "/FontFile2 ";
    out.integer(fontFile) << " 0 R";
    if (cidSet) {
        out << "/CIDSet ";
        out.integer(cidSet) << " 0 R";
    }
    out << ">>\n";
    file.endObject();
}

} // namespace mailsheet::pdf

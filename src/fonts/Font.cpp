#include "fonts/Font.h"

#include "fonts/FaceImpl.h"
#include "fonts/SecondAsk.h"
#include "text/Error.h"

#include <fontconfig/fontconfig.h>

#include <QHash>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace mailsheet::fonts {

namespace {

// A face that serves a font, with synthetic bold when the family has no bold face.
struct Source {
    std::shared_ptr<const Face> face;
    bool emboldened = false;
};

struct FcMatch {
    std::string file;
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;
};

bool hasFamily(FcPattern* font, const QString& family)
{
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (QString::fromUtf8(reinterpret_cast<const char*>(name)).compare(family, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The installed face fontconfig picks for family at weight, or nothing when
// the family is not installed: fontconfig always offers some font, so its
// best font must really carry the family's name. The font's own pattern is
// read (not the match prepared for rendering, where a synthetic bold already
// claims the bold weight).
std::optional<FcMatch> findFamily(const QString& family, int weight)
{
    static const bool initialised = FcInit() == FcTrue;
    if (!initialised)
        throw Error("Cannot read the font configuration");

    FcPattern* pattern = FcPatternCreate();
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    std::optional<FcMatch> found;
    FcResult result = FcResultNoMatch;
    if (FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result)) {
        if (sorted->nfont > 0 && hasFamily(sorted->fonts[0], family)) {
            FcPattern* font = sorted->fonts[0];
            FcChar8* file = nullptr;
            if (FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch) {
                FcMatch m;
                m.file = reinterpret_cast<const char*>(file);
                FcPatternGetInteger(font, FC_INDEX, 0, &m.index);
                FcPatternGetInteger(font, FC_WEIGHT, 0, &m.weight);
                found = std::move(m);
            }
        }
        FcFontSetDestroy(sorted);
    }
    FcPatternDestroy(pattern);
    return found;
}

std::optional<Source> lookUpFamily(const QString& family, bool bold)
{
    std::optional<FcMatch> m = findFamily(family, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    if (!m)
        return std::nullopt;
    if (!bold)
        return Source{Face::open(m->file, m->index), false};
    if (m->weight >= FC_WEIGHT_BOLD)
        return Source{Face::open(m->file, m->index), false};
    // No bold face: the regular one, emboldened (not, say, a semibold that
    // happened to be nearest).
    if (std::optional<FcMatch> regular = findFamily(family, FC_WEIGHT_REGULAR))
        m = std::move(regular);
    return Source{Face::open(m->file, m->index), true};
}

// A family is looked up once per process, whatever sizes it is used at:
// fontconfig's sorting is by far the dearest step of making a font.
std::optional<Source> resolveFamily(const QString& family, bool bold)
{
    static auto* resolved = new QHash<QString, std::optional<Source>>;
    const QString key = family + (bold ? u'B' : u'R');
    if (const auto found = resolved->constFind(key); found != resolved->constEnd())
        return *found;
    return *resolved->insert(key, lookUpFamily(family, bold));
}

// What a font is asked for by; looked up for every text a report draws, so
// it is compared and hashed as it stands, never formatted into a string.
struct FontKey {
    QStringList families;
    double pointSize;
    bool bold;
    Metrics metrics;

    bool operator==(const FontKey& other) const
    {
        return pointSize == other.pointSize && bold == other.bold && metrics == other.metrics
               && families == other.families;
    }
};

size_t qHash(const FontKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.families, key.pointSize, key.bold, int(key.metrics));
}

// Cached shapes per font: enough for every distinct caption and value of a
// statement many times over, cleared when full so a batch stays bounded.
constexpr qsizetype shapeCacheLimit = 20000;

// Marks, joiners and variation selectors belong with the character before
// them; split off, they would be shaped without their base.
bool isMark(char32_t c)
{
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing;
}

bool isInvisibleJoiner(char32_t c)
{
    return QChar::category(c) == QChar::Other_Format || (c >= 0xFE00 && c <= 0xFE0F)
        || (c >= 0xE0100 && c <= 0xE01EF);
}

} // namespace

struct Font::Impl {
    std::vector<Source> sources; // the primary face first, then the fallbacks in family order
    Metrics metrics = Metrics::WholePixel;
    double emPx = 0;
    double ascentPx = 0;

    hb_buffer_t* buffer = nullptr; // reused for every shape
    hb_language_t language = hb_language_from_string("zh-cn", -1);
    hb_feature_t features[4] = {};

    struct Shaped {
        ShapedText text;
        double width = 0;
    };
    QHash<QString, Shaped> cache;

    struct Span {
        int start;
        int end;
        int source;
    };
    std::vector<Span> spans; // scratch for itemising

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl()
    {
        if (buffer)
            hb_buffer_destroy(buffer);
    }

    // firstSourceWith of each character of the Basic Multilingual Plane
    // asked so far, in blocks of 256 made as they are first needed
    // (kUnknown: not yet asked). Values and captions share their
    // characters, and each character is looked up in the faces once.
    static constexpr std::uint8_t kUnknown = 0xFF;
    using SourceBlock = std::array<std::uint8_t, 256>;
    std::array<std::unique_ptr<SourceBlock>, 256> bmpSources;

    int firstSourceWith(char32_t c) const
    {
        for (int i = 0; i < static_cast<int>(sources.size()); ++i) {
            if (sources[i].face->glyphIndex(c) != 0)
                return i;
        }
        return 0; // nobody has it: the primary face's missing glyph
    }

    int sourceFor(char32_t c, int current)
    {
        // Nothing below U+0300 combines, which keeps the common case short.
        if (current >= 0 && c >= 0x300
            && (isInvisibleJoiner(c) || (isMark(c) && sources[current].face->glyphIndex(c) != 0)))
            return current;
        if (c > 0xFFFF || sources.size() >= kUnknown)
            return firstSourceWith(c);
        std::unique_ptr<SourceBlock>& block = bmpSources[c >> 8];
        if (!block) {
            block = std::make_unique<SourceBlock>();
            block->fill(kUnknown);
        }
        std::uint8_t& source = (*block)[c & 0xFF];
        if (source == kUnknown)
            source = static_cast<std::uint8_t>(firstSourceWith(c));
        return source;
    }

    void itemise(const QString& text)
    {
        spans.clear();
        const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
        const int n = static_cast<int>(text.size());
        int current = -1;
        for (int i = 0; i < n;) {
            const int start = i;
            char32_t c = s[i++];
            if (QChar::isHighSurrogate(c) && i < n && QChar::isLowSurrogate(s[i]))
                c = QChar::surrogateToUcs4(static_cast<char16_t>(c), s[i++]);
            const int source = sourceFor(c, current);
            if (source == current)
                spans.back().end = i;
            else
                spans.push_back({start, i, source});
            current = source;
        }
    }

    double advancePx(hb_position_t fontUnits, const Source& source) const
    {
        const double px = fontUnits * emPx / source.face->unitsPerEm();
        if (metrics == Metrics::Linear)
            return px;
        // Synthetic bold widens each visible glyph by one pixel; glyphs that
        // take no room (marks, joiners) stay at zero.
        return std::round(px) + (source.emboldened && fontUnits != 0 ? 1 : 0);
    }

    ShapedText shape(const QString& text)
    {
        ShapedText out;
        out.text = text;
        if (text.isEmpty())
            return out;
        itemise(text);
        out.runs.reserve(spans.size());
        const auto* utf16 = reinterpret_cast<const uint16_t*>(text.utf16());
        const int n = static_cast<int>(text.size());
        for (const Span& span : spans) {
            const Source& source = sources[span.source];
            hb_buffer_clear_contents(buffer);
            // The whole text goes in as context, so clusters count from its start.
            hb_buffer_add_utf16(buffer, utf16, n, static_cast<unsigned>(span.start),
                                span.end - span.start);
            hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
            // A fixed language, not the process locale's: the same text gets
            // the same glyphs on every machine.
            hb_buffer_set_language(buffer, language);
            hb_buffer_guess_segment_properties(buffer);
            hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(
                                            (span.start == 0 ? HB_BUFFER_FLAG_BOT : 0)
                                            | (span.end == n ? HB_BUFFER_FLAG_EOT : 0)));
            hb_shape(source.face->impl().hbFont, buffer, features, 4);

            unsigned count = 0;
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
            const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
            GlyphRun run;
            run.face = source.face;
            run.emPx = emPx;
            run.emboldened = source.emboldened;
            run.glyphs.resize(count);
            run.advances.resize(count);
            run.clusters.resize(count);
            for (unsigned i = 0; i < count; ++i) {
                run.glyphs[i] = info[i].codepoint;
                run.advances[i] = advancePx(pos[i].x_advance, source);
                run.clusters[i] = static_cast<int>(info[i].cluster);
            }
            out.runs.push_back(std::move(run));
        }
        return out;
    }

    SecondAsk shapedBefore; // a text is kept from its second shaping
    Shaped notKept;         // the last shape made and not kept

    // Valid until the next call.
    const Shaped& cached(const QString& text)
    {
        if (auto it = cache.constFind(text); it != cache.constEnd())
            return *it;
        Shaped shaped;
        shaped.text = shape(text);
        shaped.width = shaped.text.width();
        if (!shapedBefore.askedBefore(qHash(text))) {
            notKept = std::move(shaped);
            return notKept;
        }
        if (cache.size() >= shapeCacheLimit)
            cache.clear();
        return *cache.emplace(text, std::move(shaped));
    }
};

double ShapedText::width() const
{
    double sum = 0;
    for (const GlyphRun& run : runs) {
        for (double a : run.advances)
            sum += a;
    }
    return sum;
}

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;

namespace {

// The fonts most recently asked for, matched by the identity of their family
// list: a layout's texts share a few lists, and this spares hashing and
// comparing every family of a list for every text drawn. A kept copy holds
// the list's storage, so the same storage means the same families (a list
// that is changed gets storage of its own first).
class RecentFonts {
public:
    Font* find(const QStringList& families, double pointSize, bool bold, Metrics metrics) const
    {
        for (const Entry& e : entries_) {
            if (e.font && e.families.constData() == families.constData() && e.families.size() == families.size()
                && e.pointSize == pointSize && e.bold == bold && e.metrics == metrics)
                return e.font;
        }
        return nullptr;
    }

    void add(const QStringList& families, double pointSize, bool bold, Metrics metrics, Font* font)
    {
        entries_[next_] = Entry{families, pointSize, bold, metrics, font};
        next_ = (next_ + 1) % entries_.size();
    }

private:
    struct Entry {
        QStringList families;
        double pointSize = 0;
        bool bold = false;
        Metrics metrics = Metrics::WholePixel;
        Font* font = nullptr;
    };
    std::array<Entry, 16> entries_;
    std::size_t next_ = 0;
};

} // namespace

const Font& Font::get(const QStringList& families, double pointSize, bool bold, Metrics metrics)
{
    static auto* recent = new RecentFonts;
    if (Font* font = recent->find(families, pointSize, bold, metrics))
        return *font;
    // Fonts live for the process, so references handed out stay valid.
    static auto* fonts = new QHash<FontKey, Font*>;
    const FontKey key{families, pointSize, bold, metrics};
    if (Font* font = fonts->value(key)) {
        recent->add(families, pointSize, bold, metrics, font);
        return *font;
    }

    if (families.isEmpty())
        throw Error("No font family is named");
    auto impl = std::make_unique<Impl>();
    for (const QString& family : families) {
        std::optional<Source> source = resolveFamily(family, bold);
        if (!source)
            continue;
        bool seen = false;
        for (const Source& s : impl->sources)
            seen = seen || s.face == source->face;
        if (!seen)
            impl->sources.push_back(std::move(*source));
    }
    if (impl->sources.empty()) {
        // The name the caller asked for; the caller knows what installs it.
        throw Error(QStringLiteral("No font for \"%1\" is installed").arg(families.first()).toStdString());
    }

    impl->metrics = metrics;
    const Face& primary = *impl->sources.front().face;
    const double exactEm = pointSize * 96.0 / 72.0;
    if (metrics == Metrics::WholePixel) {
        impl->emPx = std::round(exactEm);
        impl->ascentPx = std::round(primary.ascender() * impl->emPx / primary.unitsPerEm());
    } else {
        impl->emPx = exactEm;
        impl->ascentPx = primary.ascender() * impl->emPx / primary.unitsPerEm();
    }
    impl->buffer = hb_buffer_create();
    const char* features[] = {"-kern", "-liga", "-clig", "-calt"};
    for (int i = 0; i < 4; ++i)
        hb_feature_from_string(features[i], -1, &impl->features[i]);

    Font* font = new Font(std::move(impl));
    fonts->insert(key, font);
    recent->add(families, pointSize, bold, metrics, font);
    return *font;
}

double Font::emPx() const { return impl_->emPx; }
bool Font::emboldened() const { return impl_->sources.front().emboldened; }
const Face& Font::primaryFace() const { return *impl_->sources.front().face; }
std::shared_ptr<const Face> Font::primaryFacePtr() const { return impl_->sources.front().face; }
double Font::ascentPx() const { return impl_->ascentPx; }

ShapedText Font::shape(const QString& text) const { return impl_->cached(text).text; }
double Font::width(const QString& text) const { return impl_->cached(text).width; }

} // namespace mailsheet::fonts

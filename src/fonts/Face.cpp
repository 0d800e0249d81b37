/*
 * Opens a font file once per process and answers questions about one of its faces: names, vertical
 * metrics, glyph numbers, advances and outlines. Face::open looks in a cache and on a miss has
 * load map the file, then build a FreeType face and a HarfBuzz font over that one mapping.
 * HarfBuzz serves the glyph lookups and advances, FreeType the names, the style and the outlines,
 * which OutlineWalk passes on to the caller's sink. Lengths are given in font units throughout, so
 * callers scale them by unitsPerEm.
 */
#include "fonts/Face.h"

#include "fonts/FaceImpl.h"
#include "text/Error.h"

#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <utility>

namespace mailsheet::fonts {

namespace {

// One FreeType library for the process. It is never freed: faces are cached
// for the process too, and nothing may outlive the library they came from.
FT_Library freetype()
{
    // When the start fails, the throw leaves the static uninitialised, so the next call tries
    // again.
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0)
            throw Error("Cannot start the font library");
        return lib;
    }();
    return library;
}

[[noreturn]] void cannotOpen(const std::string& path)
{
    throw Error("Cannot open font " + path);
}

// Turns FreeType's outline callbacks into OutlineSink calls. FreeType reports where a contour
// starts but not where it ends, so open remembers that one is pending: a glyph with two contours
// gets its first close from the second moveTo and its last from Face::outline.
struct OutlineWalk {
    OutlineSink& sink;
    bool open = false;

    static OutlineWalk& of(void* user) { return *static_cast<OutlineWalk*>(user); }

    static int moveTo(const FT_Vector* to, void* user)
    {
        OutlineWalk& w = of(user);
        if (w.open)
            w.sink.close();
        w.sink.moveTo(to->x, to->y);
        w.open = true;
        // Zero tells FreeType to go on; another value would end the walk early.
        return 0;
    }
    static int lineTo(const FT_Vector* to, void* user)
    {
        of(user).sink.lineTo(to->x, to->y);
        return 0;
    }
    static int conicTo(const FT_Vector* c, const FT_Vector* to, void* user)
    {
        of(user).sink.quadTo(c->x, c->y, to->x, to->y);
        return 0;
    }
    static int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
    {
        of(user).sink.cubicTo(c1->x, c1->y, c2->x, c2->y, to->x, to->y);
        return 0;
    }
};

std::unique_ptr<Face::Impl> load(const std::string& path, int index)
{
    // Each handle is stored in impl as soon as it exists, so a throw further down releases
    // whatever was acquired so far through ~Impl.
    auto impl = std::make_unique<Face::Impl>();
    impl->path = path;
    impl->index = index;

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        cannotOpen(path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        cannotOpen(path);
    }
    void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        cannotOpen(path);
    // Set only after the MAP_FAILED check, because ~Impl unmaps any non-null data.
    impl->data = static_cast<const char*>(map);
    impl->size = static_cast<std::size_t>(st.st_size);

    const auto* bytes = reinterpret_cast<const FT_Byte*>(impl->data);
    if (FT_New_Memory_Face(freetype(), bytes, static_cast<FT_Long>(impl->size), index, &impl->ftFace) != 0)
        cannotOpen(path);

    // With no destroy callback the blob merely borrows the bytes; unmapping them stays the job of
    // ~Impl.
    impl->blob = hb_blob_create(impl->data, static_cast<unsigned>(impl->size), HB_MEMORY_MODE_READONLY,
                                nullptr, nullptr);
    // The upper 16 bits of a fontconfig index name a variable instance; the
    // face itself is the lower half.
    impl->hbFace = hb_face_create(impl->blob, static_cast<unsigned>(index) & 0xFFFFu);
    impl->unitsPerEm = static_cast<int>(hb_face_get_upem(impl->hbFace));
    // Only outline fonts with OpenType tables can be shaped and embedded.
    if (hb_face_get_glyph_count(impl->hbFace) == 0 || !FT_IS_SFNT(impl->ftFace) || impl->unitsPerEm <= 0)
        cannotOpen(path);

    impl->hbFont = hb_font_create(impl->hbFace);
    hb_ot_font_set_funcs(impl->hbFont);
    hb_font_set_scale(impl->hbFont, impl->unitsPerEm, impl->unitsPerEm);

    FT_Face ft = impl->ftFace;
    impl->familyName = ft->family_name ? ft->family_name : "";
    if (const char* ps = FT_Get_Postscript_Name(ft))
        impl->postscriptName = ps;

    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF, so its fields must not be read.
    if (os2 && os2->version == 0xFFFFu)
        os2 = nullptr;
    // Either sign is enough: a face of weight 600 without the bold style flag counts as bold, one
    // of weight 500 does not.
    impl->bold = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0 || (os2 && os2->usWeightClass >= 600);

    // The layout's line heights come from the Windows ascent and descent, so
    // they win over hhea when the font has them.
    if (os2 && (os2->usWinAscent != 0 || os2->usWinDescent != 0)) {
        impl->ascender = os2->usWinAscent;
        impl->descender = os2->usWinDescent;
    } else if (const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA))) {
        impl->ascender = hhea->Ascender;
        // hhea stores depths below the baseline as negative numbers, so -200 becomes 200;
        // usWinDescent above is already positive.
        impl->descender = -hhea->Descender;
    } else {
        impl->ascender = ft->ascender;
        impl->descender = -ft->descender;
    }
    return impl;
}

} // namespace

// Releases users before what they use, with the mapping last because both libraries read from it.
// The null checks let a partly loaded Impl be destroyed too.
Face::Impl::~Impl()
{
    if (hbFont)
        hb_font_destroy(hbFont);
    if (hbFace)
        hb_face_destroy(hbFace);
    if (blob)
        hb_blob_destroy(blob);
    if (ftFace)
        FT_Done_Face(ftFace);
    if (data)
        ::munmap(const_cast<char*>(data), size);
}

std::shared_ptr<const Face> Face::open(const std::string& path, int index)
{
    // Faces live for the process: held here, so they are opened once however
    // many fonts and documents use them.
    static auto* cache = new std::map<std::pair<std::string, int>, std::shared_ptr<const Face>>;
    auto key = std::make_pair(path, index);
    if (auto it = cache->find(key); it != cache->end())
        return it->second;
    // A load that throws leaves no cache entry, so a later open of the same path and index tries
    // the file again.
    std::shared_ptr<const Face> face(new Face(load(path, index)));
    cache->emplace(std::move(key), face);
    return face;
}

Face::Face(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Face::~Face() = default;

const std::string& Face::path() const { return impl_->path; }
int Face::index() const { return impl_->index; }
std::string_view Face::fileData() const { return {impl_->data, impl_->size}; }
const std::string& Face::familyName() const { return impl_->familyName; }
const std::string& Face::postscriptName() const { return impl_->postscriptName; }
bool Face::isBold() const { return impl_->bold; }
int Face::unitsPerEm() const { return impl_->unitsPerEm; }
int Face::ascender() const { return impl_->ascender; }
int Face::descender() const { return impl_->descender; }

std::uint32_t Face::glyphIndex(char32_t c) const
{
    hb_codepoint_t glyph = 0;
    // Font::firstSourceWith relies on 0 to move on to the next family.
    return hb_font_get_nominal_glyph(impl_->hbFont, c, &glyph) ? glyph : 0;
}

int Face::advance(std::uint32_t glyph) const
{
    return hb_font_get_glyph_h_advance(impl_->hbFont, glyph);
}

void Face::outline(std::uint32_t glyph, OutlineSink& sink) const
{
    // Loading overwrites the face's single glyph slot, even though this method is const, so a sink
    // must not load another glyph of this face while it is being called.
    FT_Face ft = impl_->ftFace;
    // A glyph that cannot be loaded draws as nothing, like a blank glyph: one
    // damaged glyph should not stop a statement.
    if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0
        || ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return;
    static const FT_Outline_Funcs funcs = {
        &OutlineWalk::moveTo, &OutlineWalk::lineTo, &OutlineWalk::conicTo, &OutlineWalk::cubicTo, 0, 0,
    };
    OutlineWalk walk{sink};
    FT_Outline_Decompose(&ft->glyph->outline, &funcs, &walk);
    if (walk.open)
        sink.close();
}

} // namespace mailsheet::fonts

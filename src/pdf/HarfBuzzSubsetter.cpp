#include "pdf/HarfBuzzSubsetter.h"

#include "pdf/SfntFile.h"
#include "text/Error.h"

#include <hb-subset.h>

#include <memory>

namespace mailsheet::pdf {
namespace {

struct BlobDeleter {
    void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
};
struct FaceDeleter {
    void operator()(hb_face_t* f) const { hb_face_destroy(f); }
};
struct InputDeleter {
    void operator()(hb_subset_input_t* i) const { hb_subset_input_destroy(i); }
};
using Blob = std::unique_ptr<hb_blob_t, BlobDeleter>;
using HbFace = std::unique_ptr<hb_face_t, FaceDeleter>;
using Input = std::unique_ptr<hb_subset_input_t, InputDeleter>;

// Every table hb-subset would otherwise keep beyond the ones our own
// subsetter writes: character maps, layout, names, vertical metrics,
// bitmaps, colour and variations.
constexpr const char* kDroppedTables[] = {
    "cmap", "name", "GSUB", "GPOS", "GDEF", "BASE", "JSTF", "kern", "vhea", "vmtx", "VORG", "DSIG", "hdmx",
    "LTSH", "VDMX", "PCLT", "EBDT", "EBLC", "EBSC", "bdat", "bloc", "CBDT", "CBLC", "sbix", "SVG ", "COLR",
    "CPAL", "MATH", "STAT", "fvar", "avar", "gvar", "cvar", "HVAR", "VVAR", "MVAR", "morx", "mort", "feat",
    "trak", "meta", "opbd", "prop", "Silf", "Glat", "Gloc", "Feat", "Sill",
};

hb_tag_t tagOf(const char* s) { return HB_TAG(s[0], s[1], s[2], s[3]); }

[[noreturn]] void failed() { throw Error("Cannot subset font"); }

} // namespace

FontSubset subsetWithHarfBuzz(std::string_view fileData, int faceIndex, std::vector<std::uint32_t> keep)
{
    const Blob blob(hb_blob_create(fileData.data(), static_cast<unsigned>(fileData.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr));
    const HbFace face(hb_face_create(blob.get(), static_cast<unsigned>(faceIndex)));
    const Input input(hb_subset_input_create_or_fail());
    if (!input)
        failed();
    hb_set_t* glyphs = hb_subset_input_glyph_set(input.get());
    for (std::uint32_t g : keep)
        hb_set_add(glyphs, g);
    hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : kDroppedTables)
        hb_set_add(dropped, tagOf(tag));
    // Keep the .notdef outline, as our own subsetter does, and the hinting.
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NOTDEF_OUTLINE);

    const HbFace subset(hb_subset_or_fail(face.get(), input.get()));
    if (!subset)
        failed();
    const Blob result(hb_face_reference_blob(subset.get()));
    unsigned length = 0;
    const char* data = hb_blob_get_data(result.get(), &length);
    if (!data || length == 0)
        failed();
    std::string program(data, length);

    // The same glyph count means the same glyphs: hb-subset keeps at least
    // what it was given, and keep is closed under composition.
    const std::string_view maxp = SfntFile(program, 0).table(tableTag("maxp"));
    if (maxp.size() < 6 || readU16(maxp.data() + 4) != keep.size())
        failed();
    return FontSubset{std::move(program), std::move(keep)};
}

} // namespace mailsheet::pdf

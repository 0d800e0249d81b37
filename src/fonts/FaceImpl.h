#pragma once

// The library handles behind a Face, for the rooms that draw or embed its
// glyphs (painters, the PDF writer). Owned by the Face; never free them.

#include "fonts/Face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <cstddef>
#include <string>

namespace mailsheet::fonts {

struct Face::Impl {
    std::string path;
    int index = 0;

    // The file stays mapped while the face lives; FreeType and HarfBuzz read
    // straight from the mapping.
    const char* data = nullptr;
    std::size_t size = 0;

    FT_Face ftFace = nullptr;   // outlines, in font units
    hb_blob_t* blob = nullptr;
    hb_face_t* hbFace = nullptr;
    hb_font_t* hbFont = nullptr; // scale = units per em: positions come back in font units

    std::string familyName;
    std::string postscriptName;
    bool bold = false;
    int unitsPerEm = 0;
    int ascender = 0;
    int descender = 0;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl();
};

} // namespace mailsheet::fonts

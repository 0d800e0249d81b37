#pragma once

#include "fonts/Face.h"

#include <QPainterPath>

#include <cstdint>

namespace mailsheet {

// A glyph's outline as a painter path in font units, y pointing down (the
// painter's way). Outlines are kept once made: a statement repeats few glyphs.
const QPainterPath& glyphPath(const fonts::Face& face, std::uint32_t glyph);

} // namespace mailsheet

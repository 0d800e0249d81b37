#pragma once

#include "pdf/FontSubsetter.h"

namespace mailsheet::pdf {

// Subsets with HarfBuzz's hb-subset. keep is a glyph closure (ascending,
// glyph 0 first); hb-subset numbers the retained glyphs in ascending order, so
// new glyph i is keep[i] as with our own subsetter. Throws Error when
// hb-subset fails or retains other glyphs than keep.
FontSubset subsetWithHarfBuzz(std::string_view fileData, int faceIndex, std::vector<std::uint32_t> keep);

} // namespace mailsheet::pdf

#pragma once

#include <string_view>

namespace mailsheet::pdf {

// An ICC version 2 sRGB display profile, the output intent of PDF/A files.
std::string_view srgbProfile();

} // namespace mailsheet::pdf

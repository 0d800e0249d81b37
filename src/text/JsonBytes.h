#pragma once

#include <string>
#include <string_view>

namespace mailsheet::json {

// Appends bytes as a JSON string in which every byte is one character
// U+0000 to U+00FF: bytes from 0x80 and control bytes are written as
// \u00XX, so bytes that are no UTF-8 (code page 936 text, a path) come back
// exactly: decode the string and take each character's code as a byte.
void appendBytes(std::string& out, std::string_view bytes);

} // namespace mailsheet::json

#pragma once

#include <QString>

#include <string>
#include <string_view>

// Code page 936 helpers. Job text stays bytes (std::string) throughout the
// program because positions, lengths and limits count bytes; it becomes
// Unicode once, where the page model is built.
namespace mailsheet::cp936 {

// First byte of a double-byte character: 0x81 to 0xFE.
constexpr bool isLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Removes bytes of value 0 to 32 at both ends.
std::string trimmed(std::string_view bytes);
std::string_view trimmedView(std::string_view bytes); // the same, without a copy

// Converts code page 936 bytes to Unicode. An invalid or cut byte sequence
// becomes U+FFFD and conversion goes on with the next byte; it never throws.
QString toUnicode(std::string_view bytes);

// Converts Unicode to code page 936 bytes (for tests, samples and settings);
// a character with no code page 936 form becomes "?".
std::string fromUnicode(const QString& text);

} // namespace mailsheet::cp936

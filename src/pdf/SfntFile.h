#pragma once

#include <cstdint>
#include <string_view>

namespace mailsheet::pdf {

// Big-endian reads from font data; the caller checks bounds first.
inline std::uint16_t readU16(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}
inline std::int16_t readS16(const char* p) { return static_cast<std::int16_t>(readU16(p)); }
inline std::uint32_t readU32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

constexpr std::uint32_t tableTag(const char (&s)[5])
{
    return (std::uint32_t(static_cast<unsigned char>(s[0])) << 24) | (std::uint32_t(static_cast<unsigned char>(s[1])) << 16)
        | (std::uint32_t(static_cast<unsigned char>(s[2])) << 8) | std::uint32_t(static_cast<unsigned char>(s[3]));
}

// The table directory of one face of a TrueType file or collection. Tables are
// views into the file data, which must outlive this object. Throws Error when
// the data is not an sfnt or a table lies outside it.
class SfntFile {
public:
    SfntFile(std::string_view fileData, int faceIndex);

    std::string_view table(std::uint32_t tag) const; // empty when the face has none
    std::uint32_t sfntVersion() const { return version_; }
    int tableCount() const { return count_; }
    // Tag of directory entry i, in directory order.
    std::uint32_t tagAt(int i) const;

private:
    std::string_view data_;
    const char* directory_ = nullptr; // first table record
    std::uint32_t version_ = 0;
    int count_ = 0;
};

} // namespace mailsheet::pdf

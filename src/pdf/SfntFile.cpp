/*
 * Finds the tables of one font face in bytes that the caller keeps. The constructor picks the
 * face, checks that its whole directory lies inside the data and remembers where the records
 * start. tagAt() and table() read from there without checking the directory again, but a table's
 * own range is tested only when it is asked for.
 */
#include "pdf/SfntFile.h"

#include "text/Error.h"

namespace mailsheet::pdf {
namespace {

constexpr std::uint32_t kCollectionTag = tableTag("ttcf");
constexpr std::size_t kTableRecordSize = 16;
constexpr std::size_t kOffsetTableSize = 12;

[[noreturn]] void malformed() { throw Error("Malformed font data"); }

} // namespace

SfntFile::SfntFile(std::string_view fileData, int faceIndex)
    : data_(fileData)
{
    if (data_.size() < kOffsetTableSize || faceIndex < 0)
        malformed();
    std::size_t offset = 0;
    if (readU32(data_.data()) == kCollectionTag) {
        const std::uint32_t faces = readU32(data_.data() + 8);
        // The face count comes from the file, so the offset list it implies must fit too: 3 faces
        // need 12 + 4 * 3 = 24 bytes.
        if (static_cast<std::uint32_t>(faceIndex) >= faces || data_.size() < 12 + 4 * std::size_t(faces))
            malformed();
        offset = readU32(data_.data() + 12 + 4 * std::size_t(faceIndex));
    } else if (faceIndex != 0) {
        malformed();
    }
    if (offset + kOffsetTableSize > data_.size())
        malformed();
    version_ = readU32(data_.data() + offset);
    count_ = readU16(data_.data() + offset + 4);
    if (offset + kOffsetTableSize + kTableRecordSize * std::size_t(count_) > data_.size())
        malformed();
    directory_ = data_.data() + offset + kOffsetTableSize;
}

std::uint32_t SfntFile::tagAt(int i) const { return readU32(directory_ + kTableRecordSize * std::size_t(i)); }

std::string_view SfntFile::table(std::uint32_t tag) const
{
    for (int i = 0; i < count_; ++i) {
        const char* record = directory_ + kTableRecordSize * std::size_t(i);
        if (readU32(record) != tag)
            continue;
        const std::size_t offset = readU32(record + 8);
        const std::size_t length = readU32(record + 12);
        // The first test keeps the subtraction from wrapping: of 100 bytes, offset 90 leaves a
        // length of at most 10.
        if (offset > data_.size() || length > data_.size() - offset)
            malformed();
        return data_.substr(offset, length);
    }
    return {};
}

} // namespace mailsheet::pdf

#include "memdata/TRxMemoryData.h"

#include "text/Error.h"

#include <algorithm>
#include <limits>

namespace mailsheet {

namespace {

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Column numbers and lengths are small: one byte below 128, two below 16384.
void appendNumber(std::string& block, std::size_t n)
{
    while (n >= 0x80) {
        block += static_cast<char>((n & 0x7F) | 0x80);
        n >>= 7;
    }
    block += static_cast<char>(n);
}

std::size_t readNumber(const std::string& block, std::size_t& at)
{
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(block[at++]);
        n |= std::size_t(byte & 0x7F) << shift;
        if (byte < 0x80)
            return n;
    }
}

// Row ends are four bytes each; a block past that much is refused.
constexpr std::size_t kMaxBlockSize = std::numeric_limits<std::uint32_t>::max();

} // namespace

std::size_t TRxMemoryData::NameHash::operator()(std::string_view name) const
{
    // FNV-1a over the lower-case bytes.
    std::size_t h = 14695981039346656037ULL;
    for (const char c : name) {
        h ^= static_cast<unsigned char>(asciiLower(c));
        h *= 1099511628211ULL;
    }
    return h;
}

bool TRxMemoryData::NameEqual::operator()(std::string_view a, std::string_view b) const
{
    return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

void TRxMemoryData::TField::setAsString(std::string_view text)
{
    // The column keeps bytes, not characters: a cut may split a double-byte one.
    value_ = std::string(text.substr(0, static_cast<std::size_t>(std::max(size_, 0))));
}

TRxMemoryData::TRxMemoryData(std::string name) : name_(std::move(name)) {}

void TRxMemoryData::addFieldDef(FieldDef def)
{
    if (active_)
        throw Error(name_ + ": Cannot add field '" + def.name + "' to an open table");
    // The first column of a name is the one it finds.
    index_.try_emplace(def.name, static_cast<int>(defs_.size()));
    defs_.push_back(std::move(def));
}

void TRxMemoryData::open()
{
    if (active_)
        return;
    block_.clear();
    rowEnds_.clear();
    active_ = true;
}

void TRxMemoryData::close()
{
    // Gives the memory back, not only the records.
    block_ = std::string();
    rowEnds_ = std::vector<std::uint32_t>();
    edit_.clear();
    editing_ = false;
    active_ = false;
}

void TRxMemoryData::append()
{
    if (!active_)
        throw Error(name_ + ": Cannot append to a closed table");
    if (editing_)
        post();
    // The edit record is reused from row to row: emptied, not reallocated.
    edit_.resize(defs_.size());
    for (std::size_t i = 0; i < defs_.size(); ++i) {
        edit_[i].value_.clear();
        edit_[i].size_ = defs_[i].size;
    }
    editing_ = true;
}

TRxMemoryData::TField& TRxMemoryData::fieldByName(std::string_view fieldName)
{
    const int index = findField(fieldName);
    if (index < 0)
        throw Error(name_ + ": Field '" + std::string(fieldName) + "' not found");
    if (!editing_)
        throw Error(name_ + ": No record is being edited");
    return edit_[static_cast<std::size_t>(index)];
}

TRxMemoryData::TField& TRxMemoryData::field(int col)
{
    if (col < 0 || col >= static_cast<int>(defs_.size()))
        throw Error(name_ + ": No field " + std::to_string(col));
    if (!editing_)
        throw Error(name_ + ": No record is being edited");
    return edit_[static_cast<std::size_t>(col)];
}

void TRxMemoryData::post()
{
    if (!editing_)
        throw Error(name_ + ": No record is being edited");
    const std::size_t start = block_.size();
    try {
        for (std::size_t col = 0; col < edit_.size(); ++col) {
            const std::string& value = edit_[col].value_;
            if (value.empty())
                continue;
            appendNumber(block_, col);
            appendNumber(block_, value.size());
            block_ += value;
        }
        if (block_.size() > kMaxBlockSize)
            throw Error(name_ + ": Table is full");
        rowEnds_.push_back(static_cast<std::uint32_t>(block_.size()));
    } catch (...) {
        block_.resize(start); // the table stays as it was before the post
        throw;
    }
    editing_ = false;
}

int TRxMemoryData::findField(std::string_view fieldName) const
{
    // Every data text of every row looks its column up: a map, not a scan.
    const auto it = index_.find(fieldName);
    return it == index_.end() ? -1 : it->second;
}

std::string TRxMemoryData::value(int row, int col) const
{
    const bool inRange = row >= 0 && row < recordCount() && col >= 0
                         && col < static_cast<int>(defs_.size());
    if (!inRange)
        throw Error(name_ + ": No value at record " + std::to_string(row) + ", field "
                    + std::to_string(col));
    const auto r = static_cast<std::size_t>(row);
    std::size_t at = r == 0 ? 0 : rowEnds_[r - 1];
    const std::size_t end = rowEnds_[r];
    const auto wanted = static_cast<std::size_t>(col);
    while (at < end) {
        const std::size_t column = readNumber(block_, at);
        const std::size_t length = readNumber(block_, at);
        if (column == wanted)
            return block_.substr(at, length);
        if (column > wanted) // values are kept in column order
            break;
        at += length;
    }
    return {};
}

} // namespace mailsheet

#include "memdata/TRxMemoryData.h"

#include "text/Error.h"

#include <algorithm>

namespace mailsheet {

namespace {

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Column names match without regard to ASCII letter case.
std::string nameKey(std::string_view name)
{
    std::string key(name);
    std::ranges::transform(key, key.begin(), asciiLower);
    return key;
}

} // namespace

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
    index_.try_emplace(nameKey(def.name), static_cast<int>(defs_.size()));
    defs_.push_back(std::move(def));
}

void TRxMemoryData::open()
{
    if (active_)
        return;
    rows_.clear();
    active_ = true;
}

void TRxMemoryData::close()
{
    rows_.clear();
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
    edit_.assign(defs_.size(), TField{});
    for (std::size_t i = 0; i < defs_.size(); ++i)
        edit_[i].size_ = defs_[i].size;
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

void TRxMemoryData::post()
{
    if (!editing_)
        throw Error(name_ + ": No record is being edited");
    std::vector<std::string> row;
    row.reserve(edit_.size());
    for (TField& field : edit_)
        row.push_back(std::move(field.value_));
    rows_.push_back(std::move(row));
    edit_.clear();
    editing_ = false;
}

int TRxMemoryData::findField(std::string_view fieldName) const
{
    // Every data text of every row looks its column up: a map, not a scan.
    const auto it = index_.find(nameKey(fieldName));
    return it == index_.end() ? -1 : it->second;
}

const std::string& TRxMemoryData::value(int row, int col) const
{
    const bool inRange = row >= 0 && row < recordCount() && col >= 0
                         && col < static_cast<int>(defs_.size());
    if (!inRange)
        throw Error(name_ + ": No value at record " + std::to_string(row) + ", field "
                    + std::to_string(col));
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

} // namespace mailsheet

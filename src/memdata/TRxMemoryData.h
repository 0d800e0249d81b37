#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mailsheet {

// The in-memory table: named, with string columns of a fixed byte size,
// appended and posted row by row. Values are code page 936 bytes.
//
// A job may bring millions of rows with a value or two each, so a posted row
// keeps only its non-empty values, packed one after another into one block
// shared by all rows; an absent value reads as empty text.
class TRxMemoryData {
public:
    struct FieldDef {
        std::string name;
        int size = 300;       // bytes a value keeps
        bool required = false;
    };

    // A column of the record being edited (after append, before post).
    class TField {
    public:
        void setAsString(std::string_view text); // keeps the first size bytes
        const std::string& asString() const { return value_; }
    private:
        friend class TRxMemoryData;
        std::string value_;
        int size_ = 0;
    };

    explicit TRxMemoryData(std::string name = {});

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // Field definitions can be added while the table is closed.
    void addFieldDef(FieldDef def);
    const std::vector<FieldDef>& fieldDefs() const { return defs_; }

    void open();   // empty, ready to append
    void close();  // drops all records
    bool active() const { return active_; }

    void append();                         // starts a new empty record
    TField& fieldByName(std::string_view); // throws "<name>: Field '<col>' not found"
    TField& field(int col);                // column index col (from 0); throws when out of range
    void post();                           // stores the edited record

    int recordCount() const { return static_cast<int>(rowEnds_.size()); }
    int findField(std::string_view fieldName) const; // index or -1
    // Value of column index col in record row (both from 0).
    std::string value(int row, int col) const;

private:
    std::string name_;
    std::vector<FieldDef> defs_;
    // Column names match without regard to ASCII letter case; a name is
    // looked up as it stands, without making a lower-case copy of it.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const;
    };
    struct NameEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    std::unordered_map<std::string, int, NameHash, NameEqual> index_; // name -> column
    // Row r is block_[rowEnds_[r - 1], rowEnds_[r]) (row 0 starts at 0): for
    // each non-empty value in column order its column, its length (both as
    // variable-length numbers) and its bytes.
    std::string block_;
    std::vector<std::uint32_t> rowEnds_;
    std::vector<TField> edit_;
    bool active_ = false;
    bool editing_ = false;
};

} // namespace mailsheet

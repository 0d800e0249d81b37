/*
 * Tests an in-memory table through the order of calls it demands: columns are added while it is
 * closed, then open, append, set fields by name or index, and post. Posted records are read back
 * with value by zero-based row and column. The StatementTable fixture builds the 40-column table
 * and fills it from record lines through splitFields, while errorOf turns a thrown Error into its
 * text so that messages can be compared. Other tests cover cutting to the column size, very wide
 * rows and calls made in the wrong state.
 */
#include "memdata/TRxMemoryData.h"

#include "jobfile/FieldSplitter.h"
#include "text/Error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace mailsheet {
namespace {

// Names count from 1 but column indexes from 0, so c_col1 is column 0 and c_col40 is column 39.
std::string columnName(int n)
{
    return "c_col" + std::to_string(n);
}

// The message of the Error that action throws, or "" when it throws none.
std::string errorOf(const std::function<void()>& action)
{
    // Only Error is caught; another exception type leaves the helper and fails the test.
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

// A statement table as the report builds it: 40 string columns of 300 bytes.
class StatementTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int n = 1; n <= 40; ++n)
            table_.addFieldDef({columnName(n), 300, false});
    }

    // Stores field n in column n and posts, as the report stores a record line.
    void storeRecord(const std::string& line)
    {
        // The record is opened before its fields are set, because fieldByName refuses to work
        // without one. If a field has no column, the exception leaves before post and the record
        // stays under edit.
        table_.append();
        const auto fields = splitFields(line, ",", "\"", SplitMode::Table);
        for (std::size_t i = 0; i < fields.size(); ++i)
            table_.fieldByName(columnName(static_cast<int>(i) + 1)).setAsString(fields[i]);
        table_.post();
    }

    // Builds a line of quoted numbers: for 3 fields it gives "1","2","3", so the value in a column
    // is its index plus 1.
    static std::string recordLine(int fieldCount)
    {
        std::string line;
        for (int n = 1; n <= fieldCount; ++n)
            line += (n > 1 ? ",\"" : "\"") + std::to_string(n) + "\"";
        return line;
    }

    // The name given here starts the error messages the tests compare.
    TRxMemoryData table_{"mdtTemp2"};
};

TEST_F(StatementTable, FortyFieldsFillEveryColumnFortyOneFail)
{
    table_.open();
    storeRecord(recordLine(40));
    ASSERT_EQ(table_.recordCount(), 1);
    for (int col = 0; col < 40; ++col)
        EXPECT_EQ(table_.value(0, col), std::to_string(col + 1));

    // Fields 1 to 40 are stored before the 41st throws, but the record is never posted, so the
    // count below stays at 1.
    EXPECT_EQ(errorOf([&] { storeRecord(recordLine(41)); }),
              "mdtTemp2: Field 'c_col41' not found");
    EXPECT_EQ(table_.recordCount(), 1);
}

TEST_F(StatementTable, UnknownColumnMessageWhateverTheState)
{
    // The name is looked up before the state is checked. A known column without a record under
    // edit gives a different message, tested in MisuseIsRefusedWithTableName.
    const std::string expected = "mdtTemp2: Field 'c_col41' not found";
    EXPECT_EQ(errorOf([&] { table_.fieldByName("c_col41"); }), expected) << "closed";
    table_.open();
    EXPECT_EQ(errorOf([&] { table_.fieldByName("c_col41"); }), expected) << "open, not editing";
    table_.append();
    EXPECT_EQ(errorOf([&] { table_.fieldByName("c_col41"); }), expected) << "editing";
}

TEST_F(StatementTable, ValueKeepsFirst300Bytes)
{
    struct Case {
        const char* name;
        std::string text;
        std::string stored;
    };
    const std::string a299(299, 'a');
    // The cut is made by bytes and may halve a character: 299 letters and D6 D0 keep only the D6.
    const Case cases[] = {
        {"empty", "", ""},
        {"299 bytes", a299, a299},
        {"300 bytes", a299 + "b", a299 + "b"},
        {"301 bytes", a299 + "bc", a299 + "b"},
        {"cut inside a double-byte character", a299 + "\xD6\xD0", a299 + "\xD6"},
        {"chinese text of 400 bytes", std::string(200, '\xB0') + std::string(200, '\xA1'),
         std::string(200, '\xB0') + std::string(100, '\xA1')},
    };
    table_.open();
    for (const Case& c : cases) {
        table_.append();
        table_.fieldByName("c_col3").setAsString(c.text);
        // The value is read once before the post and once after, which shows that the cut happens
        // when the value is set, not when the record is stored.
        EXPECT_EQ(table_.fieldByName("c_col3").asString(), c.stored) << c.name;
        table_.post();
        // Column 2 is c_col3, and the row just posted is the last one.
        EXPECT_EQ(table_.value(table_.recordCount() - 1, 2), c.stored) << c.name;
    }
}

TEST_F(StatementTable, RecordsKeepOrderAndCloseDropsThem)
{
    table_.open();
    EXPECT_EQ(table_.recordCount(), 0);
    storeRecord("\"2\",\"first\"");
    storeRecord("\"3\",\"second\",\"x\"");
    ASSERT_EQ(table_.recordCount(), 2);
    EXPECT_EQ(table_.value(0, 1), "first");
    // The first line has only two fields, so its third column was never set and reads as empty
    // text.
    EXPECT_EQ(table_.value(0, 2), "");
    EXPECT_EQ(table_.value(1, 1), "second");
    EXPECT_EQ(table_.value(1, 2), "x");

    table_.close();
    EXPECT_FALSE(table_.active());
    EXPECT_EQ(table_.recordCount(), 0);
    // Reopening brings no records back, but the column definitions outlive the close.
    table_.open();
    EXPECT_EQ(table_.recordCount(), 0);
    EXPECT_EQ(table_.fieldDefs().size(), 40u);
}

// Rows of every shape, many of them: empty rows, one value, all forty, long
// and double-byte values, a value emptied again before the post. Each reads
// back in its row and column, and the absent ones as empty text.
TEST_F(StatementTable, ManyRowsKeepOrderAndEveryValue)
{
    // Works out a cell from its row and column alone, so filling and checking need no stored copy.
    // Row 41 has one value, in column 1; row 2 has all forty, 83 in column 3; row 3 has 300
    // letters in the last column only; row 4 fills the odd columns.
    const auto expectedValue = [](int row, int col) -> std::string {
        switch (row % 5) {
        case 0: return {}; // an empty row
        case 1: return col == row % 40 ? std::to_string(row) : "";
        case 2: return std::to_string(row * 40 + col);
        case 3: return col == 39 ? std::string(300, static_cast<char>('a' + row % 26)) : "";
        default: return col % 2 ? "\xD6\xD0" + std::to_string(row) : "";
        }
    };
    constexpr int kRows = 20000;
    table_.open();
    for (int row = 0; row < kRows; ++row) {
        table_.append();
        // Rows that should end up empty first get a value, and the loop below then sets all forty
        // columns to empty text. Other rows leave their empty columns untouched, so both ways of
        // being empty are covered.
        if (row % 5 == 0)
            table_.fieldByName("c_col1").setAsString("emptied before the post");
        for (int col = 0; col < 40; ++col)
            if (row % 5 == 0 || !expectedValue(row, col).empty())
                table_.fieldByName(columnName(col + 1)).setAsString(expectedValue(row, col));
        table_.post();
    }
    ASSERT_EQ(table_.recordCount(), kRows);
    // ASSERT_EQ stops at the first wrong cell; with 800000 cells, a shifted row could otherwise
    // flood the output.
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < 40; ++col)
            ASSERT_EQ(table_.value(row, col), expectedValue(row, col)) << "row " << row << ", col " << col;
}

// Column numbers and value lengths past one byte's worth, in a table much
// wider than the statement's.
TEST(WideTable, EveryColumnAndLengthReadsBack)
{
    TRxMemoryData table("wide");
    for (int n = 1; n <= 300; ++n)
        table.addFieldDef({"f" + std::to_string(n), 20000, false});
    struct Cell {
        int col;
        std::size_t set;  // bytes given
        std::size_t kept; // bytes the column keeps
    };
    // The columns and lengths step over 127 and 16383, the largest numbers that fit in 7 and 14
    // bits. The last cell gives one byte more than its column holds and loses it.
    const Cell cells[] = {{0, 1, 1},           {126, 127, 127},     {127, 128, 128},   {128, 129, 129},
                          {200, 16383, 16383}, {201, 16384, 16384}, {299, 20001, 20000}};
    // High bytes, so that a value byte read as a length or a column shows.
    const auto text = [](const Cell& c) { return std::string(c.set, static_cast<char>(0x80 + c.col % 100)); };
    table.open();
    for (int row = 0; row < 3; ++row) {
        table.append();
        // The columns were defined with a small f, so the lookup also relies on letter case being
        // ignored.
        for (const Cell& c : cells)
            table.fieldByName("F" + std::to_string(c.col + 1)).setAsString(text(c));
        table.post();
    }
    ASSERT_EQ(table.recordCount(), 3);
    for (int row = 0; row < 3; ++row) {
        for (const Cell& c : cells)
            EXPECT_EQ(table.value(row, c.col), text(c).substr(0, c.kept)) << "row " << row << ", col " << c.col;
        // Columns 1 and 298 lie next to filled ones and were never set, so a value landing one
        // column off would show here.
        EXPECT_EQ(table.value(row, 1), "") << "row " << row;
        EXPECT_EQ(table.value(row, 298), "") << "row " << row;
    }
}

TEST_F(StatementTable, FindFieldByNameIgnoringLetterCase)
{
    EXPECT_EQ(table_.findField("c_col1"), 0);
    EXPECT_EQ(table_.findField("C_COL40"), 39);
    EXPECT_EQ(table_.findField("c_col41"), -1);
    // The start of a column name is no match.
    EXPECT_EQ(table_.findField("c_col"), -1);

    // Of two columns whose names differ only in letter case, the first is found.
    TRxMemoryData twins("twins");
    twins.addFieldDef({"Name", 10, false});
    twins.addFieldDef({"NAME", 10, false});
    twins.addFieldDef({"other", 10, false});
    EXPECT_EQ(twins.findField("name"), 0);
    // An exact spelling does not win over order: NAME still finds column 0, although column 1 is
    // spelled that way.
    EXPECT_EQ(twins.findField("NAME"), 0);
    EXPECT_EQ(twins.findField("OTHER"), 2);
}

TEST_F(StatementTable, FieldByIndexIsTheNamedField)
{
    EXPECT_EQ(errorOf([&] { table_.field(0); }), "mdtTemp2: No record is being edited");
    table_.open();
    table_.append();
    // The addresses are compared, so both calls must return the same field object and not two with
    // equal content.
    EXPECT_EQ(&table_.field(0), &table_.fieldByName("c_col1"));
    EXPECT_EQ(&table_.field(39), &table_.fieldByName("C_COL40"));
    EXPECT_EQ(errorOf([&] { table_.field(40); }), "mdtTemp2: No field 40");
    EXPECT_EQ(errorOf([&] { table_.field(-1); }), "mdtTemp2: No field -1");
}

TEST_F(StatementTable, MisuseIsRefusedWithTableName)
{
    EXPECT_EQ(errorOf([&] { table_.append(); }), "mdtTemp2: Cannot append to a closed table");
    table_.open();
    EXPECT_EQ(errorOf([&] { table_.post(); }), "mdtTemp2: No record is being edited");
    EXPECT_EQ(errorOf([&] { table_.fieldByName("c_col1"); }),
              "mdtTemp2: No record is being edited");
    EXPECT_EQ(errorOf([&] { table_.addFieldDef({"c_col41", 300, false}); }),
              "mdtTemp2: Cannot add field 'c_col41' to an open table");
    // Only the fact that an Error with some text is thrown is checked here, not its wording.
    EXPECT_NE(errorOf([&] { table_.value(0, 0); }), "");
    EXPECT_EQ(table_.recordCount(), 0);
}

TEST_F(StatementTable, AppendWhileEditingPostsThePendingRecord)
{
    table_.open();
    table_.append();
    table_.fieldByName("c_col1").setAsString("pending");
    // This append posts the pending record and starts a fresh one. The count is then 1, since a
    // record under edit is not counted, and the new record's fields start out empty.
    table_.append();
    EXPECT_EQ(table_.recordCount(), 1);
    EXPECT_EQ(table_.value(0, 0), "pending");
    EXPECT_EQ(table_.fieldByName("c_col1").asString(), "");
}

} // namespace
} // namespace mailsheet

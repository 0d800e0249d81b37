#include "jobfile/FieldSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mailsheet {
namespace {

using Fields = std::vector<std::string>;

// Every line is split in both modes: the header never reads the field after
// the last separator, the table reads it by the last-field rule.
struct Case {
    const char* name;
    std::string line;
    std::string separator;
    std::string qualifier;
    Fields header;
    Fields table;
};

const Case kCases[] = {
    {"worked example", "\"2\",\"F01\",\"A B\"", ",", "\"", {"2", "F01"}, {"2", "F01", "A B"}},
    {"trimmed before the qualifier goes: field 1 keeps the inner blank",
     "\" 2 \",\"\tx \",\" y \"", ",", "\"", {" 2", "x"}, {" 2", "x", "y"}},
    {"trail byte equal to the separator is no separator",
     "\"\x81|\"|\"b\"", "|", "\"", {"\x81|"}, {"\x81|", "b"}},
    {"trail byte equal to the qualifier is not removed",
     "@\x81@x@,@b@", ",", "@", {"\x81@x"}, {"\x81@x", "b"}},
    {"letter qualifier removed in either case; the last field keeps it",
     "qa\x81qQbq,qdQq", ",", "q", {"a\x81qb"}, {"a\x81qb", "dQ"}},
    {"qualifier inside a value is removed except in the last table field",
     "\"2\",\"a\"b\",\"c\"d\"", ",", "\"", {"2", "ab"}, {"2", "ab", "c\"d"}},
    {"empty qualifier: field 1 keeps its opening quote, inner quotes stay",
     "\"2\",\"a\"b\",\"c\"", ",", "", {"\"2", "a\"b"}, {"\"2", "a\"b", "c"}},
    {"blank after the last closing qualifier: the qualifier stays",
     "\"2\",\"x\" ", ",", "\"", {"2"}, {"2", "x\""}},
    {"line ends with separator and one byte: no further field", "\"2\",\"", ",", "\"", {"2"},
     {"2"}},
    {"line ends with the separator", "\"2\",", ",", "\"", {"2"}, {"2"}},
    {"no separator: the table row is the line without its last byte",
     "\"2 x\"", ",", "\"", {}, {"\"2 x"}},
    {"separator inside a value shifts the later fields",
     "\"2\",\"a,b\",\"c\"", ",", "\"", {"2", "", ""}, {"2", "", "", "c"}},
    {"one-byte line", "x", ",", "\"", {}, {""}},
    {"empty line", "", ",", "\"", {}, {}},
    // Without qualifiers the byte after a separator still goes as the opening
    // byte; here it is a lead byte, and its trail byte then starts the rest,
    // read as a lead byte that takes "b" along.
    {"lead byte after a separator is deleted as the opening byte",
     "xa,\xD6\xD0" "bc,yz", ",", "", {"x", "\xD0" "b"}, {"x", "\xD0" "b", ""}},
};

TEST(FieldSplitter, HeaderAndTableModes)
{
    for (const Case& c : kCases) {
        EXPECT_EQ(splitFields(c.line, c.separator, c.qualifier, SplitMode::Header), c.header)
            << c.name;
        EXPECT_EQ(splitFields(c.line, c.separator, c.qualifier, SplitMode::Table), c.table)
            << c.name;
    }
}

} // namespace
} // namespace mailsheet

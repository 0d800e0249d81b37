/*
 * Tests the two steps from a raw command line to job settings. splitCommandLine cuts the bytes
 * into arguments, and jobArguments reads the job path, field separator and text qualifier from the
 * list by position. The first two tests feed each step alone from a table of cases; the last one
 * chains them, since an argument lost in the split moves the later ones up.
 */
#include "jobfile/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mailsheet {
namespace {

using Arguments = std::vector<std::string>;

TEST(CommandLine, SplitsIntoArguments)
{
    struct Case {
        std::string line;
        Arguments arguments;
    };
    const Case cases[] = {
        {"", {}},
        {" \t ", {}},
        {"a b  c", {"a", "b", "c"}},
        {"\t a\tb\x01" "c\r\n", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"a b\"y z", {"xa by", "z"}},
        {"a\"\"b", {"ab"}},
        {"\" \"", {" "}},
        {"\"\" b", {"b"}},
        {"a \"\" b", {"a", "b"}},
        {"a \"\"\"\"b", {"a", "b"}},
        {"\"\"\"a b\"", {"a b"}},
        {"a \"", {"a"}},
        {"a \"\"", {"a"}},
        {R"(C:\dir\"x y"\ z)", {R"(C:\dir\x y\)", "z"}},
        {R"(a\" b")", {R"(a\ b)"}},
        // Trail bytes 0x5C and 0x40 are plain parts of their characters.
        {"\x81\x5C\x81\x40 x", {"\x81\x5C\x81\x40", "x"}},
        // The byte after a lead byte is taken with it, even a quote or a blank.
        {"\x81\"a b", {"\x81\"a", "b"}},
        {"\x81 x y", {"\x81 x", "y"}},
        {"ab\x81", {"ab\x81"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitCommandLine(c.line), c.arguments) << c.line;
}

TEST(CommandLine, JobArgumentsSettleSeparatorAndQualifier)
{
    struct Case {
        const char* name;
        Arguments arguments;
        std::string jobPath;
        std::string rawJobPath;
        std::string separator;
        std::string qualifier;
    };
    // Byte 16 of argument 2 is the separator and byte 15 of argument 3 the qualifier, just past
    // the 15 bytes of /FieldSeparator and the 14 of /TextQualifier; the text before them is not
    // compared. A missing or blank byte gives a comma or no qualifier. An @ stands for the double
    // quote, which the split would drop.
    const Case cases[] = {
        {"no arguments", {}, "", "", ",", ""},
        {"usual", {"job.txt", "/FieldSeparator;", "/TextQualifier@"}, "job.txt", "job.txt",
         ";", "\""},
        {"path trimmed, raw kept", {" job.txt\t", "/FieldSeparator|", "/TextQualifier'"},
         "job.txt", " job.txt\t", "|", "'"},
        {"argument 2 shorter than 16 bytes", {"j", "/FieldSeparator", "/TextQualifier@"}, "j",
         "j", ",", "\""},
        {"blank 16th byte", {"j", "/FieldSeparator ", "/TextQualifier@"}, "j", "j", ",", "\""},
        {"only the 16th byte counts", {"j", "123456789012345;tail", "12345678901234#tail"},
         "j", "j", ";", "#"},
        {"argument 3 shorter than 15 bytes", {"j", "/FieldSeparator;", "/TextQualifie"}, "j",
         "j", ";", ""},
        {"control byte as 15th byte", {"j", "/FieldSeparator;", "/TextQualifier\t"}, "j", "j",
         ";", ""},
        {"empty argument skipped, the rest move up", {"j", "", "/FieldSeparator;"}, "j", "j",
         ";", ""},
        {"empty argument 1 skipped", {"", "j", "", "/FieldSeparator;", "/TextQualifier@"}, "j",
         "j", ";", "\""},
        {"missing argument 1", {""}, "", "", ",", ""},
    };
    for (const Case& c : cases) {
        const JobArguments job = jobArguments(c.arguments);
        EXPECT_EQ(job.jobPath, c.jobPath) << c.name;
        EXPECT_EQ(job.rawJobPath, c.rawJobPath) << c.name;
        EXPECT_EQ(job.separator, c.separator) << c.name;
        EXPECT_EQ(job.qualifier, c.qualifier) << c.name;
    }
}

TEST(CommandLine, EmptyQuotedSecondArgumentLeavesArgumentThreeMissing)
{
    // The empty quotes yield no argument, so /FieldSeparator; becomes argument 2 and nothing is
    // left for the qualifier.
    const JobArguments job =
        jobArguments(splitCommandLine(R"("C:\jobs\a b.txt" "" "/FieldSeparator;"  )"));
    EXPECT_EQ(job.jobPath, R"(C:\jobs\a b.txt)");
    EXPECT_EQ(job.separator, ";");
    EXPECT_EQ(job.qualifier, "");
}

} // namespace
} // namespace mailsheet

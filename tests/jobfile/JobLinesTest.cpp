/*
 * Feeds byte strings to JobLines, through setText or through a file written for the test, and
 * compares the stored lines with hand-written ones. expectLines does this wherever a whole store
 * is judged, and pattern supplies long texts whose content reveals a misplaced cut. Literals with
 * the s suffix keep an embedded NUL, which a plain literal would lose on its way into std::string.
 * One test hands a cut line on to splitFields, so that the read limit and the last-field rule are
 * checked together.
 */
#include "jobfile/FieldSplitter.h"
#include "jobfile/JobLines.h"
#include "text/Error.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mailsheet {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

void expectLines(const JobLines& store, const std::vector<std::string>& expected,
                 const std::string& name)
{
    // A failed ASSERT leaves only this helper: the loop is skipped, but the calling test goes on
    // with its next case.
    ASSERT_EQ(store.count(), static_cast<int>(expected.size())) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(store.line(static_cast<int>(i)), expected[i]) << name << ", line " << i;
        EXPECT_EQ(store.lineView(static_cast<int>(i)), expected[i]) << name << ", line " << i;
    }
    // One past the end and -1 both read as an empty line. With an empty store count() is 0, so
    // this also covers line(0) of a store without lines.
    EXPECT_EQ(store.line(store.count()), "") << name;
    EXPECT_EQ(store.line(-1), "") << name;
    EXPECT_EQ(store.lineView(store.count()), "") << name;
}

// A text whose byte i is 'a' + i % 26, so a cut at the wrong place shows.
std::string pattern(std::size_t size)
{
    std::string text(size, ' ');
    // The period is 26, so byte 4095 is 'n' (4095 % 26 = 13) and byte 4096 is 'o'. A shift by a
    // multiple of 26 would not show in the content, only in the length.
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

TEST(JobLines, BreaksAndCounts)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    // A break closes the line before it and opens none by itself, so "a\r\nb\r\n\r\n" is three
    // lines, the last one empty. A lead byte takes the next byte along whatever it is: in
    // "\xB0\r\nB" it takes the CR, and the LF left over makes the break. NUL is the exception and
    // ends the text even as a trail byte.
    const Case cases[] = {
        {"empty text", "", {}},
        {"one line, no break", "a", {"a"}},
        {"CR LF", "a\r\nb", {"a", "b"}},
        {"lone LF", "a\nb\nc", {"a", "b", "c"}},
        {"lone CR", "a\rb\rc", {"a", "b", "c"}},
        {"trailing CR LF adds no line", "a\r\nb\r\n", {"a", "b"}},
        {"trailing LF adds no line", "a\nb\n", {"a", "b"}},
        {"trailing CR adds no line", "a\rb\r", {"a", "b"}},
        {"two trailing breaks add one empty line", "a\r\nb\r\n\r\n", {"a", "b", ""}},
        {"CR CR LF is two breaks", "a\r\r\nb", {"a", "", "b"}},
        {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
        {"a single break", "\r\n", {""}},
        {"two LF", "\n\n", {"", ""}},
        {"NUL in line 5 ends the text", "l0\nl1\nl2\nl3\nl4\nli\0ne5\nl6\n"s,
         {"l0", "l1", "l2", "l3", "l4", "li"}},
        {"NUL first", "\0a\nb"s, {}},
        {"chinese lines", "\xD6\xD0\r\n\xCE\xC4", {"\xD6\xD0", "\xCE\xC4"}},
        {"LF after lead byte is no break", "\x81\nx\ny", {"\x81\nx", "y"}},
        {"CR after lead byte is no break", "\xB0\rA\r\nB", {"\xB0\rA", "B"}},
        {"lead byte takes CR, then LF alone breaks", "\xB0\r\nB", {"\xB0\r", "B"}},
        {"lead byte as last byte", "ab\xB0", {"ab\xB0"}},
        {"NUL as trail byte still ends the text", "\xB0\0\nx"s, {"\xB0"}},
    };
    for (const Case& c : cases) {
        JobLines store;
        store.setText(c.text);
        expectLines(store, c.lines, c.name);
    }
}

TEST(JobLines, LineReadsAtMostFirst4096Bytes)
{
    const std::string longLine = pattern(5000);
    JobLines store;
    store.setText("short\r\n" + longLine + "\r\nnext");
    // The 904 bytes past the limit must not turn into a line of their own.
    EXPECT_EQ(store.count(), 3);
    EXPECT_EQ(store.line(1), longLine.substr(0, 4096));
    EXPECT_EQ(store.line(2), "next");
}

// Lines around the 4096-byte read limit, as first, middle and last line: the
// cut takes only that line's bytes, and the lines after it start where they
// should.
TEST(JobLines, ReadLimitAtEveryPlaceOfTheText)
{
    struct Case {
        const char* name;
        std::string line;
        std::string read;
    };
    const std::string p = pattern(5000);
    // The limit counts bytes, not characters: 4095 bytes and a two-byte character read as 4096
    // bytes that end in the lone lead byte. Pairing goes on past the limit, though. In the last
    // case the CR belongs to \xB0; taken as a break it would add a line and move the later ones.
    const Case cases[] = {
        {"4095 bytes", p.substr(0, 4095), p.substr(0, 4095)},
        {"4096 bytes", p.substr(0, 4096), p.substr(0, 4096)},
        {"4097 bytes", p.substr(0, 4097), p.substr(0, 4096)},
        {"cut after a lead byte", p.substr(0, 4095) + "\xD6\xD0", p.substr(0, 4095) + "\xD6"},
        {"CR as trail byte past the cut", p.substr(0, 4096) + "\xB0\r", p.substr(0, 4096)},
    };
    for (const Case& c : cases) {
        struct Placement {
            const char* name;
            std::string text;
            std::vector<std::string> lines;
            int index; // of the line
        };
        const Placement placements[] = {
            {"first", c.line + "\r\nnext", {c.read, "next"}, 0},
            {"middle", "a\n" + c.line + "\rb", {"a", c.read, "b"}, 1},
            {"last, no break", "a\r\n" + c.line, {"a", c.read}, 1},
            {"last, with break", "a\r" + c.line + "\n", {"a", c.read}, 1},
        };
        for (const Placement& at : placements) {
            JobLines store;
            store.setText(at.text);
            expectLines(store, at.lines, std::string(c.name) + ", " + at.name);
            // What the read leaves out is still there, for the report of it.
            EXPECT_TRUE(store.wholeLineView(at.index) == c.line) << c.name << ", " << at.name;
        }
    }
}

TEST(JobLines, CutInsideFieldMakesItTheLastFieldLosingItsLastByte)
{
    const std::string opening = "\"2\",\"";
    // The 5 is the length of the tail after the value, and opening has 5 bytes too, so value has
    // 4990 and the record exactly 5000.
    const std::string value = pattern(5000 - opening.size() - 5);
    const std::string record = opening + value + "\",\"Z\"";
    ASSERT_EQ(record.size(), 5000u);

    JobLines store;
    store.setText(record);
    const auto fields = splitFields(store.line(0), ",", "\"", SplitMode::Table);
    // The read stops at byte 4096, before the closing quote and the second separator, so "Z" is
    // never seen. Of the value 4096 - 5 = 4091 bytes are read, and the last-field rule takes one
    // more, which leaves 4090.
    const std::vector<std::string> expected = {"2", value.substr(0, 4096 - opening.size() - 1)};
    EXPECT_EQ(fields, expected);
}

TEST(JobLines, CapacityCountsNormalisedText)
{
    constexpr std::size_t cap = JobLines::kCapacity;
    struct Case {
        const char* name;
        std::size_t fill;
        std::string tail;
        bool accepted;
    };
    // A lone LF is stored as two bytes: cap - 2 bytes and LF make exactly cap, while cap - 1 bytes
    // and LF make cap + 1 and are refused, although the text passed in has only cap bytes.
    const Case cases[] = {
        {"exactly the capacity", cap, "", true},
        {"one byte over", cap + 1, "", false},
        {"LF grows to CR LF and reaches the capacity", cap - 2, "\n", true},
        {"LF grows to CR LF and passes the capacity", cap - 1, "\n", false},
        {"NUL cuts before the size is judged", 10, "\0"s + std::string(cap, 'b'), true},
    };
    for (const Case& c : cases) {
        JobLines store;
        // The earlier text shows what a call does to the store: an accepted text replaces it, a
        // refused one leaves it whole.
        store.setText("kept\r\n");
        const std::string text = std::string(c.fill, 'a') + c.tail;
        if (c.accepted) {
            EXPECT_NO_THROW(store.setText(text)) << c.name;
            EXPECT_EQ(store.count(), 1) << c.name;
            EXPECT_EQ(store.line(0).substr(0, 3), "aaa") << c.name;
            continue;
        }
        try {
            store.setText(text);
            ADD_FAILURE() << c.name << ": not refused";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Text exceeds memo capacity") << c.name;
        }
        EXPECT_EQ(store.count(), 1) << c.name;
        EXPECT_EQ(store.line(0), "kept") << c.name;
    }
}

class JobLinesFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name keep tests that run at the same time in separate processes out
        // of each other's folder.
        dir_ = fs::temp_directory_path()
               / ("mailsheet_joblines_" + std::to_string(::getpid()) + "_" + info->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& bytes) const
    {
        const fs::path path = dir_ / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed on.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    fs::path dir_;
};

TEST_F(JobLinesFile, LoadsBytesUnconvertedWithEveryBreakKind)
{
    const std::string path = write("job.txt", "\xEF\xBB\xBF" "0\r\n1\n2\r\xD6\xD0\r\n");
    JobLines store;
    store.loadFromFile(path);
    expectLines(store, {"\xEF\xBB\xBF" "0", "1", "2", "\xD6\xD0"}, "file");
}

// Many lines of every break kind, empty ones and ones ending in a
// double-byte character, read from text and from a file, into a store that
// held a longer text before: each line comes back whole and in its place.
TEST_F(JobLinesFile, ManyLinesOfEveryBreakKindComeBackInPlace)
{
    // The order matters because some lines are empty: a lone CR, an empty line and then LF would
    // read as one CR LF. Here CR is followed by CR LF, and "\r\r\n" is two breaks.
    const char* const breaks[] = {"\r\n", "\n", "\r"}; // LF only ever follows CR LF
    std::string text;
    std::vector<std::string> lines;
    for (int i = 0; i < 200000; ++i) {
        // The trail byte \xD0 could itself be a lead byte. Were it not paired with \xD6, it would
        // swallow the CR after it.
        lines.push_back(i % 7 == 0 ? "" : "L" + std::to_string(i) + (i % 5 == 0 ? "\xD6\xD0" : ""));
        // The last line gets no break and is not empty (199999 % 7 is 2); an empty one there would
        // not be counted.
        text += lines.back() + (i + 1 < 200000 ? breaks[i % 3] : "");
    }
    const std::string path = write("many.txt", text);
    for (const bool fromFile : {false, true}) {
        JobLines store;
        store.setText(pattern(3 * text.size()));
        fromFile ? store.loadFromFile(path) : store.setText(text);
        expectLines(store, lines, fromFile ? "file" : "text");
    }
}

TEST_F(JobLinesFile, UnopenableFileThrowsAndKeepsStore)
{
    const std::string missing = (dir_ / "missing.txt").string();
    const std::string folder = dir_.string();
    // The folder is a case of its own because Linux can open one for reading and fail only at the
    // read. The empty path gives a message that ends in the blank.
    for (const std::string& path : {missing, folder, std::string()}) {
        JobLines store;
        store.setText("kept");
        try {
            store.loadFromFile(path);
            ADD_FAILURE() << "loaded " << path;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
        }
        expectLines(store, {"kept"}, path);
    }
}

TEST_F(JobLinesFile, EmptyFileHasNoLines)
{
    JobLines store;
    // An empty file is a successful load, unlike one that cannot be opened, so the old line must
    // be gone.
    store.setText("old");
    store.loadFromFile(write("empty.txt", ""));
    expectLines(store, {}, "empty file");
}

} // namespace
} // namespace mailsheet

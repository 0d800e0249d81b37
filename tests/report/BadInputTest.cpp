// Malformed jobs, as a faulty launching program might write them, still give a
// statement (or the one error a job can have); nothing reads out of bounds.

#include "report/StatementJob.h"
#include "text/Error.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

namespace mailsheet {
namespace {

using test::Job;

// Bytes that matter to the job-file rules: separators, qualifiers, line
// breaks, NUL, lead and trail bytes of double-byte characters, blanks.
constexpr unsigned char kInteresting[] = {',', '"', '\r', '\n', '\0', ' ', '\t', '1', '2', '3',
                                          0x81, 0xB0, 0xA1, 0xFE, 0xFF, 0x40, 0x7F, '@', '%'};

std::string randomLine(std::mt19937& random)
{
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> fieldCount(0, 45);
    std::uniform_int_distribution<int> pick(0, sizeof(kInteresting) - 1);
    std::uniform_int_distribution<int> length(0, 40);
    std::string line;
    switch (kind(random)) {
    case 0: // a record of random fields, some with a double-byte character
        line = test::tableRecord("123"[random() % 3], fieldCount(random), test::gbk("基金"));
        break;
    case 1: // a long line, cut at the store's read limit inside a field
        line = test::tableRecord('2', 30, std::string(200, 'x'));
        break;
    default: // random interesting bytes, maybe after a record type
        line = random() % 2 ? "\"2\"," : "";
        for (int i = length(random); i > 0; --i)
            line += static_cast<char>(kInteresting[pick(random)]);
    }
    return line;
}

TEST(BadInput, RandomJobsGiveAStatementOrTheTooManyFieldsError)
{
    const std::regex tooManyFields("mdtTemp[23]: Field 'c_col4[1-9]' not found");
    std::mt19937 random(20261215);
    int laidOut = 0;
    for (int job = 0; job < 150; ++job) {
        std::vector<std::string> lines;
        for (int i = static_cast<int>(random() % 14); i > 0; --i)
            lines.push_back(randomLine(random));
        Job statement(lines);
        try {
            const page::Document document = statement.form.prepare();
            ++laidOut;
            ASSERT_FALSE(document.pages.empty()) << "job " << job;
            for (const page::Page& page : document.pages) {
                ASSERT_GE(page.bands.size(), 2u);
                EXPECT_EQ(page.bands.front().name, "QRBand9");
                EXPECT_DOUBLE_EQ(page.bands.front().top, 10.0);
                EXPECT_EQ(page.bands.back().name, "QRBand8");
                EXPECT_DOUBLE_EQ(page.bands.back().top, 200.5);
            }
        } catch (const Error& e) {
            EXPECT_TRUE(std::regex_match(e.what(), tooManyFields)) << "job " << job << ": " << e.what();
        }
    }
    EXPECT_GT(laidOut, 50); // most jobs are laid out, so the checks above ran
}

} // namespace
} // namespace mailsheet

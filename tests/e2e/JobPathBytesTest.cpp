// Job paths as a launching program on a code page 936 system passes them:
// bytes that are no UTF-8. The file is read, named in messages and deleted by
// exactly those bytes.

#include "support/CupsPdfPrinter.h"
#include "e2e/MailsheetSandbox.h"
#include "e2e/StatementJobFile.h"
#include "support/TestData.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <sys/stat.h>

namespace mailsheet::e2e {
namespace {

// The names stay plain byte strings, since a trip through QString would replace bytes it cannot
// decode.
struct PathCase {
    const char* name;
    const char* folder; // under the sandbox's jobs/ folder; "" for jobs/ itself
    const char* file;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// A hex escape swallows every hex digit after it, so a byte written this way must be followed by
// another escape or by a character outside 0-9 and a-f, as the dot and the blank are here.
const PathCase kPathCases[] = {
    // "对账单.job" in code page 936.
    {"Cp936FileName", "", "\xB6\xD4\xD5\xCB\xB5\xA5.job"},
    {"Cp936FolderName", "\xB6\xD4\xD5\xCB", "statement.job"},
    // Bytes no code page reads as text: 0xFF never leads a character.
    {"StrayBytes", "", "\xFF\x80 job \x81"},
};

class E2eJobPathBytesTest : public ::testing::TestWithParam<PathCase> {
protected:
    // Only the sandbox's own part of the path goes through QString; the case's bytes are appended
    // untouched. The folder is made but not the file, so one test can write the job and the other
    // can miss it.
    std::string jobPath() const
    {
        const PathCase& c = GetParam();
        std::string folder = QFile::encodeName(sandbox.outside(QStringLiteral("jobs"))).toStdString();
        // With an empty folder the path stays jobs/, which the sandbox has already made; mkdir
        // then fails harmlessly.
        if (*c.folder)
            folder += std::string("/") + c.folder;
        ::mkdir(folder.c_str(), 0777);
        return folder + "/" + c.file;
    }

    // Asks stat with the raw bytes, so no file name encoding comes between the test and the disk.
    static bool exists(const std::string& path)
    {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0;
    }

    static std::string contentOf(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    const std::vector<std::string> otherArguments{"/FieldSeparator,", "/TextQualifier@"};
    MailsheetSandbox sandbox;
};

TEST_P(E2eJobPathBytesTest, PrintsAndDeletesTheJobItNames)
{
    const QString notReady = CupsPdfPrinter::notReady();
    ASSERT_TRUE(notReady.isEmpty()) << notReady.toStdString();
    const std::string path = jobPath();
    StatementJobFile job;
    const QString tag = uniqueTag();
    // The tagged name is printed and then searched for, so a PDF without it does not count.
    job.customerName = QStringLiteral("张三丰") + tag;
    {
        // The inner block closes the stream, which flushes the job to disk before the program
        // reads it.
        std::ofstream out(path, std::ios::binary);
        out << job.bytes();
        ASSERT_TRUE(out.good()) << "cannot write the job";
    }
    // Taken before the run: a PDF already in this set is passed over by the wait below.
    const auto before = CupsPdfPrinter::pdfs();
    std::vector<std::string> arguments{path};
    arguments.insert(arguments.end(), otherArguments.begin(), otherArguments.end());

    const RunResult run = sandbox.runWithBytes(arguments, sandbox.headless());

    ASSERT_TRUE(run.finished && run.exitCode == 0)
        << "exit status " << run.exitCode << "; standard error: [" << run.standardError.toStdString() << "]";
    EXPECT_FALSE(CupsPdfPrinter::waitForPdfWith(before, job.customerName).isEmpty()) << "nothing was printed";
    EXPECT_FALSE(exists(path)) << "the printed job file is still there";
}

TEST_P(E2eJobPathBytesTest, NamesAMissingJobByItsBytes)
{
    const std::string path = jobPath(); // no file there
    std::vector<std::string> arguments{path};
    arguments.insert(arguments.end(), otherArguments.begin(), otherArguments.end());

    const RunResult run = sandbox.runWithBytes(arguments, sandbox.headless());

    EXPECT_TRUE(run.finished && run.exitCode == 1) << "exit status " << run.exitCode;
    // Compares the undecoded bytes, as decoding could turn different stray bytes into the same
    // replacement character. The whole output must match, so an extra warning also fails the test.
    EXPECT_EQ(run.standardErrorBytes.toStdString(), "Cannot open file " + path + ".\n");
}

INSTANTIATE_TEST_SUITE_P(Jobs, E2eJobPathBytesTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mailsheet::e2e

// mailsheet.ini: the two firm texts of the page-footer notes.

#include "report/StatementSettings.h"
#include "text/Cp936.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <iostream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mailsheet {
namespace {

std::string gbk(const char* utf8) { return cp936::fromUnicode(QString::fromUtf8(utf8)); }

// What a call writes to standard error.
class ErrorCapture {
public:
    ErrorCapture() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
    ~ErrorCapture() { std::cerr.rdbuf(old_); }
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* old_;
};

struct IniCase {
    const char* name;
    std::string content;
    std::string firmWebAddress;
    std::string servicePhone;
    std::string warning; // expected on standard error after "PATH: ", or empty
};

void PrintTo(const IniCase& c, std::ostream* os) { *os << c.name; }

const std::string kWeb = "www.example.com.cn";
const std::string kPhone = "400-000-0000";

const IniCase kIniCases[] = {
    {"both_values", "[Statement]\nFirmWebAddress=www.fund.example\nServicePhone=95555\n", "www.fund.example", "95555", ""},
    {"crlf_comments_blanks_and_quotes",
     "\xEF\xBB\xBF; settings\r\n\r\n[Statement]\r\n  FirmWebAddress = \"www.fund.example\"  \r\n# ServicePhone=1\r\n",
     "www.fund.example", kPhone, ""},
    {"chinese_text", "[Statement]\nServicePhone=客服电话 95555\n", kWeb, gbk("客服电话 95555"), ""},
    // A comma is part of the text, not a list.
    {"comma_in_a_value", "[Statement]\nFirmWebAddress=www.a.example, www.b.example\n", "www.a.example, www.b.example",
     kPhone, ""},
    {"keys_of_another_section", "[Other]\nServicePhone=1\n[Statement]\nFirmWebAddress=w\n", "w", kPhone, ""},
    {"no_section", "ServicePhone=1\n", kWeb, kPhone, ""},
    {"value_not_utf8", "[Statement]\nFirmWebAddress=www.fund.example\nServicePhone=\xB5\xE7\xBB\xB0 95555\n",
     "www.fund.example", kPhone, "[Statement] ServicePhone is not UTF-8 text; the built-in value is used\n"},
    {"value_not_printable", "[Statement]\nFirmWebAddress=www.\xF0\x9F\x98\x80.example\n", kWeb, kPhone,
     "[Statement] FirmWebAddress has characters that cannot be printed; the built-in value is used\n"},
};

class IniFile : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniFile, ReadsTheStatementSection)
{
    const IniCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = StatementSettings::iniPathBeside(dir.path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.content.data(), qint64(c.content.size()));
    file.close();

    ErrorCapture errors;
    const StatementSettings settings = StatementSettings::fromIniFile(path);
    EXPECT_EQ(settings.firmWebAddress, c.firmWebAddress);
    EXPECT_EQ(settings.servicePhone, c.servicePhone);
    EXPECT_EQ(errors.text(), c.warning.empty() ? std::string() : path.toStdString() + ": " + c.warning);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniFile, ::testing::ValuesIn(kIniCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniFileKind, MissingFileOrFolderGivesTheBuiltInValues)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("mailsheet.ini")));
    ErrorCapture errors;
    for (const QString& path : {StatementSettings::iniPathBeside(dir.path()), dir.filePath(QStringLiteral("none.ini"))}) {
        const StatementSettings settings = StatementSettings::fromIniFile(path);
        EXPECT_EQ(settings.firmWebAddress, kWeb);
        EXPECT_EQ(settings.servicePhone, kPhone);
    }
    EXPECT_EQ(errors.text(), "");
}

// A pipe named mailsheet.ini is not a settings file: it is neither read nor
// waited on for a writer. The call runs in a child process that an alarm ends
// should it wait (a guard against a hang, not a time limit).
TEST(IniFileKind, PipeIsNotWaitedOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = StatementSettings::iniPathBeside(dir.path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        ::alarm(30);
        const StatementSettings settings = StatementSettings::fromIniFile(path);
        ::_exit(settings.firmWebAddress == kWeb && settings.servicePhone == kPhone ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status)) << "waited for a writer";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "not the built-in values";
}

} // namespace
} // namespace mailsheet

// mailsheet.ini: the firm texts of the page-footer notes, the firm name,
// printing and the picture folder.

#include "report/StatementSettings.h"
#include "text/Cp936.h"
#include "text/Error.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mailsheet {
namespace {

// Writes settings files into temporary folders, reads them back through StatementSettings and
// compares both the resulting values and the exact warning text. IniFolder owns the folder and the
// file; its read swaps the buffer of std::cerr for the length of the call, and its lines puts the
// file's path before the expected warnings, as the reader does. Two tables drive the [Statement]
// and [Printer] cases, and the single tests after them cover paths, the shipped example and files
// that are missing, too large or not regular. The two firm texts are held as CP936 bytes, hence
// this conversion, while the firm name and the paths are QString.
std::string gbk(const char* utf8) { return cp936::fromUnicode(QString::fromUtf8(utf8)); }

// What a call writes to standard error.
class ErrorCapture {
public:
    // text_ is declared before old_, so its buffer exists by the time it is handed to std::cerr.
    // Swapping the two members would pass on the buffer of a stream not yet built.
    ErrorCapture() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
    // The old buffer goes back before text_ is destroyed, so std::cerr is not left pointing at a
    // dead one. Captures that overlap have to end in the reverse order of their start.
    ~ErrorCapture() { std::cerr.rdbuf(old_); }
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* old_;
};

// This and kPhone are the built-in firm texts, expected wherever the key is missing or its value
// is refused.
const std::string kWeb = "www.example.com.cn";
const std::string kPhone = "400-000-0000";
// Sets both firm texts so that no warning about them mixes with the one under test. It ends inside
// [Statement]: a key appended directly belongs to that section, while another section needs its
// own heading.
const std::string kBothSet = "[Statement]\nFirmWebAddress=w\nServicePhone=p\n";

// A settings file in a folder of its own.
class IniFolder {
public:
    // EXPECT and not ASSERT, because a fatal assertion returns from the function, which a
    // constructor does not allow.
    IniFolder() { EXPECT_TRUE(dir_.isValid()); }

    QString path() const { return StatementSettings::iniPathBeside(dir_.path()); }
    QString folder() const { return dir_.path(); }

    // The file is not opened in text mode, so CRLF and invalid UTF-8 reach the reader unchanged.
    // WriteOnly truncates, so a test can write again to replace the content. A failed ASSERT ends
    // this function alone, and the calling test goes on.
    void write(const std::string& content) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content.data(), qint64(content.size())), qint64(content.size()));
    }

    // The settings and every warning, each line starting "PATH: ".
    StatementSettings read(std::string& warnings) const
    {
        // The capture lasts until the return. warnings is overwritten and not added to, so a test
        // can reuse one string for several reads.
        ErrorCapture errors;
        const StatementSettings settings = StatementSettings::fromIniFile(path());
        warnings = errors.text();
        return settings;
    }

    // The warning lines as read expects them, from texts after "PATH: ".
    std::string lines(const std::vector<std::string>& warnings) const
    {
        // An empty list gives an empty string, so a case without warnings demands silence. The
        // comparison covers the number of lines and their order as well as their text.
        std::string text;
        for (const std::string& w : warnings)
            text += path().toStdString() + ": " + w + "\n";
        return text;
    }

private:
    QTemporaryDir dir_;
};

struct IniCase {
    const char* name;
    std::string content;
    std::string firmWebAddress;
    std::string servicePhone;
    std::vector<std::string> warnings; // each after "PATH: "
};

void PrintTo(const IniCase& c, std::ostream* os) { *os << c.name; }

const std::string kPhoneUnset = "[Statement] ServicePhone is not set; the built-in value is used";

// In the CRLF case the byte order mark, the blanks around section, key and value, and the quotes
// are all dropped, and the # line is a comment, so ServicePhone counts as unset. Two unset keys
// share one warning, as in no_section, but a refused value gets its own, so value_not_printable
// expects two. An empty value counts as set: it replaces the built-in text and brings no warning.
const IniCase kIniCases[] = {
    {"both_values", "[Statement]\nFirmWebAddress=www.fund.example\nServicePhone=95555\n", "www.fund.example", "95555", {}},
    {"names_in_any_case", "[statement]\nfirmwebaddress=www.fund.example\n[STATEMENT]\nSERVICEPHONE=95555\n",
     "www.fund.example", "95555", {}},
    {"crlf_comments_blanks_and_quotes",
     "\xEF\xBB\xBF; settings\r\n\r\n[ Statement ]\r\n  FirmWebAddress = \"www.fund.example\"  \r\n# ServicePhone=1\r\n",
     "www.fund.example", kPhone, {kPhoneUnset}},
    {"chinese_text", "[Statement]\nFirmWebAddress=w\nServicePhone=客服电话 95555\n", "w", gbk("客服电话 95555"), {}},
    // A comma is part of the text, not a list.
    {"comma_in_a_value", "[Statement]\nFirmWebAddress=www.a.example, www.b.example\nServicePhone=1\n",
     "www.a.example, www.b.example", "1", {}},
    {"last_line_counts", "[Statement]\nServicePhone=1\nFirmWebAddress=w\nServicePhone=2\n", "w", "2", {}},
    {"empty_value_is_set", "[Statement]\nFirmWebAddress=\nServicePhone=1\n", "", "1", {}},
    {"keys_of_another_section", "[Other]\nServicePhone=1\n[Statement]\nFirmWebAddress=w\n", "w", kPhone, {kPhoneUnset}},
    {"no_section", "ServicePhone=1\n", kWeb, kPhone,
     {"[Statement] FirmWebAddress and ServicePhone are not set; the built-in values are used"}},
    {"value_not_utf8", "[Statement]\nFirmWebAddress=www.fund.example\nServicePhone=\xB5\xE7\xBB\xB0 95555\n",
     "www.fund.example", kPhone, {"[Statement] ServicePhone is not UTF-8 text; the built-in value is used"}},
    {"value_not_printable", "[Statement]\nFirmWebAddress=www.\xF0\x9F\x98\x80.example\n", kWeb, kPhone,
     {"[Statement] FirmWebAddress has characters that cannot be printed; the built-in value is used", kPhoneUnset}},
};

// The plain TEST(IniFile, ...) tests below can share this name because the parameterized ones are
// registered as Cases/IniFile.
class IniFile : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniFile, ReadsTheStatementSection)
{
    const IniCase& c = GetParam();
    const IniFolder ini;
    ini.write(c.content);
    std::string warnings;
    const StatementSettings settings = ini.read(warnings);
    EXPECT_EQ(settings.firmWebAddress, c.firmWebAddress);
    EXPECT_EQ(settings.servicePhone, c.servicePhone);
    EXPECT_EQ(warnings, ini.lines(c.warnings));
}

INSTANTIATE_TEST_SUITE_P(Cases, IniFile, ::testing::ValuesIn(kIniCases),
                         [](const auto& info) { return std::string(info.param.name); });

// [Printer]: what a print job asks CUPS for. A value that is no use is
// named and the statement's own setting holds.
struct PrinterCase {
    const char* name;
    std::string section;
    // Filled by position: queue, copies, sides, media, input slot, wait limit. What a row leaves
    // off at the end keeps the default of PrinterSettings.
    PrinterSettings expected;
    std::string warning; // after "PATH: ", or empty
};

void PrintTo(const PrinterCase& c, std::ostream* os) { *os << c.name; }

// Shared by five cases: zero, a negative number, a word, digits followed by a letter, and
// 99999999999, which is more than a 32-bit int can hold.
const std::string kCopiesWarning = "[Printer] Copies is not a positive whole number; 1 is used";

// Zero is refused for Copies but accepted for WaitLimit; negative numbers are refused for both.
// Empty values count as not given and bring no warning. Sides is matched in any case and stored in
// lower case, whereas the queue name keeps its capital.
const PrinterCase kPrinterCases[] = {
    {"every_key",
     "[printer]\nqueue=Office_2\nCopies=3\nSides=Two-Sided-Long-Edge\nMEDIA=A4\nInputSlot=Tray2\nwaitlimit=60\n",
     {"Office_2", 3, "two-sided-long-edge", "A4", "Tray2", 60}, ""},
    {"none", "[Printer]\n", {}, ""},
    {"empty_values", "[Printer]\nQueue=\nCopies=\nSides=\n", {}, ""},
    {"short_edge", "[Printer]\nSides=two-sided-short-edge\n", {"", 1, "two-sided-short-edge", "", ""}, ""},
    {"copies_zero", "[Printer]\nCopies=0\n", {}, kCopiesWarning},
    {"copies_negative", "[Printer]\nCopies=-2\n", {}, kCopiesWarning},
    {"copies_in_words", "[Printer]\nCopies=two\n", {}, kCopiesWarning},
    {"copies_with_a_unit", "[Printer]\nCopies=2x\n", {}, kCopiesWarning},
    {"copies_past_int", "[Printer]\nCopies=99999999999\n", {}, kCopiesWarning},
    {"sides_unknown", "[Printer]\nSides=duplex\n", {},
     "[Printer] Sides is not one-sided, two-sided-long-edge or two-sided-short-edge; one-sided is used"},
    {"wait_limit", "[Printer]\nWaitLimit=30\n", {"", 1, "", "", "", 30}, ""},
    {"wait_limit_none", "[Printer]\nWaitLimit=0\n", {"", 1, "", "", "", 0}, ""},
    {"wait_limit_negative", "[Printer]\nWaitLimit=-1\n", {},
     "[Printer] WaitLimit is not a whole number of seconds; 300 is used"},
    {"queue_not_utf8", "[Printer]\nQueue=\xB4\xF2\xD3\xA1\n", {}, "[Printer] Queue is not UTF-8 text; it is ignored"},
};

class PrinterSection : public ::testing::TestWithParam<PrinterCase> {};

TEST_P(PrinterSection, ReadsThePrintOptions)
{
    const PrinterCase& c = GetParam();
    const IniFolder ini;
    ini.write(kBothSet + c.section);
    std::string warnings;
    const PrinterSettings printer = ini.read(warnings).printer;
    // Compared field by field so that a failure names the setting. Rows with a refused value
    // expect plain defaults, so nothing of the bad value may be left behind.
    EXPECT_EQ(printer.queue, c.expected.queue);
    EXPECT_EQ(printer.copies, c.expected.copies);
    EXPECT_EQ(printer.sides, c.expected.sides);
    EXPECT_EQ(printer.media, c.expected.media);
    EXPECT_EQ(printer.inputSlot, c.expected.inputSlot);
    EXPECT_EQ(printer.waitLimitS, c.expected.waitLimitS);
    // An empty warning has to be told apart here: lines({""}) would expect a line with just the
    // path instead of no output.
    EXPECT_EQ(warnings, c.warning.empty() ? std::string() : ini.lines({c.warning}));
}

INSTANTIATE_TEST_SUITE_P(Cases, PrinterSection, ::testing::ValuesIn(kPrinterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniFile, FirmNameIsUnicodeTextAndOptional)
{
    const IniFolder ini;
    std::string warnings;
    ini.write(kBothSet + "FirmName = \"明远基金管理有限公司\"\n");
    // read fills warnings as a side effect, so the text is checked in a statement of its own
    // afterwards.
    EXPECT_EQ(ini.read(warnings).firmName, QStringLiteral("明远基金管理有限公司"));
    EXPECT_EQ(warnings, "");

    ini.write(kBothSet);
    // A missing FirmName is silent, unlike a missing web address or phone, because no built-in
    // value takes its place.
    EXPECT_EQ(ini.read(warnings).firmName, QString());
    EXPECT_EQ(warnings, "");

    ini.write(kBothSet + "FirmName=\xC3\xF7\xD4\xB6\n");
    EXPECT_EQ(ini.read(warnings).firmName, QString());
    EXPECT_EQ(warnings, ini.lines({"[Statement] FirmName is not UTF-8 text; it is ignored"}));
}

// A relative picture folder or signing file belongs to the settings file,
// not to the folder the program happens to be started in.
TEST(IniFile, PathsAreTakenFromTheSettingsFilesFolder)
{
    const IniFolder ini;
    // The quoted path shows the cleaning: ./shared/../pictures/ becomes pictures below the
    // settings folder, without the detour and the last slash. An absolute path is kept. An empty
    // value must stay empty and not turn into the folder itself; Qt compares a null and an empty
    // QString as equal, so either would pass.
    const struct {
        const char* path;
        QString expected;
    } cases[] = {
        {"pictures", ini.folder() + QStringLiteral("/pictures")},
        {"\"./shared/../pictures/\"", ini.folder() + QStringLiteral("/pictures")},
        {"/srv/statement/pic", QStringLiteral("/srv/statement/pic")},
        {"图片", ini.folder() + QStringLiteral("/图片")},
        {"", QString()},
    };
    // One of the two member pointers is set in each row: the picture folder is a member of
    // StatementSettings, the signing files are members of its signing part. The check below takes
    // file whenever folder is null, so a row with neither would go through a null member pointer.
    const struct {
        const char* lines; // the section and the key
        QString StatementSettings::*folder;
        QString SigningSettings::*file;
    } keys[] = {
        {"[PICTURE]\npath=", &StatementSettings::pictureFolder, nullptr},
        {"[Signing]\nKey=", nullptr, &SigningSettings::key},
        {"[signing]\nCERTIFICATE=", nullptr, &SigningSettings::certificate},
        {"[Signing]\nChain=", nullptr, &SigningSettings::chain},
    };
    for (const auto& key : keys)
        for (const auto& c : cases) {
            // Four keys with five paths give 20 files, one replacing the other in the same folder;
            // the trace tells which pair failed.
            SCOPED_TRACE(std::string(key.lines) + c.path);
            ini.write(kBothSet + key.lines + c.path + "\n");
            std::string warnings;
            const StatementSettings settings = ini.read(warnings);
            EXPECT_EQ(key.folder ? settings.*key.folder : settings.signing.*key.file, c.expected);
            EXPECT_EQ(warnings, "");
        }
}

// The example installed beside the programs as a start changes nothing and
// warns about nothing.
TEST(IniFile, ShippedExampleGivesTheDefaultsQuietly)
{
    ErrorCapture errors;
    const StatementSettings settings =
        StatementSettings::fromIniFile(QStringLiteral(MAILSHEET_SOURCE_DIR "/examples/mailsheet.ini"));
    // A missing firm text would bring a warning, so silence means that the example sets both, and
    // the next two checks that it sets them to the built-in values.
    EXPECT_EQ(errors.text(), "");
    EXPECT_EQ(settings.firmWebAddress, kWeb);
    EXPECT_EQ(settings.servicePhone, kPhone);
    EXPECT_EQ(settings.firmName, QString());
    EXPECT_EQ(settings.printer.queue, "");
    EXPECT_EQ(settings.printer.copies, 1);
    EXPECT_EQ(settings.printer.sides, "");
    EXPECT_EQ(settings.pictureFolder, QString());
    EXPECT_EQ(settings.signing.key, QString());
    EXPECT_EQ(settings.signing.certificate, QString());
}

// Without a settings file the built-in texts print, and one line says so,
// naming the file looked for and why it was not read.
TEST(IniFileKind, MissingFileOrFolderGivesTheBuiltInValuesWithOneWarning)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder bearing the settings file's own name gives a path that exists but is no file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("mailsheet.ini")));
    const struct {
        QString path;
        const char* why;
    } cases[] = {
        {StatementSettings::iniPathBeside(dir.path()), "it is not a regular file"},
        {dir.filePath(QStringLiteral("none.ini")), "there is no such file"},
    };
    for (const auto& c : cases) {
        // Made anew in each pass, so the text holds the warnings for one path.
        ErrorCapture errors;
        const StatementSettings settings = StatementSettings::fromIniFile(c.path);
        EXPECT_EQ(settings.firmWebAddress, kWeb);
        EXPECT_EQ(settings.servicePhone, kPhone);
        EXPECT_EQ(settings.printer.copies, 1);
        // The reason stands in brackets inside the one line about both firm texts. A file that is
        // read but lacks the two keys gets the same warning without the brackets, as in the
        // no_section case.
        EXPECT_EQ(errors.text(), c.path.toStdString() +
                                     ": [Statement] FirmWebAddress and ServicePhone are not set (" + c.why +
                                     "); the built-in values are used\n");
    }
}

// The settings file beside the program wins; without one, the system's.
TEST(IniFileKind, FoundBesideTheProgramElseInEtc)
{
    const IniFolder ini;
    // Nothing has been written yet, so the system path is expected, whether or not a file exists
    // there.
    EXPECT_EQ(StatementSettings::findIniFile(ini.folder()), QString::fromLatin1(StatementSettings::systemIniPath));
    ini.write(kBothSet);
    EXPECT_EQ(StatementSettings::findIniFile(ini.folder()), ini.path());
}

// A settings file of 1 MiB is read; one byte more (here a sparse file, which
// would read as that many zero bytes) is refused without being read.
TEST(IniFileKind, FileOver1MiBIsRefused)
{
    const IniFolder ini;
    const QByteArray name = QFile::encodeName(ini.path());
    ini.write(kBothSet);
    // Growing a file with truncate fills it with zero bytes after the real settings. 1 << 20 is
    // 1,048,576 bytes, the largest size still read, and both values must come through in spite of
    // the filler.
    ASSERT_EQ(::truncate(name.constData(), 1 << 20), 0);
    // The function passed in drops the warnings; the values alone matter here.
    const StatementSettings settings = StatementSettings::fromIniFile(ini.path(), [](const std::string&) {});
    EXPECT_EQ(settings.firmWebAddress, "w");
    EXPECT_EQ(settings.servicePhone, "p");

    ASSERT_EQ(::truncate(name.constData(), (1 << 20) + 1), 0);
    try {
        StatementSettings::fromIniFile(ini.path(), [](const std::string&) {});
        // Reached when nothing was thrown; without it, reading the oversized file would pass
        // unnoticed.
        ADD_FAILURE() << "read";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot read settings file " + name.toStdString() + ": it is larger than 1 MiB");
    }
}

// A pipe named mailsheet.ini is not a settings file: it is neither read nor
// waited on for a writer. The call runs in a child process that an alarm ends
// should it wait (a guard against a hang, not a time limit).
TEST(IniFileKind, PipeIsNotWaitedOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = StatementSettings::iniPathBeside(dir.path());
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    // The default action of SIGALRM ends the process, so a child that blocks dies by a signal and
    // not by an exit, which the parent can tell apart.
    if (reader == 0) {
        ::alarm(30);
        // The child reports through its exit status: 0 when both built-in values came back, 1
        // otherwise. It leaves by _exit because returning would run the rest of the test program a
        // second time and let the child's copy of dir delete the folder.
        const StatementSettings settings = StatementSettings::fromIniFile(path, [](const std::string&) {});
        ::_exit(settings.firmWebAddress == kWeb && settings.servicePhone == kPhone ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status)) << "waited for a writer";
    // WEXITSTATUS has a meaning just after a normal exit, so -1 stands for a child ended by a
    // signal and this check then fails along with the one above.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "not the built-in values";
}

} // namespace
} // namespace mailsheet

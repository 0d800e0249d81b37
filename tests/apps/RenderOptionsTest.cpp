// The forms of mailsheet-render's command line (values after "=" or as the
// next argument, "--", standard input and output, folders, bytes that are no
// text), and where its settings and footer picture come from.

#include "apps/RenderCliSupport.h"
#include "report/StatementSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <string>
#include <vector>

namespace mailsheet {
namespace {

using namespace rendercli;

struct OptionCase {
    const char* name;
    std::vector<std::string> args; // "@/" begins a path in the folder; "JOB" is the job
    Format format = {};            // how the job's fields are written
    const char* jobName = "statement.job";
    bool jobOnStandardInput = false;
    int exitCode = 0;
    std::vector<std::string> pdfs; // statements written, relative to the folder
    bool pdfOnStandardOutput = false;
    const char* message = nullptr; // on standard error
    const char* folderBefore = nullptr; // a folder made before the run
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

const OptionCase kOptionCases[] = {
    {"value_after_equals", {"--separator=;", "--output=@/x.pdf", "JOB"}, {';', '"'}, "statement.job", false, 0,
     {"x.pdf"}},
    {"value_as_next_argument", {"--separator", ";", "--output", "@/x.pdf", "JOB"}, {';', '"'}, "statement.job",
     false, 0, {"x.pdf"}},
    {"short_option_with_its_value_attached", {"-o@/x.pdf", "-j1", "JOB"}, {}, "statement.job", false, 0, {"x.pdf"}},
    // A job named like an option: "--" ends the options.
    {"double_dash_ends_options", {"--", "-dash.job"}, {}, "-dash.job", false, 0, {"-dash.pdf"}},
    {"job_named_like_an_option_without_double_dash", {"-dash.job"}, {}, "-dash.job", false, 2, {}, false,
     "unknown option -d"},
    {"job_from_standard_input_to_standard_output", {"-"}, {}, "statement.job", true, 0, {}, true},
    {"job_from_standard_input_to_a_file", {"-o", "@/in.pdf", "-"}, {}, "statement.job", true, 0, {"in.pdf"}},
    {"job_from_standard_input_into_a_folder", {"-o", "@/box/", "-"}, {}, "statement.job", true, 0,
     {"box/stdin.pdf"}},
    {"dash_o_dash_is_standard_output", {"-o", "-", "JOB"}, {}, "statement.job", false, 0, {}, true},
    {"dash_o_ending_in_a_slash_is_a_folder", {"-o", "@/archive/", "JOB"}, {}, "statement.job", false, 0,
     {"archive/statement.pdf"}},
    {"dash_o_an_existing_folder", {"-o", "@/existing", "JOB"}, {}, "statement.job", false, 0,
     {"existing/statement.pdf"}, false, nullptr, "existing"},
    // 0xA1 leads a double-byte character in code page 936; as a separator
    // it counts where a character starts.
    {"lead_byte_separator", {"--separator", "\xA1", "JOB"}, {'\xA1', '"'}, "statement.job", false, 0,
     {"statement.pdf"}},
    {"lead_byte_separator_written_as_escape", {"--separator=\\xa1", "JOB"}, {'\xA1', '"'}, "statement.job", false,
     0, {"statement.pdf"}},
    {"tab_separator_written_as_escape", {"--separator", "\\t", "JOB"}, {'\t', '"'}, "statement.job", false, 0,
     {"statement.pdf"}},
    {"missing_config_file", {"--config", "@/none.ini", "JOB"}, {}, "statement.job", false, 1, {}, false,
     "mailsheet-render: Cannot open file @/none.ini."},
};

class CommandLineForms : public RenderCli, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(CommandLineForms, RenderWhatTheyName)
{
    const OptionCase& c = GetParam();
    const std::string folder = root() + '/';
    if (c.folderBefore) {
        ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(c.folderBefore))));
    }
    const std::string job = writeRawJob(folder + c.jobName, statementJob(1, c.format));
    std::vector<std::string> args{QFile::encodeName(kProgram).toStdString()};
    for (const std::string& a : c.args) {
        std::string arg = a == "JOB" ? job : a;
        if (const auto at = arg.find("@/"); at != std::string::npos)
            arg.replace(at, 2, folder);
        args.push_back(arg);
    }

    const RawRun run = runBytes(args, {}, c.jobOnStandardInput ? job : std::string(), root());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.message) {
        std::string message = c.message;
        if (const auto at = message.find("@/"); at != std::string::npos)
            message.replace(at, 2, folder);
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
    std::vector<std::string> expectedNames{c.jobName};
    for (const std::string& pdf : c.pdfs) {
        expectStatementPdf(QFile::decodeName(QByteArray::fromStdString(folder + pdf)), 1);
        expectedNames.push_back(pdf);
    }
    if (c.pdfOnStandardOutput) {
        ASSERT_EQ(run.out.substr(0, 5), "%PDF-");
        QTemporaryDir elsewhere;
        const QString copy = elsewhere.filePath(QStringLiteral("out.pdf"));
        writeBytes(QFile::encodeName(copy).toStdString(), run.out);
        expectStatementPdf(copy, 1);
    } else {
        // Each file written is listed, as the job's path names it.
        const std::vector<std::string> listed = lines(run.out);
        ASSERT_EQ(listed.size(), c.pdfs.size()) << run.out;
        for (std::size_t i = 0; i < listed.size(); ++i)
            EXPECT_TRUE(listed[i].ends_with(c.pdfs[i])) << listed[i];
    }
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(namesIn(root()), expectedNames) << "nothing else is written";
    expectJobsKept();
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineForms, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderCli, VersionOnStandardOutput)
{
    const ProcessResult run = render({QStringLiteral("--version")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, QStringLiteral("mailsheet-render " MAILSHEET_VERSION "\n"));
    EXPECT_EQ(contents(), QStringList()) << "nothing is rendered";
}

// ---- settings and the footer picture --------------------------------------------------------

struct SettingsCase {
    const char* name;
    const char* pictureFolder;  // JJJYDZD.bmp goes in it (bin/: beside the program), or nullptr
    const char* iniBeside;      // mailsheet.ini beside the program, or nullptr
    const char* otherIni;       // @/other.ini, or nullptr
    std::vector<std::string> options; // "@/" begins a path in the folder
    bool pictureInPdf;
    const char* servicePhone;   // as printed in the page footer
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kBuiltInPhone = "400-000-0000";

const SettingsCase kSettingsCases[] = {
    {"no_picture_anywhere", nullptr, nullptr, nullptr, {}, false, kBuiltInPhone},
    {"picture_in_pic_beside_the_program", "bin/pic", nullptr, nullptr, {}, true, kBuiltInPhone},
    {"no_picture_option", "bin/pic", nullptr, nullptr, {"--no-picture"}, false, kBuiltInPhone},
    {"picture_folder_from_the_settings", "bin/pictures", "[Picture]\nPath=pictures\n", nullptr, {}, true,
     kBuiltInPhone},
    {"picture_folder_of_the_settings_without_the_picture", "bin/pic", "[Picture]\nPath=pictures\n", nullptr, {}, false,
     kBuiltInPhone},
    {"picture_option_wins", "pic", nullptr, nullptr, {"--picture", "@/pic/JJJYDZD.bmp"}, true, kBuiltInPhone},
    {"settings_beside_the_program", nullptr, "[Statement]\nServicePhone=95555\n", nullptr, {}, false, "95555"},
    {"config_option", nullptr, nullptr, "[Statement]\nServicePhone=96666\n", {"--config", "@/other.ini"}, false,
     "96666"},
    {"config_option_wins", nullptr, "[Statement]\nServicePhone=95555\n", "[Statement]\nServicePhone=96666\n",
     {"--config=@/other.ini"}, false, "96666"},
};

// The number of pictures the first page of a PDF draws.
int picturesOnFirstPage(const QString& pdf)
{
    const ProcessResult list = runProcess(QStringLiteral("pdfimages"), {"-f", "1", "-l", "1", "-list", pdf});
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    // Two lines of heading, then one line a picture.
    return std::max(0, int(list.out.split(u'\n', Qt::SkipEmptyParts).size()) - 2);
}

class SettingsAndPicture : public RenderCli, public ::testing::WithParamInterface<SettingsCase> {};

// A copy of the program in @/bin finds its settings and pic/ beside itself.
TEST_P(SettingsAndPicture, ComeFromBesideTheProgramUnlessOptionsSayOtherwise)
{
    const SettingsCase& c = GetParam();
    const bool configOption = std::any_of(c.options.begin(), c.options.end(),
                                          [](const std::string& o) { return o.starts_with("--config"); });
    if (!c.iniBeside && !configOption && QFileInfo::exists(QString::fromLatin1(StatementSettings::systemIniPath)))
        GTEST_SKIP() << "the program would read the machine's " << StatementSettings::systemIniPath;
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("bin"))));
    const QString program = path(QStringLiteral("bin/mailsheet-render"));
    ASSERT_TRUE(QFile::copy(kProgram, program));
    const auto write = [&](const QString& name, const std::string& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(name)).path()));
        writeBytes(QFile::encodeName(path(name)).toStdString(), bytes);
    };
    if (c.pictureFolder)
        write(QStringLiteral("%1/JJJYDZD.bmp").arg(QString::fromLatin1(c.pictureFolder)), bitmapBytes());
    if (c.iniBeside)
        write(QStringLiteral("bin/mailsheet.ini"), c.iniBeside);
    if (c.otherIni)
        write(QStringLiteral("other.ini"), c.otherIni);
    const QString job = writeJob(QStringLiteral("statement.job"), statementJob(1));
    QStringList args;
    for (const std::string& option : c.options)
        args << QString::fromStdString(option).replace(QStringLiteral("@/"), dir.path() + u'/');

    const ProcessResult run = runProcess(program, args << job);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString pdf = path(QStringLiteral("statement.pdf"));
    expectStatementPdf(pdf, 1);
    EXPECT_EQ(picturesOnFirstPage(pdf), c.pictureInPdf ? 1 : 0);
    EXPECT_TRUE(readPdf(pdf).text.contains(QString::fromLatin1(c.servicePhone)));
    expectJobsKept();
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsAndPicture, ::testing::ValuesIn(kSettingsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The picture beside the program is an input like the one of --picture: a
// job whose output is that file fails and leaves it as it was.
TEST_F(RenderCli, OutputOverThePictureBesideTheProgramIsRefused)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("bin/pic"))));
    const QString program = path(QStringLiteral("bin/mailsheet-render"));
    ASSERT_TRUE(QFile::copy(kProgram, program));
    const std::string picture = bitmapBytes();
    const std::string picturePath = root() + "/bin/pic/JJJYDZD.bmp";
    writeBytes(picturePath, picture);
    const QString job = writeJob(QStringLiteral("statement.job"), statementJob(1));

    const ProcessResult run = runProcess(program, {"-o", path(QStringLiteral("bin/pic/JJJYDZD.bmp")), job});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(messagesAbout(run.err, dir.path()),
              QStringList{job + QStringLiteral(": Output ") + path(QStringLiteral("bin/pic/JJJYDZD.bmp"))
                          + QStringLiteral(" would overwrite an input file.")});
    EXPECT_TRUE(readBytes(picturePath) == picture);
}

} // namespace
} // namespace mailsheet

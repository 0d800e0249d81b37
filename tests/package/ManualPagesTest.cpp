// The manual pages against the programs: mailsheet-render(1) documents every
// long option that mailsheet-render --help lists, and no option it lacks.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <set>
#include <string>

namespace {

// Collecting into a set counts a repeated option once, so the two texts can be compared by lookups
// in both directions.
std::set<std::string> longOptions(const QString& text)
{
    std::set<std::string> options;
    // The lookbehind refuses a start inside a word or a longer run of dashes, so "a--bc" gives
    // nothing. The match must end in a letter: "--page-" gives "--page".
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*[a-z]"));
    for (auto it = option.globalMatch(text); it.hasNext();)
        options.insert(it.next().captured().toStdString());
    return options;
}

TEST(ManualPages, RenderPageDocumentsTheOptionsOfItsHelp)
{
    QProcess process;
    process.start(QStringLiteral(MAILSHEET_RENDER_PROGRAM), {QStringLiteral("--help")});
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0);
    const std::set<std::string> help = longOptions(QString::fromUtf8(process.readAllStandardOutput()));
    // Two texts without options would pass both loops with nothing compared, so one option known
    // to exist must be found first.
    ASSERT_TRUE(help.count("--help")) << "no options found in the help text";

    QFile page(QStringLiteral(MAILSHEET_SOURCE_DIR "/man/mailsheet-render.1.scd"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const std::set<std::string> manual = longOptions(QString::fromUtf8(page.readAll()));

    for (const std::string& option : help)
        EXPECT_TRUE(manual.count(option)) << option << " is not in mailsheet-render(1)";
    // The reverse direction catches an option that was dropped from the program but stayed in the
    // page.
    for (const std::string& option : manual)
        EXPECT_TRUE(help.count(option)) << "mailsheet-render(1) documents " << option
                                        << ", which mailsheet-render --help does not list";
}

} // namespace

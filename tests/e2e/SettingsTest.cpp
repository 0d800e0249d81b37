// Whole-program runs with mailsheet.ini beside the program: what it says
// reaches the page, the print job and the picture, and a file that leaves the
// firm's texts unset says so once.

#include "support/CupsPdfPrinter.h"
#include "e2e/JobChecks.h"
#include "e2e/MailsheetSandbox.h"
#include "e2e/StatementJobFile.h"
#include "support/TestData.h"
#include "support/PrintChecks.h"
#include "support/TestQueue.h"

#include <QFile>
#include <QRegularExpression>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace mailsheet::e2e {
namespace {

using print_test::TestQueue;

class E2eSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = CupsPdfPrinter::notReady();
        ASSERT_TRUE(reason.isEmpty()) << "cannot print: " << reason.toStdString();
        job.customerName = QStringLiteral("张三丰") + tag;
        sandbox.writeJob(job.bytes());
    }

    void writeSettings(const QString& text) const
    {
        sandbox.writeFile(QStringLiteral("mailsheet.ini"), text.toUtf8());
    }

    RunResult run() const { return sandbox.run(jobArguments(sandbox), sandbox.headless()); }

    // The printed statement's PDF, or an empty path after a failure.
    QString printedPdf(const QSet<QString>& before) const
    {
        const QString pdf = CupsPdfPrinter::waitForPdfWith(before, job.customerName);
        EXPECT_FALSE(pdf.isEmpty()) << "nothing was printed";
        return pdf;
    }

    MailsheetSandbox sandbox;
    const QString tag = uniqueTag();
    StatementJobFile job;
};

// Section and key names in any case; the print options go to the queue named,
// as the job's own attributes, and on to the printer's driver.
TEST_F(E2eSettingsTest, PrinterSectionReachesTheJobOnTheQueueNamed)
{
    const TestQueue queue("Second", {});
    ASSERT_EQ(queue.failure(), "");
    const QString web = QStringLiteral("www.") + tag.toLower() + QStringLiteral(".com.cn");
    const QString phone = QStringLiteral("400-") + tag.right(4);
    writeSettings(QStringLiteral("[statement]\nfirmwebaddress=%1\nSERVICEPHONE=%2\n"
                                 "[PRINTER]\nQueue=%3\nCopies=2\nSides=two-sided-long-edge\nMedia=A4\n"
                                 "inputslot=Tray2\n")
                      .arg(web, phone, QString::fromStdString(queue.name())));
    const auto before = CupsPdfPrinter::pdfs();

    const RunResult result = run();

    EXPECT_TRUE(finishedJob(result, sandbox));
    EXPECT_EQ(result.standardError.toStdString(), "") << "the settings are complete";
    const QString pdf = printedPdf(before);
    const QString text = CupsPdfPrinter::text(pdf);
    EXPECT_TRUE(text.contains(web) && text.contains(phone)) << "the firm's texts are not printed";

    const std::vector<int> jobs = queue.endedJobs();
    ASSERT_EQ(jobs.size(), 1u) << "jobs of " << queue.name();
    const std::map<std::string, std::string> attributes = print_test::jobAttributes(jobs.front());
    const std::map<std::string, std::string> expected = {
        {"copies", "2"}, {"sides", "two-sided-long-edge"}, {"media", "A4"}, {"InputSlot", "Tray2"},
        {"job-state", "completed"}};
    for (const auto& [name, value] : expected) {
        const auto found = attributes.find(name);
        EXPECT_TRUE(found != attributes.end() && found->second == value)
            << name << " is " << (found == attributes.end() ? "missing" : found->second) << ", not " << value;
    }
    // Named after the job file and the statement, so that a later run finds it.
    const auto name = attributes.find("job-name");
    ASSERT_NE(name, attributes.end());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^statement\\.job #[0-9a-f]{32}$"))
                    .match(QString::fromStdString(name->second))
                    .hasMatch())
        << name->second;
    // The test printer notes the options it was run with beside the PDF.
    QFile options(QFileInfo(pdf).path() + QStringLiteral("/job_%1.options").arg(jobs.front()));
    ASSERT_TRUE(options.open(QIODevice::ReadOnly)) << options.fileName().toStdString();
    const QStringList given = QString::fromUtf8(options.readAll()).trimmed().split(QLatin1Char(' '));
    for (const char* option : {"Duplex=DuplexNoTumble", "PageSize=A4", "InputSlot=Tray2"})
        EXPECT_TRUE(given.contains(QLatin1String(option))) << option << " not in " << given.join(' ').toStdString();
}

// The firm's texts that the file leaves unset print as built in, and one
// line says so, naming the file and the keys.
TEST_F(E2eSettingsTest, UnsetFirmTextIsNamedOnce)
{
    const QString web = QStringLiteral("www.") + tag.toLower() + QStringLiteral(".com.cn");
    writeSettings(QStringLiteral("[Statement]\nFirmWebAddress=%1\n[Printer]\nCopies=1\n").arg(web));
    const auto before = CupsPdfPrinter::pdfs();

    const RunResult result = run();

    EXPECT_TRUE(finishedJob(result, sandbox));
    EXPECT_EQ(result.standardError.toStdString(),
              sandbox.path(QStringLiteral("mailsheet.ini")).toStdString() +
                  ": [Statement] ServicePhone is not set; the built-in value is used\n");
    const QString text = CupsPdfPrinter::text(printedPdf(before));
    EXPECT_TRUE(text.contains(web));
    EXPECT_TRUE(text.contains(QStringLiteral("400-000-0000")));
}

// [Picture] Path names the folder of the picture: read, never made, and a
// folder that is not there means a statement without a picture.
struct PictureCase {
    const char* name;
    const char* path;    // as written in the file
    bool pictureThere;   // JJJYDZD.bmp is put into shared/pictures beside the program's folder
    int images;          // in the printed statement
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

const PictureCase kPictureCases[] = {
    {"RelativeToTheSettingsFile", "../shared/pictures", true, 1},
    {"MissingFolder", "../shared/none", true, 0},
};

class E2ePictureSettingTest : public E2eSettingsTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(E2ePictureSettingTest, PictureComesFromTheFolderNamed)
{
    const PictureCase& c = GetParam();
    if (c.pictureThere)
        sandbox.writeFile(QStringLiteral("../shared/pictures/JJJYDZD.bmp"), bitmapFile());
    writeSettings(QStringLiteral("[Statement]\nFirmWebAddress=w\nServicePhone=p\n[Picture]\nPath=%1\n")
                      .arg(QString::fromUtf8(c.path)));
    const auto before = CupsPdfPrinter::pdfs();

    const RunResult result = run();

    EXPECT_TRUE(finishedJob(result, sandbox));
    EXPECT_EQ(CupsPdfPrinter::imageCount(printedPdf(before)), c.images);
    EXPECT_FALSE(QFileInfo::exists(sandbox.path(QStringLiteral("pic")))) << "the pic folder was made";
    EXPECT_FALSE(QFileInfo::exists(sandbox.outside(QStringLiteral("shared/none")))) << "the named folder was made";
}

INSTANTIATE_TEST_SUITE_P(Settings, E2ePictureSettingTest, ::testing::ValuesIn(kPictureCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mailsheet::e2e

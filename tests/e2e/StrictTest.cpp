// Whole-program runs of statements that print values cut: the cuts on
// standard error, and with [Statement] Strict in mailsheet.ini a statement
// that would print a cut of that class stops before anything reaches the
// printer, keeping the job file as it was.

#include "support/CupsPdfPrinter.h"
#include "e2e/JobChecks.h"
#include "e2e/MailsheetSandbox.h"
#include "e2e/StatementJobFile.h"
#include "support/TestData.h"
#include "support/TestQueue.h"

#include <QThread>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace mailsheet::e2e {
namespace {

using print_test::TestQueue;

constexpr const char* kFigure = "-1234567890.12";
constexpr const char* kLongAgency = "华信银行股份有限公司";

struct StrictCase {
    const char* name;
    const char* strict;       // the setting; nullptr: none
    const char* unpaidIncome; // the balance row's unpaid income
    const char* agency;       // and its sales agency
    bool printed;
    const char* lossLine;     // after "JOB: "
    const char* message;      // the job's error, when not printed (no full stop after a quote)
};

void PrintTo(const StrictCase& c, std::ostream* os) { *os << c.name; }

const StrictCase kStrictCases[] = {
    {"off_prints_and_reports_the_cut", nullptr, kFigure, "直销", true,
     "未付收益 row 1 \"-1234567890.12\" prints \"-\"", nullptr},
    {"figures_stops_a_figure_cut", "figures", kFigure, "直销", false,
     "未付收益 row 1 \"-1234567890.12\" prints \"-\"",
     "The statement is not printed (Strict=figures): 1 value would print cut: 未付收益 row 1 \"-1234567890.12\" "
     "prints \"-\""},
    {"figures_prints_a_name_shortened", "figures", "0.00", kLongAgency, true, "1 name shortened", nullptr},
    {"all_stops_a_name_shortened", "all", "0.00", kLongAgency, false, "1 name shortened",
     "The statement is not printed (Strict=all): 1 value would print cut: 销售机构 row 1 (对账期内余额表) "
     "\"华信银行股份有限公司\" prints \"华信银行\" / \"股份有限\""},
};

class E2eStrictTest : public ::testing::TestWithParam<StrictCase> {};

TEST_P(E2eStrictTest, CutsAreReportedAndStrictStopsTheStatementUnprinted)
{
    const StrictCase& c = GetParam();
    ASSERT_TRUE(CupsPdfPrinter::notReady().isEmpty()) << CupsPdfPrinter::notReady().toStdString();
    const TestQueue queue("Strict", {});
    ASSERT_EQ(queue.failure(), "");
    const MailsheetSandbox sandbox;
    if (c.strict)
        sandbox.writeSetting(QStringLiteral("Statement/Strict"), QString::fromLatin1(c.strict));
    StatementJobFile job;
    const QString customer = QStringLiteral("张三丰") + uniqueTag();
    job.customerName = customer;
    job.unpaidIncome = QString::fromUtf8(c.unpaidIncome);
    job.balanceAgency = QString::fromUtf8(c.agency);
    const std::string written = job.bytes();
    sandbox.writeJob(written);
    const auto before = CupsPdfPrinter::pdfs();

    const RunResult run = sandbox.run(jobArguments(sandbox), printingTo(sandbox.headless(), queue.name()));

    const QStringList lines = run.standardError.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front().toStdString(), sandbox.jobPath().toStdString() + ": " + c.lossLine);
    if (c.printed) {
        EXPECT_TRUE(finishedJob(run, sandbox));
        EXPECT_EQ(lines.size(), 1) << run.standardError.toStdString();
        EXPECT_FALSE(CupsPdfPrinter::waitForPdfWith(before, customer).isEmpty()) << "nothing was printed";
        return;
    }
    EXPECT_TRUE(failedJob(run, sandbox, written));
    EXPECT_EQ(run.message().toStdString(), c.message);
    // Nothing went to the queue: no job waits there and none has ended.
    EXPECT_TRUE(queue.activeJobs().empty());
    EXPECT_TRUE(queue.endedJobs().empty());
    // Nor to the test printer by any other way (other tests print beside this one).
    QThread::msleep(500);
    for (const QString& pdf : CupsPdfPrinter::pdfs() - before)
        EXPECT_FALSE(CupsPdfPrinter::text(pdf).contains(customer)) << "printed: " << pdf.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, E2eStrictTest, ::testing::ValuesIn(kStrictCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mailsheet::e2e

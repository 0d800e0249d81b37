// printPdf against the tests' own scheduler (scripts/test-cups.sh): what
// arrives and with which options, what Cancel leaves behind, how the
// destination is chosen, and that every way a job can fail is an Error,
// never success.
#include "print/CupsPrinter.h"

#include "support/CupsPdfPrinter.h"
#include "support/TestData.h"
#include "support/Tool.h"
#include "support/BrokenServer.h"
#include "support/PrintChecks.h"
#include "support/ScriptedProgress.h"
#include "support/TestQueue.h"
#include "support/TinyPdf.h"
#include "text/Error.h"

#include <cups/cups.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

namespace mailsheet::print_test {
namespace {

using e2e::CupsPdfPrinter;
using e2e::runTool;
using Stage = PrintStatus::Stage;

// Each case starts by asking whether the test printer is ready. A fatal failure in SetUp keeps the
// test body from running, so a missing printer shows as one clear message and not as a row of
// print errors.
class CupsPrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = CupsPdfPrinter::notReady();
        ASSERT_TRUE(reason.isEmpty()) << "cannot print: " << reason.toStdString();
    }

    // Goes into each document's text, so that a PDF can be traced to the job that made it.
    static std::string tag() { return e2e::uniqueTag().toStdString(); }
};

// Sets an environment variable for one case and puts the old value back.
class ScopedEnv {
public:
    // An empty optional means "unset", which is not the same as set to an empty string. The old
    // value is copied before set() runs, because setenv may invalidate the pointer getenv
    // returned.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    // A copy would put the old value back a second time, perhaps over a newer one.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
        // libcups keeps the server it read from the environment.
        cupsSetServer(nullptr);
    }

    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object; the cases pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(CupsPrint, PdfArrivesWithItsTextAndCopies)
{
    // One copy alone would also pass if the number were lost on the way; two shows that it is
    // carried.
    for (const int copies : {1, 2}) {
        SCOPED_TRACE("copies " + std::to_string(copies));
        const std::string text = "Statement" + tag();
        const auto before = CupsPdfPrinter::pdfs();
        ScriptedProgress progress;
        const PrintOutcome outcome =
            printPdf(tinyPdf(text), {CupsPdfPrinter::kQueue, "statement.pdf", copies}, progress);
        EXPECT_EQ(outcome, PrintOutcome::Completed);
        EXPECT_FALSE(progress.overran);
        ASSERT_FALSE(progress.statuses.empty());
        // The first status must already name the printer, before the job has reached the queue's
        // waiting stage.
        EXPECT_EQ(progress.statuses.front().stage, Stage::Sending);
        EXPECT_EQ(progress.statuses.front().printer, CupsPdfPrinter::kQueue);

        const QString pdf = CupsPdfPrinter::waitForPdfWith(before, QString::fromStdString(text));
        ASSERT_FALSE(pdf.isEmpty()) << "no PDF with " << text << " in " << CupsPdfPrinter::folder().toStdString();
        // The scheduler's own count of printed sides tells whether the
        // copies reached it.
        EXPECT_EQ(jobInteger(progress.statuses.back().job, QStringLiteral("job-impressions-completed")), copies);
    }
}

// The request's options go to CUPS as its standard job options; without
// them the statement's page set-up goes (A4, one copy, one side, unscaled),
// and a tray not given is not sent: the queue's default holds.
TEST_F(CupsPrint, OptionsBecomeTheJobsOptions)
{
    const TestQueue queue("Options", {});
    ASSERT_EQ(queue.failure(), "");
    struct Case {
        const char* what;
        PrintRequest request; // the destination is the case's queue
        std::map<std::string, std::string> expected; // "" : not among the job's attributes
    };
    // The second case gives only a destination and a title, so its expected values show what
    // PrintRequest's own defaults turn into.
    const Case cases[] = {
        {"every option",
         {"", "options.pdf", 3, "two-sided-short-edge", "Letter", "Manual"},
         {{"copies", "3"}, {"sides", "two-sided-short-edge"}, {"media", "Letter"}, {"InputSlot", "Manual"}}},
        {"none",
         {"", "plain.pdf"},
         {{"copies", "1"},
          {"sides", "one-sided"},
          {"media", "iso_a4_210x297mm"},
          {"orientation-requested", "portrait"},
          {"print-scaling", "none"},
          {"InputSlot", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is const and the queue's name holds the process id, so the destination is
        // filled into a copy at run time.
        PrintRequest request = c.request;
        request.destination = queue.name();
        ScriptedProgress progress;
        ASSERT_EQ(printPdf(tinyPdf("Options" + tag()), request, progress), PrintOutcome::Completed);
        const std::map<std::string, std::string> attributes = jobAttributes(progress.statuses.back().job);
        // Must come first and be fatal: at() below throws on a missing key, and an empty map would
        // satisfy the "" expected for InputSlot.
        ASSERT_EQ(attributes.count("job-printer-uri"), 1u) << "no job attributes";
        EXPECT_NE(attributes.at("job-printer-uri").find("/printers/" + queue.name()), std::string::npos);
        for (const auto& [name, value] : c.expected) {
            const auto found = attributes.find(name);
            // A missing attribute compares as "", so the "" for InputSlot passes when the job has
            // no such attribute and fails when any tray was sent.
            EXPECT_EQ(found == attributes.end() ? std::string() : found->second, value) << name;
        }
    }
}

TEST_F(CupsPrint, CancelLeavesNoJobAndPrintsNothing)
{
    struct Case {
        const char* when;
        ScriptedProgress::Pick pick;
        std::size_t padding; // a document of several pieces, so Cancel falls between two
    };
    // The first pick waits for percentSent above 0, so Cancel meets a job that exists but has only
    // part of its document. The second meets a job that was sent in full and waits in the queue.
    const Case cases[] = {
        {"while sending", [](const PrintStatus& s) { return s.stage == Stage::Sending && s.percentSent > 0; }, 400'000},
        {"while waiting", atStage(Stage::Waiting), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        // A new disabled queue for each case: the job cannot print and leave before Cancel, and
        // nothing of the case before is in it.
        TestQueue queue("Hold", TestQueue::Setup::disabled());
        ASSERT_EQ(queue.failure(), "");
        const std::string text = "Cancelled" + tag();
        int job = 0;
        bool queuedAtCancel = false;
        // Runs at the picked status. By the time printPdf returns the job should be gone, so
        // whether it was queued can only be seen from in here.
        ScriptedProgress progress(c.pick, true, [&](const PrintStatus& s) {
            job = s.job;
            const std::vector<int> active = queue.activeJobs();
            queuedAtCancel = std::find(active.begin(), active.end(), s.job) != active.end();
        });
        const auto before = CupsPdfPrinter::pdfs();
        EXPECT_EQ(printPdf(tinyPdf(text, c.padding), {queue.name(), "cancelled.pdf"}, progress),
                  PrintOutcome::Cancelled);
        // Fatal, because without the hook `job` is still 0 and the last check would look for a job
        // that never was.
        ASSERT_TRUE(progress.fired) << "Cancel was never pressed";
        EXPECT_FALSE(progress.overran);
        EXPECT_TRUE(queuedAtCancel) << "job " << job << " was not in the queue when Cancel was pressed";
        expectGoneUnprinted(queue, job, before, text);
    }
}

TEST_F(CupsPrint, EnvironmentChoosesTheDefaultDestination)
{
    TestQueue queue("Env", TestQueue::Setup::disabled());
    ASSERT_EQ(queue.failure(), "");
    struct Case {
        std::optional<std::string> lpdest;
        std::optional<std::string> printer;
        std::string expected;
    };
    // With neither variable set the system default counts, which must be the cups-pdf queue here.
    // The last row sets both to different queues, so the result shows which one wins.
    const Case cases[] = {
        {std::nullopt, std::nullopt, CupsPdfPrinter::kQueue},
        {std::nullopt, queue.name(), queue.name()},
        {queue.name(), std::string(CupsPdfPrinter::kQueue), queue.name()}, // LPDEST comes first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("LPDEST=" + c.lpdest.value_or("(unset)") + " PRINTER=" + c.printer.value_or("(unset)"));
        // Both guards last for one turn of the loop, so every row starts from the environment the
        // test was given.
        const ScopedEnv lpdest("LPDEST", c.lpdest);
        const ScopedEnv printer("PRINTER", c.printer);
        EXPECT_EQ(defaultDestination(), c.expected);
    }

    // A job without a destination goes where PRINTER says: it waits in the
    // (disabled) test queue, not in the system default.
    const ScopedEnv lpdest("LPDEST", std::nullopt);
    // LPDEST is unset just above because it would win over PRINTER.
    const ScopedEnv printer("PRINTER", queue.name());
    // Filled while the job waits; after the cancel the queue would no longer list it.
    std::vector<int> queuedThere;
    ScriptedProgress progress(atStage(Stage::Waiting), true,
                              [&](const PrintStatus&) { queuedThere = queue.activeJobs(); });
    EXPECT_EQ(printPdf(tinyPdf("Env" + tag()), {"", "env.pdf"}, progress), PrintOutcome::Cancelled);
    ASSERT_TRUE(progress.fired);
    EXPECT_EQ(progress.statuses.back().printer, queue.name());
    // Compares the whole list: this job is in the queue, and no other is.
    EXPECT_EQ(queuedThere, std::vector<int>{progress.statuses.back().job});
}

TEST_F(CupsPrint, UnusableServerOrDestinationIsAnError)
{
    struct Case {
        const char* what;
        std::optional<BrokenServer::Manner> server; // nothing: the real scheduler
        std::string destination;
    };
    const Case cases[] = {
        {"server closes the connection", BrokenServer::Manner::Close, CupsPdfPrinter::kQueue},
        {"server answers garbage", BrokenServer::Manner::Garbage, CupsPdfPrinter::kQueue},
        {"server closes, default destination", BrokenServer::Manner::Close, ""},
        {"no such destination", std::nullopt, "MailsheetMissingTEST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the CUPS_SERVER guard and so destroyed after it: the variable is put
        // back before the listener stops.
        std::optional<BrokenServer> server;
        if (c.server) {
            // Built in place, as a BrokenServer can be neither copied nor moved.
            server.emplace(*c.server);
            ASSERT_TRUE(server->listening());
        }
        const ScopedEnv cupsServer("CUPS_SERVER", server ? std::optional(server->address()) : std::nullopt);
        ScriptedProgress progress;
        try {
            const PrintOutcome outcome = printPdf(tinyPdf("Never" + tag()), {c.destination, "never.pdf"}, progress);
            // Reached only when printPdf did not throw; the outcome in the message tells which
            // false result came back.
            ADD_FAILURE() << "printing succeeded with outcome " << int(outcome);
        } catch (const Error& e) {
            const std::string shown = c.destination.empty() ? "the default printer" : c.destination;
            // rfind from position 0 is a prefix test: for the last row the message must begin with
            // "Cannot print to MailsheetMissingTEST: ". An empty destination is shown as "the
            // default printer".
            EXPECT_EQ(std::string(e.what()).rfind("Cannot print to " + shown + ": ", 0), 0u) << e.what();
        }
        EXPECT_TRUE(progress.statuses.empty()) << "a job was started";
        if (server) {
            // Shows that the error came after a real connection and not from a failure before the
            // server was tried.
            EXPECT_GT(server->connections(), 0) << "the print server was never asked";
        }
    }
}

TEST_F(CupsPrint, JobThatEndsUnprintedIsAnError)
{
    struct Case {
        const char* what;
        TestQueue::Setup setup;
        bool notPdf;             // bytes no filter can read
        bool cancelledBySomeone; // `cancel` from outside while the job waits
        const char* expected;    // in the message
    };
    // The contimeout=1 in the first row limits the socket backend to about one second of
    // connecting; without it the backend goes on trying an address that refuses. The third row
    // needs a disabled queue so that the job is still there when `cancel` runs.
    const Case cases[] = {
        // The backend cannot reach its device; the queue's policy aborts the job.
        {"aborted by the server",
         TestQueue::Setup::failingDevice("socket://" + refusedAddress() + "/?contimeout=1", "abort-job"), false, false,
         "the print job was aborted"},
        {"stopped by a filter error", {}, true, false, "the print job stopped"},
        {"cancelled by someone else", TestQueue::Setup::disabled(), false, true, "the print job was cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestQueue queue("Fail", c.setup);
        ASSERT_EQ(queue.failure(), "");
        bool cancelledOutside = false;
        // The second argument is false, unlike in the Cancel cases: printPdf must learn from the
        // scheduler that the job ended, not from its own progress window.
        ScriptedProgress progress(atStage(Stage::Waiting), false, [&](const PrintStatus& s) {
            if (c.cancelledBySomeone)
                cancelledOutside =
                    runTool(QStringLiteral("cancel"), {QString::fromStdString(jobName(queue.name(), s.job))}).ok();
        });
        const std::string document = c.notPdf ? std::string("this is no PDF at all\n") : tinyPdf("Failed" + tag());
        try {
            const PrintOutcome outcome = printPdf(document, {queue.name(), "failing.pdf"}, progress);
            ADD_FAILURE() << "printing succeeded with outcome " << int(outcome);
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("Cannot print to " + queue.name() + ": "), std::string::npos)
                << e.what();
            // Each row expects its own wording, so one general message for every failure would not
            // pass.
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
        EXPECT_FALSE(progress.overran);
        if (c.cancelledBySomeone) {
            // Keeps a `cancel` command that failed from being taken for a fault in printPdf.
            EXPECT_TRUE(cancelledOutside);
        }
        // A stopped job counts as not completed, so the scheduler would go on listing it if it
        // were not removed.
        EXPECT_TRUE(queue.activeJobs().empty()) << "a failed job stays in " << queue.name();
    }
}

} // namespace
} // namespace mailsheet::print_test

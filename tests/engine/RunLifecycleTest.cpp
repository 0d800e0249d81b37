/*
 * Checks the order of events in a run: beforePrint first, then layout, then the sink, then
 * afterPrint, and which of these are skipped when a run is refused, cancelled or fails. A table
 * drives prepare and print through the same handlers and reduces whatever comes back, result or
 * exception, to one string. Two further tests show that runs of one report do not affect each
 * other and that pages are streamed one by one.
 */
#include "engine/RecordingSink.h"
#include "engine/StatementShapedReport.h"
#include "text/Error.h"

#include <gtest/gtest.h>

#include <functional>

namespace mailsheet::test {
namespace {

enum class Operation { Prepare, Print };
enum class Trouble { None, RefusedByBeforePrint, BeforePrintFails, MissingField };

struct LifecycleCase {
    const char* name;
    Operation operation;
    RecordingSink::Answer sinkAnswer;
    Trouble trouble;
    std::string outcome; // what the call returned or threw
    int afterPrintCalls;
    bool sinkCalled;
};

void PrintTo(const LifecycleCase& c, std::ostream* os) { *os << c.name; }

// afterPrint follows a print that got past beforePrint, even if layout or the sink then threw. It
// stays uncalled after a cancelled send, a refusal, a beforePrint that throws, and in every
// prepare. The sink is reached only once layout has succeeded, so a missing field leaves it
// uncalled although afterPrint still runs. A refused prepare is no error: it returns a document
// with 0 pages.
const LifecycleCase kCases[] = {
    {"print_finished", Operation::Print, RecordingSink::Answer::Finish, Trouble::None, "printed 1 page", 1, true},
    {"print_cancelled", Operation::Print, RecordingSink::Answer::Cancel, Trouble::None, "cancelled", 0, true},
    {"print_sink_fails", Operation::Print, RecordingSink::Answer::Fail, Trouble::None, "error: printer gone", 1, true},
    {"print_missing_field", Operation::Print, RecordingSink::Answer::Finish, Trouble::MissingField,
     "error: mdtTemp2: Field 'c_col41' not found", 1, false},
    {"print_before_print_fails", Operation::Print, RecordingSink::Answer::Finish, Trouble::BeforePrintFails,
     "error: no job", 0, false},
    {"print_refused", Operation::Print, RecordingSink::Answer::Finish, Trouble::RefusedByBeforePrint, "refused", 0,
     false},
    {"prepare", Operation::Prepare, RecordingSink::Answer::Finish, Trouble::None, "prepared 1 page", 0, false},
    {"prepare_refused", Operation::Prepare, RecordingSink::Answer::Finish, Trouble::RefusedByBeforePrint,
     "prepared 0 page", 0, false},
    {"prepare_missing_field", Operation::Prepare, RecordingSink::Answer::Finish, Trouble::MissingField,
     "error: mdtTemp2: Field 'c_col41' not found", 0, false},
};

std::string pages(const char* verb, const page::Document& document)
{
    // The noun stays singular for any count, which is why the table expects "prepared 0 page".
    return std::string(verb) + " " + std::to_string(document.pages.size()) + " page";
}

// Turning an exception into text lets a single comparison cover both returned and thrown outcomes.
std::string outcomeOf(const std::function<std::string()>& call)
{
    try {
        return call();
    } catch (const std::exception& error) {
        return std::string("error: ") + error.what();
    }
}

class RunLifecycle : public ::testing::TestWithParam<LifecycleCase> {};

TEST_P(RunLifecycle, AfterPrintEndsOnlyPrinterRunsThatWereNotCancelled)
{
    const LifecycleCase& c = GetParam();
    StatementShapedReport shaped(2, 1);
    TQuickRep& report = shaped.report;
    int beforePrintCalls = 0;
    int afterPrintCalls = 0;
    report.beforePrint = [&](TQuickRep& sender, bool& printReport) {
        EXPECT_EQ(&sender, &report);
        EXPECT_TRUE(printReport);
        ++beforePrintCalls;
        if (c.trouble == Trouble::BeforePrintFails)
            throw Error("no job");
        if (c.trouble == Trouble::RefusedByBeforePrint)
            printReport = false;
        // Layout starts after this handler returns, so the changed field name is the one looked
        // up. The error then arises during layout and names the table, mdtTemp2.
        if (c.trouble == Trouble::MissingField)
            shaped.balanceCell->dataField = "c_col41";
    };
    report.afterPrint = [&](TQuickRep&) { ++afterPrintCalls; };
    RecordingSink sink(c.sinkAnswer);

    const std::string outcome = outcomeOf([&]() -> std::string {
        if (c.operation == Operation::Prepare)
            return pages("prepared", report.prepare());
        switch (report.print(sink)) {
        // Printed can only follow a finished send, which has filled received, so it may be
        // dereferenced here.
        case TQuickRep::PrintResult::Printed: return pages("printed", *sink.received);
        case TQuickRep::PrintResult::Cancelled: return "cancelled";
        case TQuickRep::PrintResult::Refused: return "refused";
        }
        return "?";
    });

    EXPECT_EQ(outcome, c.outcome);
    // Each case, refused or failing ones included, asks beforePrint once.
    EXPECT_EQ(beforePrintCalls, 1);
    EXPECT_EQ(afterPrintCalls, c.afterPrintCalls);
    EXPECT_EQ(sink.received.has_value(), c.sinkCalled);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunLifecycle, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every run lays its pages out afresh: a second run of the same report gives
// the same pages, not pages added to the first.
TEST(RunLifecycle, RunsKeepNoPageState)
{
    // Eleven balance rows need a second page, so pages or positions left over from the first run
    // would change the dump of the next one.
    StatementShapedReport shaped(11, 1);
    const std::string first = page::dump(shaped.report.prepare());
    RecordingSink sink;
    ASSERT_EQ(shaped.report.print(sink), TQuickRep::PrintResult::Printed);
    EXPECT_EQ(page::dump(*sink.received), first);
    EXPECT_EQ(sink.received->pages.size(), 2u);
}

// A long document is never held whole: each page reaches the stream when its
// footer is placed, before a row of the next page is laid out, and the pages
// are those a whole-document run gives.
TEST(RunLifecycle, PagesGoToTheStreamAsTheyAreFinished)
{
    StatementShapedReport shaped(11, 60);
    const std::string whole = page::dump(shaped.report.prepare());

    // Notes how many transaction rows had been laid out when each page arrived. Page 1 holds ten
    // balance rows and no transactions, page 2 has room for 17, later pages for 20 each, so 60
    // rows give counts of 0, 17, 37, 57 and 60.
    struct Recorder : PageStream {
        int rowsLaidOut = 0;
        std::vector<int> rowsAtPage; // rows laid out when each page arrived
        DocumentCollector pages;
        void begin(const QSizeF& paper) override { pages.begin(paper); }
        void addPage(page::Page&& page) override
        {
            rowsAtPage.push_back(rowsLaidOut);
            pages.addPage(std::move(page));
        }
        void end(const page::Info& info) override { pages.end(info); }
    } recorder;
    // The handler runs once per row with a value, and no transaction value is empty, so the count
    // equals the rows laid out.
    shaped.tradeCell->onPrint = [&](TQRDBText&, std::string&) { ++recorder.rowsLaidOut; };
    shaped.report.prepare(recorder);

    EXPECT_EQ(page::dump(recorder.pages.take()), whole);
    ASSERT_GE(recorder.rowsAtPage.size(), 3u);
    for (std::size_t i = 1; i < recorder.rowsAtPage.size(); ++i)
        EXPECT_LT(recorder.rowsAtPage[i - 1], recorder.rowsAtPage[i]) << "page " << i;
    // The last page but one arrived while rows were still to come; had the pages been held back
    // until the end, it would have counted all 60.
    EXPECT_LT(recorder.rowsAtPage[recorder.rowsAtPage.size() - 2], 60);
}

} // namespace
} // namespace mailsheet::test

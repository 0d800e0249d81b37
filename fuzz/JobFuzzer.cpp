// Job bytes through the line store, field splitting, the statement tables,
// the report's preparation and the page model, as the launcher hands a job
// over. Besides memory errors it checks what must hold for any job: one table
// row per balance or transaction record line, holding that line's fields cut
// to the column size, and no error but the one for a record with too many
// fields, exactly when there is such a record.

#include "FuzzCheck.h"

#include "boxes/TMeasuringForm.h"
#include "jobfile/FieldSplitter.h"
#include "jobfile/JobLines.h"
#include "launcher/JobHandOver.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "text/Error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mailsheet::fuzz {
namespace {

constexpr int kFirstRecordLine = 4;
constexpr int kColumns = 40;
constexpr std::size_t kColumnSize = 300;
const std::string kSeparator = ",";
const std::string kQualifier = "\"";

struct Record {
    char type;
    std::vector<std::string> fields;
};

// The balance (type 2) and transaction (type 3) records, in line order.
std::vector<Record> records(const JobLines& lines)
{
    std::vector<Record> found;
    for (int i = kFirstRecordLine; i < lines.count(); ++i) {
        const std::string line = lines.line(i);
        if (line.size() >= 2 && (line[1] == '2' || line[1] == '3'))
            found.push_back({line[1], splitFields(line, kSeparator, kQualifier, SplitMode::Table)});
    }
    return found;
}

// The table the first record of more than 40 fields stops at, if any.
std::optional<std::string> overfullTable(const std::vector<Record>& found)
{
    for (const Record& r : found)
        if (r.fields.size() > kColumns)
            return r.type == '2' ? "mdtTemp2" : "mdtTemp3";
    return std::nullopt;
}

void checkTable(const TRxMemoryData* table, const std::vector<Record>& found, char type)
{
    check(table != nullptr, "no table after preparation");
    int row = 0;
    for (const Record& r : found) {
        if (r.type != type)
            continue;
        check(row < table->recordCount(), table->name() + ": fewer rows than records");
        for (int col = 0; col < kColumns; ++col) {
            const std::string& value = table->value(row, col);
            check(value.size() <= kColumnSize, table->name() + ": a value over 300 bytes");
            const std::string expected =
                col < int(r.fields.size()) ? r.fields[std::size_t(col)].substr(0, kColumnSize) : std::string();
            check(value == expected, table->name() + ": row " + std::to_string(row) + " column " +
                                         std::to_string(col + 1) + " is not the record's field");
        }
        ++row;
    }
    check(row == table->recordCount(), table->name() + ": more rows than records");
}

void checkPages(const page::Document& document)
{
    check(!document.pages.empty(), "no page");
    for (const page::Page& page : document.pages) {
        check(page.bands.size() >= 2, "a page without header and footer");
        check(page.bands.front().name == "QRBand9", "a page not starting with the page header");
        check(page.bands.back().name == "QRBand8", "a page not ending with the page footer");
    }
}

} // namespace
} // namespace mailsheet::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mailsheet;
    using namespace mailsheet::fuzz;
    // The fitting handlers measure in the launcher form's boxes.
    static TMeasuringForm boxes;
    frmMailsheet = &boxes;

    JobLines lines;
    lines.setText(std::string_view(reinterpret_cast<const char*>(data), size));
    TfrmBillPrintJJJYDZD form;
    handOverJob(form, lines, kSeparator, kQualifier);
    const std::vector<Record> found = records(lines);
    const std::optional<std::string> overfull = overfullTable(found);

    page::Document document;
    try {
        document = form.prepare();
    } catch (const Error& error) {
        check(overfull && error.what() == *overfull + ": Field 'c_col41' not found",
              std::string("unexpected error: ") + error.what());
        return 0;
    }
    check(!overfull, "a record of more than 40 fields was taken");
    checkTable(form.balanceTable(), found, '2');
    checkTable(form.tradeTable(), found, '3');
    checkPages(document);
    return 0;
}

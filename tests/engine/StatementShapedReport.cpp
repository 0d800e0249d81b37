/*
 * Builds the report that the paging tests run: page header, title, two tables of one column each
 * and page footer. The constructor fills both tables and hands each to addTable, which adds its
 * header, row and footer bands and ties them together. The bands keep pointers to the table
 * members, which are declared before the report and so outlive it.
 */
#include "engine/StatementShapedReport.h"

#include "engine/EngineTestFonts.h"

namespace mailsheet::test {

// The column is defined before the table opens, and each value is posted as a record of its own.
// An empty list leaves the table open without records, the empty case the tests ask for with a
// count of 0.
void fillTable(TRxMemoryData& table, const std::vector<std::string>& values)
{
    table.addFieldDef({"c_col1"});
    table.open();
    for (const std::string& value : values) {
        table.append();
        table.fieldByName("c_col1").setAsString(value);
        table.post();
    }
}

std::vector<std::string> numbered(const std::string& prefix, int count)
{
    std::vector<std::string> values;
    for (int i = 1; i <= count; ++i)
        values.push_back(prefix + std::to_string(i));
    return values;
}

StatementShapedReport::StatementShapedReport(int balanceRows, int tradeRows)
{
    report.font = songti();
    report.addBand<TQRBand>("pageHeader", TBandType::PageHeader, 40);
    auto* title = report.addBand<TQRBand>("title", TBandType::Title, 157);
    auto* address = title->add<TQRLabel>("address", 60, 40, 97, 20);
    address->caption = "address";
    address->autoSize = true;
    address->font = songti(12);

    fillTable(balances, numbered("B", balanceRows));
    fillTable(trades, numbered("T", tradeRows));
    balanceCell = addTable("balance", balances, 176, 17);
    tradeCell = addTable("trade", trades, 69, 29);

    auto* footer = report.addBand<TQRBand>("pageFooter", TBandType::PageFooter, 327);
    note = footer->add<TQRLabel>("note", 10, 192, 745, 13);
    note->caption = "note";
    note->font = songti(); // every label names its font: an unnamed one resolves to no face
}

// The prefix makes the names, such as balanceRow and balanceCell, by which the tests find bands
// and elements.
TQRDBText* StatementShapedReport::addTable(const std::string& prefix, TRxMemoryData& table, int headerPx,
                                           int footerPx)
{
    auto* header = report.addBand<TQRBand>(prefix + "Header", TBandType::GroupHeader, headerPx);
    auto* row = report.addBand<TQRSubDetail>(prefix + "Row", 33);
    auto* footer = report.addBand<TQRBand>(prefix + "Footer", TBandType::GroupFooter, footerPx);
    row->dataSet = &table;
    row->headerBand = header;
    row->footerBand = footer;

    // The frame starts 1 px above the 33 px row and ends level with it, so the frames of
    // neighbouring rows overlap by 1 px instead of drawing two edges side by side.
    row->add<TQRShape>(prefix + "Frame", 11, -1, 128, 34);
    auto* cell = row->add<TQRDBText>(prefix + "Cell", 13, 8, 124, 13);
    cell->dataSet = &table;
    cell->dataField = "c_col1";
    cell->alignment = TAlignment::Center;
    return cell;
}

} // namespace mailsheet::test

#pragma once

#include "engine/TQuickRep.h"
#include "memdata/TRxMemoryData.h"

#include <string>
#include <vector>

namespace mailsheet::test {

// A report with the statement's band heights and page set-up: page header
// 40 px, title 157, balance header 176, rows 33, balance footer 17,
// transaction header 69, rows 33, transaction footer 29, page footer 327;
// A4 with margins 10/10/5/5. Each row prints column c_col1 of its table.
class StatementShapedReport {
public:
    StatementShapedReport(int balanceRows, int tradeRows);

    TRxMemoryData balances{"mdtTemp2"};
    TRxMemoryData trades{"mdtTemp3"};
    TQuickRep report;
    TQRDBText* balanceCell = nullptr;
    TQRDBText* tradeCell = nullptr;
    TQRLabel* note = nullptr; // in the page footer

private:
    TQRDBText* addTable(const std::string& prefix, TRxMemoryData& table, int headerPx, int footerPx);
};

// Opens table with one column c_col1 and appends a record per value.
void fillTable(TRxMemoryData& table, const std::vector<std::string>& values);

// prefix followed by 1 to count.
std::vector<std::string> numbered(const std::string& prefix, int count);

} // namespace mailsheet::test

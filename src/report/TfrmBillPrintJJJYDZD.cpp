#include "report/TfrmBillPrintJJJYDZD.h"

#include "launcher/FieldSplitter.h"
#include "launcher/JobLines.h"
#include "report/StatementLayout.h"

#include <string_view>

namespace mailsheet {

namespace {

constexpr int kColumnCount = 40;
constexpr int kColumnSize = 300;

// Header field number and the label it fills.
struct HeaderField {
    int field;
    TQRLabel* TfrmBillPrintJJJYDZD::*label;
};

constexpr HeaderField kHeaderFields[] = {
    {4, &TfrmBillPrintJJJYDZD::qrlblReceiver},
    {5, &TfrmBillPrintJJJYDZD::qrlblAddress},
    {6, &TfrmBillPrintJJJYDZD::qrlblZipCode},
    {7, &TfrmBillPrintJJJYDZD::qrlblCustNameEx},
    {10, &TfrmBillPrintJJJYDZD::qrlblFundAcco1},
    {34, &TfrmBillPrintJJJYDZD::qrlblBillTitle},
};

std::string columnName(int number) { return "c_col" + std::to_string(number); }

std::unique_ptr<TRxMemoryData> newStatementTable(const char* name)
{
    auto table = std::make_unique<TRxMemoryData>(name);
    for (int n = 1; n <= kColumnCount; ++n)
        table->addFieldDef({columnName(n), kColumnSize, false});
    return table;
}

// The record type is a line's second byte; a shorter line has none.
char recordType(std::string_view line) { return line.size() >= 2 ? line[1] : '\0'; }

} // namespace

TfrmBillPrintJJJYDZD::TfrmBillPrintJJJYDZD(const StatementSettings& settings)
{
    statement_layout::build(*this, settings);
    QRBand5 = dynamic_cast<TQRSubDetail*>(findBand("QRBand5"));
    QRBand6 = dynamic_cast<TQRSubDetail*>(findBand("QRBand6"));
    qrlblReceiver = element<TQRLabel>("qrlblReceiver");
    qrlblAddress = element<TQRLabel>("qrlblAddress");
    qrlblZipCode = element<TQRLabel>("qrlblZipCode");
    qrlblCustNameEx = element<TQRLabel>("qrlblCustNameEx");
    qrlblFundAcco1 = element<TQRLabel>("qrlblFundAcco1");
    qrlblBillTitle = element<TQRLabel>("qrlblBillTitle");
    qrlblBillDate = element<TQRLabel>("qrlblBillDate");
    QRImage2 = element<TQRImage>("QRImage2");

    beforePrint = [this](TQuickRep& sender, bool& printReport) { QuickRepBeforePrint(sender, printReport); };
    afterPrint = [this](TQuickRep& sender) { QuickRepAfterPrint(sender); };
}

TfrmBillPrintJJJYDZD::~TfrmBillPrintJJJYDZD() = default;

TQRBand* TfrmBillPrintJJJYDZD::findBand(std::string_view name) const
{
    for (const auto& band : bands())
        if (band->name == name)
            return band.get();
    return nullptr;
}

TQRElement* TfrmBillPrintJJJYDZD::findElement(std::string_view name) const
{
    for (const auto& band : bands()) {
        for (const auto& e : band->elements())
            if (e->name == name)
                return e.get();
    }
    return nullptr;
}

void TfrmBillPrintJJJYDZD::ClearHeaderLabels()
{
    qrlblCustNameEx->caption.clear();
    qrlblFundAcco1->caption.clear();
}

void TfrmBillPrintJJJYDZD::QuickRepBeforePrint(TQuickRep&, bool&)
{
    ClearHeaderLabels();
    formatPeriodLabel();
    applyHeaderRecord();
    FBalanceTable = newStatementTable("mdtTemp2");
    FTradeTable = newStatementTable("mdtTemp3");
    FBalanceTable->open();
    FTradeTable->open();
    fillTables();
    bindTables();
}

void TfrmBillPrintJJJYDZD::QuickRepAfterPrint(TQuickRep&)
{
    FBalanceTable->close();
    FBalanceTable.reset();
    FTradeTable->close();
    FTradeTable.reset();
}

std::string TfrmBillPrintJJJYDZD::jobLine(int index) const
{
    return FJobLines ? FJobLines->line(index) : std::string();
}

void TfrmBillPrintJJJYDZD::formatPeriodLabel()
{
    // The "%s" of the caption is filled once; after that the caption holds
    // the period itself, which is never read as a format, whatever it holds.
    static constexpr std::string_view kPlaceholder = "%s";
    std::string& caption = qrlblBillDate->caption;
    if (FPeriodFormatted)
        return;
    if (const auto at = caption.find(kPlaceholder); at != std::string::npos)
        caption.replace(at, kPlaceholder.size(), FPeriodStart + "-" + FPeriodEnd);
    FPeriodFormatted = true;
}

void TfrmBillPrintJJJYDZD::applyHeaderRecord()
{
    for (int i = FFirstRecordLine; i <= FLastRecordLine; ++i) {
        if (recordType(jobLine(i)) == '1') {
            FHeaderLine = i;
            break;
        }
    }
    const auto fields = splitFields(jobLine(FHeaderLine), FSeparator, FQualifier, SplitMode::Header);
    for (const HeaderField& h : kHeaderFields) {
        if (h.field <= static_cast<int>(fields.size()))
            (this->*h.label)->caption = fields[h.field - 1];
    }
}

void TfrmBillPrintJJJYDZD::fillTables()
{
    for (int i = FFirstRecordLine; i <= FLastRecordLine; ++i) {
        const std::string line = jobLine(i);
        const char type = recordType(line);
        TRxMemoryData* table = type == '2' ? FBalanceTable.get() : type == '3' ? FTradeTable.get() : nullptr;
        if (!table)
            continue;
        table->append();
        const auto fields = splitFields(line, FSeparator, FQualifier, SplitMode::Table);
        for (std::size_t n = 0; n < fields.size(); ++n)
            table->fieldByName(columnName(static_cast<int>(n) + 1)).setAsString(fields[n]);
        table->post();
    }
}

void TfrmBillPrintJJJYDZD::bindTables()
{
    const auto bind = [this](TQRSubDetail& band, TRxMemoryData& table, const statement_layout::TableSpec& spec) {
        band.dataSet = &table;
        for (const auto& column : spec.columns) {
            for (const char* name : column.dataTexts) {
                if (!name)
                    continue;
                auto* text = element<TQRDBText>(name);
                text->dataSet = &table;
                text->dataField = column.column;
            }
        }
    };
    bind(*QRBand5, *FBalanceTable, statement_layout::balanceTable());
    bind(*QRBand6, *FTradeTable, statement_layout::transactionTable());
}

} // namespace mailsheet

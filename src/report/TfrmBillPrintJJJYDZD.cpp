#include "report/TfrmBillPrintJJJYDZD.h"

#include "boxes/TMeasuringForm.h"

#include "jobfile/FieldSplitter.h"
#include "jobfile/JobLines.h"
#include "text/Cp936.h"
#include "text/Error.h"
#include "report/StatementLayout.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace mailsheet {

namespace {

constexpr int kColumnCount = 40;
constexpr int kColumnSize = TfrmBillPrintJJJYDZD::kColumnSize;
// The period lines, as the launcher hands them over.
constexpr int kPeriodStartLine = 2;
constexpr int kPeriodEndLine = 3;

constexpr int kFundAccountField = 10;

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
    {kFundAccountField, &TfrmBillPrintJJJYDZD::qrlblFundAcco1},
    {34, &TfrmBillPrintJJJYDZD::qrlblBillTitle},
};

// The three texts of a fitted cell: the single line in the middle, or the
// first and second line one above the other.
enum class FitRole { Single, First, Second };

struct FittedText {
    const char* text;
    void (TfrmBillPrintJJJYDZD::*handler)(TQRDBText&, std::string&);
    TMemo TMeasuringForm::*box;
    int boxWidth;    // px, set before each measurement
    FitRole role;
    int designWidth; // px, the text's width when shown
};

using F = TfrmBillPrintJJJYDZD;
constexpr FittedText kFittedTexts[] = {
    {"qrdbe1", &F::qrdbe1Print, &TMeasuringForm::mmo1, 124, FitRole::Single, 124},
    {"QRDBText5", &F::QRDBText5Print, &TMeasuringForm::mmo1, 124, FitRole::First, 124},
    {"QRDBText6", &F::QRDBText6Print, &TMeasuringForm::mmo1, 124, FitRole::Second, 124},
    {"qrdbe9", &F::qrdbe9Print, &TMeasuringForm::Memo1, 74, FitRole::Single, 56},
    {"QRDBText1", &F::QRDBText1Print, &TMeasuringForm::Memo1, 74, FitRole::First, 56},
    {"QRDBText2", &F::QRDBText2Print, &TMeasuringForm::Memo1, 74, FitRole::Second, 56},
    {"qrdbe11", &F::qrdbe11Print, &TMeasuringForm::mmo1, 128, FitRole::Single, 128},
    {"QRDBText7", &F::QRDBText7Print, &TMeasuringForm::mmo1, 128, FitRole::First, 128},
    {"QRDBText8", &F::QRDBText8Print, &TMeasuringForm::mmo1, 128, FitRole::Second, 128},
    {"qrdbe19", &F::qrdbe19Print, &TMeasuringForm::Memo1, 77, FitRole::Single, 59},
    {"QRDBText3", &F::QRDBText3Print, &TMeasuringForm::Memo1, 77, FitRole::First, 59},
    {"QRDBText4", &F::QRDBText4Print, &TMeasuringForm::Memo1, 77, FitRole::Second, 59},
};

// Found when compiling, so a handler costs no look-up and a misspelt name
// does not build.
consteval const FittedText& fittedText(std::string_view name)
{
    for (const FittedText& f : kFittedTexts)
        if (f.text == name)
            return f;
    throw "no fitted text of that name";
}

// Measures value in the cell's box and leaves on text the width and value of
// its role: shown with its design width, or collapsed to width 0 and empty.
void fitCellText(const FittedText& fitted, TQRDBText& text, std::string& value)
{
    if (!frmMailsheet)
        throw Error("The measuring boxes of the launcher form are not available");
    TMemo& box = frmMailsheet->*fitted.box;
    box.setWidth(fitted.boxWidth);
    box.clear();
    box.add(value);
    const int count = box.count();
    const bool shown = fitted.role == FitRole::Single ? count == 1 : count >= 2;
    text.width = shown ? fitted.designWidth : 0;
    value = shown ? box.line(fitted.role == FitRole::Second ? 1 : 0) : std::string();
    // Lines after the second are dropped: the second line is the last of it printed.
    text.restDropped = fitted.role == FitRole::Second && count > 2;
}

std::string columnName(int number) { return "c_col" + std::to_string(number); }

std::unique_ptr<TRxMemoryData> newStatementTable(const char* name)
{
    auto table = std::make_unique<TRxMemoryData>(name);
    for (int n = 1; n <= kColumnCount; ++n)
        table->addFieldDef({columnName(n), kColumnSize, false});
    return table;
}

// The column that field number fills: c_col<number>, which is column
// number - 1, as newStatementTable adds them in order. Taken by index, not
// looked up by name for every field of every line.
TRxMemoryData::TField& fieldNumbered(TRxMemoryData& table, int number)
{
    if (number > kColumnCount)
        return table.fieldByName(columnName(number)); // throws: there is no such column
    return table.field(number - 1);
}

// The record type is a line's second byte; a shorter line has none.
char recordType(std::string_view line) { return line.size() >= 2 ? line[1] : '\0'; }

} // namespace

TfrmBillPrintJJJYDZD::TfrmBillPrintJJJYDZD(const StatementSettings& settings) : FFirmName(settings.firmName)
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

    bindFittingHandlers();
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
    // Every form is built from the same layout, so where a name was found
    // once is where it is in the next form: a batch looks each name up once
    // rather than searching every band for every job. Checked before use.
    thread_local std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> places;
    const auto& all = bands();
    if (const auto known = places.find(name); known != places.end()) {
        const auto [b, e] = known->second;
        if (b < all.size() && e < all[b]->elements().size() && all[b]->elements()[e]->name == name)
            return all[b]->elements()[e].get();
    }
    for (std::size_t b = 0; b < all.size(); ++b) {
        const auto& elements = all[b]->elements();
        for (std::size_t e = 0; e < elements.size(); ++e)
            if (elements[e]->name == name) {
                places.insert_or_assign(std::string(name), std::pair(b, e));
                return elements[e].get();
            }
    }
    return nullptr;
}

void TfrmBillPrintJJJYDZD::bindFittingHandlers()
{
    for (const FittedText& f : kFittedTexts) {
        element<TQRDBText>(f.text)->onPrint = [this, handler = f.handler](TQRDBText& sender, std::string& value) {
            (this->*handler)(sender, value);
        };
    }
}

void TfrmBillPrintJJJYDZD::qrdbe1Print(TQRDBText& s, std::string& v) { fitCellText(fittedText("qrdbe1"), s, v); }
void TfrmBillPrintJJJYDZD::QRDBText5Print(TQRDBText& s, std::string& v) { fitCellText(fittedText("QRDBText5"), s, v); }
void TfrmBillPrintJJJYDZD::QRDBText6Print(TQRDBText& s, std::string& v) { fitCellText(fittedText("QRDBText6"), s, v); }
void TfrmBillPrintJJJYDZD::qrdbe9Print(TQRDBText& s, std::string& v) { fitCellText(fittedText("qrdbe9"), s, v); }
void TfrmBillPrintJJJYDZD::QRDBText1Print(TQRDBText& s, std::string& v) { fitCellText(fittedText("QRDBText1"), s, v); }
void TfrmBillPrintJJJYDZD::QRDBText2Print(TQRDBText& s, std::string& v) { fitCellText(fittedText("QRDBText2"), s, v); }
void TfrmBillPrintJJJYDZD::qrdbe11Print(TQRDBText& s, std::string& v) { fitCellText(fittedText("qrdbe11"), s, v); }
void TfrmBillPrintJJJYDZD::QRDBText7Print(TQRDBText& s, std::string& v) { fitCellText(fittedText("QRDBText7"), s, v); }
void TfrmBillPrintJJJYDZD::QRDBText8Print(TQRDBText& s, std::string& v) { fitCellText(fittedText("QRDBText8"), s, v); }
void TfrmBillPrintJJJYDZD::qrdbe19Print(TQRDBText& s, std::string& v) { fitCellText(fittedText("qrdbe19"), s, v); }
void TfrmBillPrintJJJYDZD::QRDBText3Print(TQRDBText& s, std::string& v) { fitCellText(fittedText("QRDBText3"), s, v); }
void TfrmBillPrintJJJYDZD::QRDBText4Print(TQRDBText& s, std::string& v) { fitCellText(fittedText("QRDBText4"), s, v); }

void TfrmBillPrintJJJYDZD::ClearHeaderLabels()
{
    qrlblCustNameEx->caption.clear();
    qrlblFundAcco1->caption.clear();
}

void TfrmBillPrintJJJYDZD::QuickRepBeforePrint(TQuickRep&, bool&)
{
    FLabelOrigins.clear();
    FBalanceOrigins.clear();
    FTradeOrigins.clear();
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

std::string_view TfrmBillPrintJJJYDZD::wholeJobLine(int index) const
{
    return FJobLines ? FJobLines->wholeLineView(index) : std::string_view();
}

const page::LossOrigin* TfrmBillPrintJJJYDZD::lossOrigin(const TQRCustomLabel& text, const TRxMemoryData* dataSet,
                                                         int row) const
{
    if (!dataSet) {
        for (const LabelOrigin& o : FLabelOrigins)
            if (o.label == &text)
                return &o.origin;
        return nullptr;
    }
    const std::vector<CellOrigin>* origins = dataSet == FBalanceTable.get() ? &FBalanceOrigins
                                             : dataSet == FTradeTable.get() ? &FTradeOrigins
                                                                            : nullptr;
    if (!origins || origins->empty())
        return nullptr;
    const auto* dataText = dynamic_cast<const TQRDBText*>(&text);
    if (!dataText)
        return nullptr;
    const int column = dataSet->findField(dataText->dataField);
    auto at = std::lower_bound(origins->begin(), origins->end(), row,
                               [](const CellOrigin& o, int r) { return o.row < r; });
    for (; at != origins->end() && at->row == row; ++at)
        if (at->column == column)
            return &at->origin;
    return nullptr;
}

// The first loss of a label is the one that names it: a later one comes of
// the earlier.
void TfrmBillPrintJJJYDZD::noteLabelOrigin(const TQRLabel* label, page::LossKind kind, std::string value)
{
    for (const LabelOrigin& o : FLabelOrigins)
        if (o.label == label)
            return;
    FLabelOrigins.push_back({label, {kind, std::move(value)}});
}

// Without a header record the statement's customer is whatever line 0 holds:
// one loss, on the customer's name. A header line read short loses the
// values it held past the cut.
void TfrmBillPrintJJJYDZD::noteHeaderLosses(bool headerFound, const std::vector<std::string>& fields)
{
    const std::string_view whole = wholeJobLine(FHeaderLine);
    if (!headerFound)
        noteLabelOrigin(qrlblCustNameEx, page::LossKind::HeaderFromLine0, std::string(whole));
    if (whole.size() <= JobLines::kMaxLineRead)
        return;
    const auto wholeFields = splitFields(whole, FSeparator, FQualifier, SplitMode::Header);
    for (const HeaderField& h : kHeaderFields) {
        const auto n = static_cast<std::size_t>(h.field);
        if (n > wholeFields.size())
            continue;
        const std::string& value = wholeFields[n - 1];
        const bool read = n <= fields.size();
        if (read ? fields[n - 1] == value : value.empty())
            continue;
        noteLabelOrigin(this->*h.label, read ? page::LossKind::LineCut : page::LossKind::FieldDropped, value);
    }
}

// The launcher hands lines 2 and 3 over as the period, each read as a line is.
void TfrmBillPrintJJJYDZD::notePeriodLoss()
{
    const std::string_view start = wholeJobLine(kPeriodStartLine);
    const std::string_view end = wholeJobLine(kPeriodEndLine);
    if (start.size() > JobLines::kMaxLineRead || end.size() > JobLines::kMaxLineRead)
        noteLabelOrigin(qrlblBillDate, page::LossKind::LineCut, std::string(start) + "-" + std::string(end));
}

// A record line read short loses the end of the field the cut falls in and
// every field after it; a value longer than its column loses its end there.
void TfrmBillPrintJJJYDZD::noteCellLosses(const TRxMemoryData& table, int row, const std::vector<std::string>& fields,
                                          std::string_view wholeLine)
{
    std::vector<CellOrigin>& origins = &table == FBalanceTable.get() ? FBalanceOrigins : FTradeOrigins;
    const std::size_t firstOfRow = origins.size();
    if (wholeLine.size() > JobLines::kMaxLineRead) {
        const auto whole = splitFields(wholeLine, FSeparator, FQualifier, SplitMode::Table);
        for (std::size_t n = 0; n < whole.size() && n < std::size_t(kColumnCount); ++n) {
            const bool read = n < fields.size();
            if (read ? fields[n] == whole[n] : whole[n].empty())
                continue;
            origins.push_back({row, int(n), {read ? page::LossKind::LineCut : page::LossKind::FieldDropped, whole[n]}});
        }
    }
    for (std::size_t n = 0; n < fields.size(); ++n) {
        if (fields[n].size() <= std::size_t(kColumnSize))
            continue;
        const bool known = std::any_of(origins.begin() + std::ptrdiff_t(firstOfRow), origins.end(),
                                       [n](const CellOrigin& o) { return o.column == int(n); });
        if (!known)
            origins.push_back({row, int(n), {page::LossKind::ColumnCut, fields[n]}});
    }
}

page::Info TfrmBillPrintJJJYDZD::documentInfo() const
{
    page::Info info;
    info.title = cp936::toUnicode(qrlblBillTitle->caption);
    info.subject = cp936::toUnicode(qrlblBillDate->caption);
    info.author = FFirmName;
    info.keywords = cp936::toUnicode(qrlblFundAcco1->caption);
    info.language = QStringLiteral("zh-CN");
    return info;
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

int TfrmBillPrintJJJYDZD::headerRecordLine(const JobLines* lines, int first, int last, bool& found)
{
    found = false;
    for (int i = first; lines && i <= last; ++i)
        if (recordType(lines->lineView(i)) == '1') {
            found = true;
            return i;
        }
    return 0;
}

std::string TfrmBillPrintJJJYDZD::fundAccountOf(const JobLines& lines, int first, int last,
                                                const std::string& separator, const std::string& qualifier)
{
    bool found = false;
    const int header = headerRecordLine(&lines, first, last, found);
    const auto fields = splitFields(lines.line(header), separator, qualifier, SplitMode::Header);
    return kFundAccountField <= static_cast<int>(fields.size()) ? fields[kFundAccountField - 1] : std::string();
}

void TfrmBillPrintJJJYDZD::applyHeaderRecord()
{
    bool found = false;
    FHeaderLine = headerRecordLine(FJobLines, FFirstRecordLine, FLastRecordLine, found);
    const auto fields = splitFields(jobLine(FHeaderLine), FSeparator, FQualifier, SplitMode::Header);
    for (const HeaderField& h : kHeaderFields) {
        if (h.field <= static_cast<int>(fields.size()))
            (this->*h.label)->caption = fields[h.field - 1];
    }
    noteHeaderLosses(found, fields);
    notePeriodLoss();
}

void TfrmBillPrintJJJYDZD::fillTables()
{
    if (!FJobLines)
        return;
    for (int i = FFirstRecordLine; i <= FLastRecordLine; ++i) {
        // Read in place: a job may hold millions of record lines.
        const std::string_view line = FJobLines->lineView(i);
        const char type = recordType(line);
        TRxMemoryData* table = type == '2' ? FBalanceTable.get() : type == '3' ? FTradeTable.get() : nullptr;
        if (!table)
            continue;
        table->append();
        const auto fields = splitFields(line, FSeparator, FQualifier, SplitMode::Table);
        for (std::size_t n = 0; n < fields.size(); ++n)
            fieldNumbered(*table, static_cast<int>(n) + 1).setAsString(fields[n]);
        noteCellLosses(*table, table->recordCount(), fields, FJobLines->wholeLineView(i));
        table->post();
    }
}

void TfrmBillPrintJJJYDZD::bindTables()
{
    const auto bind = [this](TQRSubDetail& band, TRxMemoryData& table, const statement_layout::TableSpec& layout) {
        band.dataSet = &table;
        for (const auto& column : layout.columns) {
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

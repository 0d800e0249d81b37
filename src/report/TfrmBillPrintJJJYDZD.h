#pragma once

#include "engine/TQuickRep.h"
#include "memdata/TRxMemoryData.h"
#include "report/StatementSettings.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mailsheet {

class JobLines;

// The statement report form: the layout, and the data of one job that turns
// into captions and the two statement tables at the start of every run.
class TfrmBillPrintJJJYDZD : public TQuickRep {
public:
    // Bytes a statement table's column keeps of a value.
    static constexpr int kColumnSize = 300;

    explicit TfrmBillPrintJJJYDZD(const StatementSettings& settings = StatementSettings::defaults());
    ~TfrmBillPrintJJJYDZD() override;

    // Handed over by the launcher before a print or preview.
    std::string FSeparator = ",";
    std::string FQualifier;
    std::string FPeriodStart;
    std::string FPeriodEnd;
    const JobLines* FJobLines = nullptr;
    int FFirstRecordLine = 4;
    int FLastRecordLine = -1;

    // Elements the handlers and the launcher reach by name.
    TQRSubDetail* QRBand5 = nullptr;
    TQRSubDetail* QRBand6 = nullptr;
    TQRLabel* qrlblReceiver = nullptr;
    TQRLabel* qrlblAddress = nullptr;
    TQRLabel* qrlblZipCode = nullptr;
    TQRLabel* qrlblCustNameEx = nullptr;
    TQRLabel* qrlblFundAcco1 = nullptr;
    TQRLabel* qrlblBillTitle = nullptr;
    TQRLabel* qrlblBillDate = nullptr;
    TQRImage* QRImage2 = nullptr;

    void QuickRepBeforePrint(TQuickRep& sender, bool& printReport);
    void QuickRepAfterPrint(TQuickRep& sender);

    // Title: the statement title; Subject: the period; Author: the firm's
    // name as configured (none when not set); Keywords: the fund account;
    // the language zh-CN.
    page::Info documentInfo() const override;

    // Fitting handlers of the four two-line cells: each measures the value in
    // its measuring box and shows it on one line or two.
    void qrdbe1Print(TQRDBText& sender, std::string& value);
    void QRDBText5Print(TQRDBText& sender, std::string& value);
    void QRDBText6Print(TQRDBText& sender, std::string& value);
    void qrdbe9Print(TQRDBText& sender, std::string& value);
    void QRDBText1Print(TQRDBText& sender, std::string& value);
    void QRDBText2Print(TQRDBText& sender, std::string& value);
    void qrdbe11Print(TQRDBText& sender, std::string& value);
    void QRDBText7Print(TQRDBText& sender, std::string& value);
    void QRDBText8Print(TQRDBText& sender, std::string& value);
    void qrdbe19Print(TQRDBText& sender, std::string& value);
    void QRDBText3Print(TQRDBText& sender, std::string& value);
    void QRDBText4Print(TQRDBText& sender, std::string& value);

    // The current pair of statement tables (null outside a run).
    const TRxMemoryData* balanceTable() const { return FBalanceTable.get(); }
    const TRxMemoryData* tradeTable() const { return FTradeTable.get(); }
    int headerLine() const { return FHeaderLine; }

    // What the run's preparation knows of a text's value that is not the
    // job's whole: a line read short, a field dropped with it, a value cut
    // to its column, the header read from line 0.
    const page::LossOrigin* lossOrigin(const TQRCustomLabel& text, const TRxMemoryData* dataSet,
                                       int row) const override;

    // The header record among record lines [first, last]: the first of type
    // 1, else line 0 (found false). No lines: line 0, not found.
    static int headerRecordLine(const JobLines* lines, int first, int last, bool& found);
    // The fund account a run prints for these lines (header field 10),
    // known before the run.
    static std::string fundAccountOf(const JobLines& lines, int first, int last, const std::string& separator,
                                     const std::string& qualifier);

    // A band or an element of the layout by name, or nullptr.
    TQRBand* findBand(std::string_view name) const;
    TQRElement* findElement(std::string_view name) const;

private:
    void ClearHeaderLabels();
    void formatPeriodLabel();
    void applyHeaderRecord();
    void fillTables();
    void bindTables();
    void bindFittingHandlers();
    std::string jobLine(int index) const;
    std::string_view wholeJobLine(int index) const;
    void noteLabelOrigin(const TQRLabel* label, page::LossKind kind, std::string value);
    void noteHeaderLosses(bool headerFound, const std::vector<std::string>& fields);
    void notePeriodLoss();
    void noteCellLosses(const TRxMemoryData& table, int row, const std::vector<std::string>& fields,
                        std::string_view wholeLine);

    template <class T>
    T* element(std::string_view name) const { return dynamic_cast<T*>(findElement(name)); }

    QString FFirmName; // from the settings: the documents' Author
    int FHeaderLine = 0;
    bool FPeriodFormatted = false;
    // Owned here so that a pair that gets no AfterPrint (preview, cancel,
    // error) is released at the next BeforePrint or with the form.
    std::unique_ptr<TRxMemoryData> FBalanceTable;
    std::unique_ptr<TRxMemoryData> FTradeTable;

    // What each run's preparation lost, found again as the run prints.
    struct LabelOrigin {
        const TQRCustomLabel* label;
        page::LossOrigin origin;
    };
    struct CellOrigin {
        int row;
        int column; // index, from 0
        page::LossOrigin origin;
    };
    std::vector<LabelOrigin> FLabelOrigins;
    std::vector<CellOrigin> FBalanceOrigins; // by row, as the rows are appended
    std::vector<CellOrigin> FTradeOrigins;
};

} // namespace mailsheet

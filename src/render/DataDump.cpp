/*
 * Writes a filled statement form and its list of cut values as indented plain text to a stream the
 * caller supplies. One function walks the form's labels and its two tables, the other the losses;
 * they share no state, and both read without changing anything.
 */
#include "render/DataDump.h"

#include "render/LossReport.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "text/Cp936.h"

namespace mailsheet::render {

void dumpData(const TfrmBillPrintJJJYDZD& form, std::ostream& out)
{
    // Captions and cells are held as code page 936 bytes; they leave as UTF-8.
    const auto text = [](const std::string& bytes) { return cp936::toUnicode(bytes).toStdString(); };
    // The form's own labels, as it fills them: no look-up that could miss.
    for (const TQRLabel* label : {form.qrlblReceiver, form.qrlblAddress, form.qrlblZipCode, form.qrlblCustNameEx,
                                  form.qrlblFundAcco1, form.qrlblBillTitle, form.qrlblBillDate})
        out << "  " << label->name << ": " << text(label->caption) << '\n';
    for (const TRxMemoryData* table : {form.balanceTable(), form.tradeTable()}) {
        out << "  " << table->name() << " (" << table->recordCount() << " rows)\n";
        for (int row = 0; row < table->recordCount(); ++row) {
            out << "    " << row + 1 << ':';
            // Empty cells are left out, which is why each value carries its field's name; a row
            // with nothing in it prints as its number alone.
            for (int col = 0; col < static_cast<int>(table->fieldDefs().size()); ++col)
                if (!table->value(row, col).empty())
                    out << ' ' << table->fieldDefs()[col].name << '=' << text(table->value(row, col));
            out << '\n';
        }
    }
}

void dumpLosses(const std::vector<page::Loss>& losses, std::ostream& out)
{
    if (losses.empty()) {
        out << "  cuts: none\n";
        return;
    }
    out << "  cuts (" << losses.size() << "):\n";
    for (const page::Loss& loss : losses)
        out << "    page " << loss.page << ", " << (loss.lossClass == page::LossClass::Name ? "name" : "figure") << ", "
            << losses::kindWord(loss.kind) << ": " << losses::describe(loss) << '\n';
}

} // namespace mailsheet::render

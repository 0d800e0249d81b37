#pragma once

#include "engine/TQuickRep.h"
#include "report/StatementSettings.h"

#include <array>

namespace mailsheet::statement_layout {

// The faces the layout names, each followed by the installed faces that stand
// in for it where it is missing.
QStringList songTi();  // "宋体"
QStringList yaHei();   // "微软雅黑"

// Finds the installed faces of both lists, regular and bold, ahead of the
// first report run (the font configuration is read on the first lookup).
// Errors are left for the report run to raise. Not to run alongside a report run.
void resolveFonts();

TFont reportFont();    // "宋体" 9 pt, the font of all data texts

// One column of a statement table: its heading cell and heading text in the
// header band, its row cell and data text(s) in the row band. A fitted cell
// has three data texts (single line, first line, second line); others one.
struct ColumnSpec {
    const char* heading;
    const char* headingCell; int headingCellLeft, headingCellWidth;
    const char* headingText; int headingTextLeft, headingTextWidth;
    const char* rowCell; int rowCellLeft, rowCellWidth;
    std::array<const char*, 3> dataTexts; // unused slots are nullptr
    int dataTextLeft, dataTextWidth;
    std::array<int, 3> dataTextTops;      // single, first, second line
    TAlignment alignment;
    const char* column;                   // bound table column
};

// A fitted cell: three data texts show its value on one line or two.
bool isFitted(const ColumnSpec& column);

struct TableSpec {
    const char* title; // the table's title in its header band
    const char* headerBand;
    const char* rowBand;
    int headingCellTop, headingCellHeight;
    int headingTextTop, headingTextHeight;
    QRgb headingColor;
    int rowCellTop, rowCellHeight;
    int dataTextHeight;
    std::array<ColumnSpec, 9> columns;
};

const TableSpec& balanceTable();      // QRBand4 / QRBand5
const TableSpec& transactionTable();  // QRBand1 / QRBand6

// Puts the whole statement layout on an empty report: page set-up, the nine
// bands and every element with its layout text; the labels each job fills
// are marked so (captionFixed false), and every text that can print less
// than the job gave it carries what a report of that calls it.
void build(TQuickRep& report, const StatementSettings& settings);

} // namespace mailsheet::statement_layout

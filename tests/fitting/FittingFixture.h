#pragma once

#include "engine/TFont.h"
#include "boxes/TMemo.h"
#include "report/StatementLayout.h"
#include "support/TextWidth.h"
#include "text/Cp936.h"

#include <string>
#include <string_view>

namespace mailsheet::fitting_test {

// The four fitted cells: the measuring box width set for the cell, the text
// area that width leaves (2 px edges, 17 px scroll bar, 1 px margins) and
// the width of the printed text.
struct Cell {
    const char* name;
    int boxPx;
    int areaPx;
    int printedPx;
};

inline constexpr Cell kCells[] = {
    {"BalanceFundName", 124, 101, 124},
    {"TransactionFundName", 128, 105, 128},
    {"BalanceAgency", 74, 51, 56},
    {"TransactionAgency", 77, 54, 59},
};

// Code page 936 bytes of a UTF-8 literal.
inline std::string gbk(const char* utf8)
{
    return cp936::fromUnicode(QString::fromUtf8(utf8));
}

inline std::string utf8(std::string_view bytes)
{
    return cp936::toUnicode(bytes).toStdString();
}

// Width in pixels of bytes in the box font, measured as the box measures:
// linear advances at the exact size.
inline double boxWidthPx(std::string_view bytes)
{
    const TFont box = TMemo::font();
    return fonts::Font::get(box.families, box.pointSize, box.bold, fonts::Metrics::Linear)
        .width(cp936::toUnicode(bytes));
}

// Width in pixels of bytes in the report's font, as the data texts print:
// whole-pixel advances.
inline double printedWidthPx(std::string_view bytes)
{
    return test::layoutWidthPx(statement_layout::reportFont(), cp936::toUnicode(bytes));
}

} // namespace mailsheet::fitting_test
